// Events: commands addressed to listeners, and the declarations that give
// them numbers.
//
// An Event is an event number and a list of script-value arguments read back
// by 1-based position. Run-time events live in the event block pool, since
// many short-lived ones are made every frame; declared events are global
// objects. A declaration only records itself during static initialization:
// Events_Init numbers every declared name (case folded) in the command list,
// collects the definitions with their formats and documentation, builds the
// class response lookups and empties the queue. Declarations that share a
// name share a number.
//
//     Event EV_Door_Open("open", EV_DEFAULT, "f", "speed", "Opens the door.");
#pragma once

#include <cstdint>

#include "core/types.h"
#include "objects/class.h"
#include "objects/container.h"
#include "objects/hash_set.h"
#include "objects/script_variable.h"
#include "objects/str.h"

class Listener;
class EventArgDef;

// Declaration types.
enum : uint8_t {
    EVTYPE_NORMAL = 0,
    EVTYPE_RETURN = 1,  // a call that returns a value
    EVTYPE_GETTER = 2,  // a property getter
};

// Flag bits of a declaration, as the listings show them.
#define CMDFLAG_CONSOLE 1  // "*"
#define CMDFLAG_CHEAT 2    // "C"
#define CMDFLAG_HIDDEN 4   // left out of listings and documentation
#define CMDFLAG_CACHE 8    // "%"

#define EV_DEFAULT (-1)  // no flags

/* ---------------------------------------------------------- definitions */

// What a declaration says of an event; a value of the event-definition map.
class EventDef {
public:
    str command;  // as declared
    int flags = 0;
    const char *formatspec = nullptr;
    const char *argument_names = nullptr;
    const char *documentation = nullptr;
    uint8_t type = EVTYPE_NORMAL;
    // Argument definitions, made by the documentation on demand.
    Container<EventArgDef> *definition = nullptr;

    EventDef() = default;
    ~EventDef();
    EventDef(const EventDef &) = delete;
    EventDef &operator=(const EventDef &) = delete;

    // Documentation of one event (documentation.cpp); file 0 prints.
    void SetupDocumentation(void);
    void DeleteDocumentation(void);
    void PrintEventDocumentation(fileHandle_t f, bool html);
    void PrintDocumentation(fileHandle_t f, bool html);
    void Warning(const char *format, ...) PRINTF_LIKE(2, 3);
};

// An entry of the command list; its 1-based index is the event number.
struct command_t {
    str command;  // lower-cased
    int flags = 0;
    uint8_t type = EVTYPE_NORMAL;

    command_t() = default;
    command_t(const str &name, int flags_, uint8_t type_) : command(name), flags(flags_), type(type_) {}
};

// Entries are keyed by their command text alone.
inline int HashCode(const command_t &key) { return HashCode(key.command); }
inline bool KeyEquals(const command_t &a, const command_t &b) { return a.command == b.command; }

/* ---------------------------------------------------------------- event */

class Event : public Class {
    OBJECT_CLASS(Event)

public:
    uint16_t number;  // 0: no such event
    uint16_t numArgs;
    ScriptVariable *args;  // numArgs values, null when none

    Event();
    explicit Event(int number);
    Event(const Event &other);
    explicit Event(const Event *other);
    explicit Event(const str &name);
    explicit Event(const char *name) : Event(str(name)) {}
    // The declaration form, for global events only.
    Event(const char *command, int flags, const char *formatspec, const char *argument_names,
          const char *documentation, uint8_t type = EVTYPE_NORMAL);
    ~Event() override;
    Event &operator=(const Event &) = delete;

    // Run-time events come from the event block pool.
    void *operator new(size_t size);
    void operator delete(void *ptr);

    void Clear(void);

    // --- appending arguments ---
    void AddValue(const ScriptVariable &value);
    void AddString(const str &text);
    void AddStringRef(const str &text) { AddString(text); }
    void AddInteger(int value);
    void AddFloat(float value);
    void AddVector(const vec3_t value);
    void AddListener(Listener *listener);
    void AddListenerList(ListenerList *list);  // takes the container
    void AddNil(void);
    void AddTokens(int count, const char **tokens);

    // --- reading arguments: 1-based, negative counts from the end ---
    int NumArgs(void) const { return numArgs; }
    ScriptVariable &GetValue(int pos);
    ScriptVariable &GetLastValue(void) { return GetValue(numArgs); }
    void CheckPos(int pos) const;
    str GetString(int pos);
    str GetStringArg(int pos) { return GetString(pos); }
    int GetInteger(int pos);
    float GetFloat(int pos);
    bool GetBoolean(int pos);
    ScriptVector GetVector(int pos);
    Listener *GetListener(int pos);
    void *GetNullArg(int) { return nullptr; }

    // Type tests; the position is checked but not counted from the end.
    bool IsNilAt(int pos) const;
    bool IsListenerAt(int pos) const;
    bool IsNullListenerAt(int pos) const;
    bool IsNumericAt(int pos) const;
    bool IsStringAt(int pos) const;
    bool IsVectorAt(int pos) const;

    const str &GetName(void) const { return GetEventName(number); }

    virtual void ReportError(Listener *listener, const str &message);

    // --- the command list and the definitions (event_def.cpp) ---
    static int FindEventNum(const str &name);
    static const str &GetEventName(int number);
    static int GetEventFlags(int number);
    static command_t *GetEventInfo(int number);
    static const char *GetFormatSpec(const Event *ev);
    static EventDef *getInfo(Event *ev);
    static int NumEventCommands(void);

private:
    ScriptVariable &NewArg(void);
};

/* ----------------------------------------------------- the event system */

void Events_Init(void);
void Events_LoadDeclarations(void);
void Events_Shutdown(void);
int Events_Started(void);

// The highest event number: the number of distinct declared names.
int Events_HighestNumber(void);
int Events_NumCommands(void);
con_map<Event *, EventDef> &Events_DefinitionMap(void);
con_arrayset<command_t, command_t> &Events_CommandList(void);
