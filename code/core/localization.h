// The localization table: translations of the texts shown to the player,
// loaded at start-up from "global/localization*.txt" by the program entry.
// An entry maps a reference text to a localized one; either may hold up to
// two "&&&" markers for variable parts, so texts with numbers or names in
// them translate as patterns.
#pragma once

#include <cstdint>

#include "objects/container.h"
#include "objects/str.h"

#define LOCALIZATION_RESULT 1024  // the conversion buffer, terminator included

struct LocalizationEntry {
    str RefName;
    str LocName;
    // Lengths before, between and after the markers; -1 for a part that is
    // not there. A LocName without markers makes a plain entry.
    int64_t refPre, refMid, refPost;
    int64_t locPre, locMid, locPost;
};

struct LocalizationTable {
    Container<LocalizationEntry> entries;  // in load order; the first match wins
    Container<str> missing;                // texts already reported as untranslated
};

// The process-wide table, null until Localization_Init.
extern LocalizationTable *localizationTable;

void Localization_Init(void);
void Localization_Shutdown(void);
void Localization_LoadFile(LocalizationTable *table, const char *path);
// The translation in one static buffer, or text itself when nothing applies.
const char *Localization_ConvertString(const char *text);
void Localization_WordWrap(const char *source, char *translation, int64_t limit);
int Localization_CompareLoose(const char *a, const char *b);
