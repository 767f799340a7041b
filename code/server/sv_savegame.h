// The server's own file of a single-player save game (".ssv"): a fixed
// little-endian header and the area portal state. Read from memory so the
// checks see the whole file before anything of it is used.
#pragma once

#include <cstdint>

#include "core/types.h"

#define SV_SAVE_VERSION 3
#define SV_SAVE_HEADER_BYTES 276
#define SV_SAVE_FIELD 64

typedef struct {
    int32_t version;
    int32_t time;       // seconds since 1970, low 32 bits
    int32_t levelTime;  // milliseconds into the level
    char comment[SV_SAVE_FIELD];
    char mapName[SV_SAVE_FIELD];
    char saveName[SV_SAVE_FIELD];
} svSaveHeader_t;

// A server file taken apart: the header and where the portal counts lie.
typedef struct {
    svSaveHeader_t header;
    int32_t numAreas;
    const byte *portals;  // numAreas * numAreas little-endian counts
} svSaveFile_t;

// Checks and takes apart a whole server file. On refusal answers false and
// points error at the message to print.
qboolean SV_ParseServerSave(const byte *data, int64_t size, svSaveFile_t *out, const char **error);
// The header's bytes as written, for a file of the given state.
void SV_WriteServerSaveHeader(const svSaveHeader_t *header, byte out[SV_SAVE_HEADER_BYTES]);
// The first "<base>NNNN" whose server file is missing or empty; false when
// all ten thousand are taken.
qboolean SV_FindFreeSaveName(const char *base, char *result, int size);
qboolean SV_ArchiveServerFile(qboolean loading, qboolean autosave);
qboolean SV_AllowSaveGame(void);
// True while a "savegame" waits for its safe point.
qboolean SV_SaveGamePending(void);
// Runs the waiting save once the client's clock has reached the server's.
void SV_RunPendingSave(int clientServerTime);
void SV_AddSaveGameCommands(void);
