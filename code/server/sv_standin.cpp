// Server parts not built yet: operator commands and save games. Each keeps
// its caller's road open and does the least that caller needs; none of them
// reports work it did not do.
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/strutil.h"
#include "server/server.h"
#include "server/sv_local.h"

// The stand-ins with an order that matters to their callers note their
// calls here, so the order can be checked before the real parts exist.
static std::string standinLog;

static void Note(const char *name) {
    standinLog += name;
    standinLog += ' ';
}

const char *SV_StandinLog(void) { return standinLog.c_str(); }
void SV_ClearStandinLog(void) { standinLog.clear(); }

/* ---------------------------------------------------- operator commands */

// Only the sector listing, the map commands and "status" exist so far.
void SV_AddOperatorCommands(void) {
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    for (const char *map : {"map", "devmap", "spmap", "spdevmap"}) Cmd_AddCommand(map, SV_Map_f);
    Cmd_AddCommand("status", SV_Status_f);
}

/* ----------------------------------------------------------- save games */

qboolean SV_ArchiveLevelFile(qboolean, qboolean) { return qfalse; }
// Nothing writes save games yet, so none is ever pending.
qboolean SV_SaveGamePending(void) { return qfalse; }
void SV_ArchivePersistantFile(qboolean) {}
void SV_SaveGame(const char *, qboolean autosave) { Note(autosave ? "autosave" : "save"); }
