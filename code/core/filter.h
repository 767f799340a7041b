// Small shared services of the common layer: wildcard filters on names and
// paths, player-name cleaning, the calendar time, single-player save-game
// paths and the printing of an info string.
#pragma once

#include "types.h"

/* ----------------------------------------------------- wildcard filters */
// '*' any run, '?' one character, [a-c] sets with ranges, "[[" a literal '['.
// A filter that is used up matches, even when the name goes on.
int Com_Filter(const char *filter, const char *name, int casesensitive);
// Com_Filter with '\\' and ':' taken as '/' in both texts.
int Com_FilterPath(const char *filter, const char *name, int casesensitive);
// The first occurrence of part in text, or null.
const char *Com_FindSubstring(const char *text, const char *part, int casesensitive);

/* --------------------------------------------------------- player names */
// Writes the cleaned name to out, which must hold strlen(name) + 1 and at
// least 19 bytes; returns whether anything was changed.
qboolean Com_CleanName(const char *name, char *out);

/* -------------------------------------------------------- calendar time */
typedef struct {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
} qtime_t;

// Seconds since the epoch (low 32 bits); fills the local broken-down time.
int Com_RealTime(qtime_t *qtime);

/* ----------------------------------------------------------- save games */
const char *Com_SaveGameFolder(void);                                 // "save/<config>"
const char *Com_SaveGameFileName(const char *name, const char *extension);
void Com_WipeSaveGame(const char *name);

/* --------------------------------------------------------- info strings */
void Info_Print(const char *s);
