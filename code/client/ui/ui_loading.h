// The loading screen and the map information files behind its bar: what
// the client, the tests and the fuzz target call beyond the entry points
// of ui.h, ui_client.h and ui_local.h.
#pragma once

#include <cstdint>
#include <string>

// cls.loadState while a map loads.
enum {
    LOADING_OFF = 0,
    LOADING_BLACK = 1,   // up, but no loading menu: nothing recorded or replayed
    LOADING_REPLAY = 2,  // a map information file was read; ticks move the bar
    LOADING_RECORD = 3   // no usable file; ticks are recorded
};

// The longest resource name a recording keeps: longer names could not be
// read back as one token.
#define MAPINFO_MAX_NAME 255
#define MAPINFO_VERSION 3

struct mapInfoEntry_t {
    const char *name;
    int weight;
};

/* --------------------------------------------------------------- files */

// Reads the current map's information file (the path given is not used,
// as callers have always passed it for show); false makes the load record.
bool UI_ReadMapInfo(const char *path);
// The same over a file's text: version, header and entries into the
// replay table; false (and an empty table) when the text is unusable.
bool UI_ReadMapInfoText(const char *text, int length);
// The text of a file holding these entries, sorted by name in byte order
// here; names the tokenizer would split or change are written quoted.
std::string UI_FormatMapInfo(mapInfoEntry_t *entries, int count);
// Ends a recording or a replay: "*end" is ticked, then the recording is
// written or the replay's unmet steps accounted for.
void UI_WriteMapInfo(void);

/* --------------------------------------------------- the replay table */

int UI_MapInfoCount(void);
const char *UI_MapInfoName(int index);
// What a tick of the entry still adds (0 once met, or already loaded).
int UI_MapInfoWeight(int index);
int64_t UI_MapInfoTotalWeight(void);
int64_t UI_MapInfoLoadedWeight(void);
void UI_FreeMapInfo(void);

/* -------------------------------------------------------------- queries */

bool UI_WaitingForContinue(void);
// Steps recorded so far in this load.
int UI_RecordedStepCount(void);
