// Documentation of classes and events: argument definitions parsed from an
// event's format letters and range groups, one event's text and HTML forms,
// and the listings and dumps behind the client's documentation commands.
//
// Dumps are written through the file system, under the home path's game
// directory, and a name that would leave it (a "..", an absolute path, a
// drive or any colon) is refused with a message: the names come from the
// console.
#pragma once

#include "core/types.h"
#include "objects/class.h"
#include "objects/str.h"

// Argument types of the documentation.
enum {
    IS_STRING = 0,
    IS_VECTOR = 1,
    IS_BOOLEAN = 2,
    IS_INTEGER = 3,
    IS_FLOAT = 4,
    IS_ENTITY = 5,
    IS_LISTENER = 6,
};

class EventArgDef : public Class {
public:
    int type = IS_INTEGER;
    str name;
    float minRange[3] = {0, 0, 0};
    int minRangeDefault[3] = {1, 1, 1};  // nonzero: no lower bound given
    float maxRange[3] = {0, 0, 0};
    int maxRangeDefault[3] = {1, 1, 1};  // nonzero: no upper bound given
    int optional = 0;

    void Setup(const char *eventName, const char *argName, const char *argType, const char *argRange);
    void PrintArgument(fileHandle_t f);
    void PrintRange(fileHandle_t f);
};

// Printing into a file, or without one to the developer console (class
// documentation) or the console (event documentation).
void ClassDocPrintf(fileHandle_t f, const char *fmt, ...) PRINTF_LIKE(2, 3);
void EventDocPrintf(fileHandle_t f, const char *fmt, ...) PRINTF_LIKE(2, 3);

// Opens a documentation file for writing through the file system; 0 when
// the name is refused or cannot be opened.
fileHandle_t Doc_OpenFile(const char *name);

void Events_SortEventList(void);
void SortClassList(void);
void Events_ListCommands(const char *prefix);
void Events_PrintDocumentation(const char *prefix, bool toFile);
void ClassEvents(const char *classname, bool dump);
void DumpAllClasses(void);
void DumpClass(fileHandle_t f, const char *classname);

int Doc_DumpedClassCount(void);
int Doc_DumpedEventCount(void);

// Console handlers the client registers.
void Events_ListCommands_f(void);
void Events_Help_f(void);
void Events_Dump_f(void);
void ClassEvents_f(void);
void DumpClassEvents_f(void);
void DumpAllClasses_f(void);
