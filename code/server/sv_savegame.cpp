// Single-player save games: the server's own file beside the module's level
// and persistent files, and the order they are written and read in.
//
// A save file can come from anywhere (downloaded, edited, handed over), so
// the server file is read whole into memory and checked before any of it
// is used; writing goes to a temporary name that replaces the old file only
// once the new one reads back whole.
#include "server/sv_savegame.h"

#include <cstring>
#include <ctime>

#include "collision/collision.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/filter.h"
#include "core/strutil.h"
#include "server/sv_local.h"

// The collision loader takes no more areas than this.
#define SV_SAVE_MAX_AREAS 4096

static const char kBadVersion[] = "Invalid or Old Server SaveGame Version\n";

/* ----------------------------------------------------- the file format */

static int32_t ReadLE32(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static void WriteLE32(byte *p, int32_t value) {
    const uint32_t v = (uint32_t)value;
    p[0] = (byte)v;
    p[1] = (byte)(v >> 8);
    p[2] = (byte)(v >> 16);
    p[3] = (byte)(v >> 24);
}

// A name field with no terminator inside it is cut at its last byte.
static void CopyField(char *out, const byte *field) {
    memcpy(out, field, SV_SAVE_FIELD);
    out[SV_SAVE_FIELD - 1] = 0;
}

// The map named by a save is loaded by that name: it stays a plain path
// below maps/.
static qboolean SafeMapName(const byte *field) {
    if (!memchr(field, 0, SV_SAVE_FIELD)) return qfalse;
    const char *name = (const char *)field;
    if (!name[0] || name[0] == '/' || strstr(name, "..") || strchr(name, '\\') || strchr(name, ':')) return qfalse;
    return qtrue;
}

qboolean SV_ParseServerSave(const byte *data, int64_t size, svSaveFile_t *out, const char **error) {
    memset(out, 0, sizeof(*out));
    if (!data || size < SV_SAVE_HEADER_BYTES || ReadLE32(data) != SV_SAVE_VERSION) {
        *error = kBadVersion;
        return qfalse;
    }
    svSaveHeader_t *h = &out->header;
    h->version = ReadLE32(data);
    h->time = ReadLE32(data + 4);
    h->levelTime = ReadLE32(data + 8);
    if (!SafeMapName(data + 76)) {
        *error = "Server SaveGame names no valid map\n";
        return qfalse;
    }
    CopyField(h->comment, data + 12);
    CopyField(h->mapName, data + 76);
    CopyField(h->saveName, data + 140);
    if (h->levelTime < 0) {
        *error = "Server SaveGame has a negative level time\n";
        return qfalse;
    }

    const int64_t rest = size - SV_SAVE_HEADER_BYTES;
    const byte *portals = data + SV_SAVE_HEADER_BYTES;
    const int32_t n = rest >= 4 ? ReadLE32(portals) : -1;
    if (n < 0 || n > SV_SAVE_MAX_AREAS || rest - 4 != (int64_t)n * n * 4) {
        *error = "Server SaveGame has a broken area portal state\n";
        return qfalse;
    }
    for (int64_t i = 0; i < (int64_t)n * n; i++) {
        if (ReadLE32(portals + 4 + i * 4) < 0) {
            *error = "Server SaveGame has a broken area portal state\n";
            return qfalse;
        }
    }
    out->numAreas = n;
    out->portals = portals + 4;
    return qtrue;
}

void SV_WriteServerSaveHeader(const svSaveHeader_t *header, byte out[SV_SAVE_HEADER_BYTES]) {
    memset(out, 0, SV_SAVE_HEADER_BYTES);
    WriteLE32(out, header->version);
    WriteLE32(out + 4, header->time);
    WriteLE32(out + 8, header->levelTime);
    Q_strncpyz((char *)out + 12, header->comment, SV_SAVE_FIELD);
    Q_strncpyz((char *)out + 76, header->mapName, SV_SAVE_FIELD);
    Q_strncpyz((char *)out + 140, header->saveName, SV_SAVE_FIELD);
}

// Reads and checks the named save's server file; the buffer is the
// caller's to free with FS_FreeFile.
static qboolean LoadServerSave(const char *path, svSaveFile_t *out, void **buffer) {
    *buffer = nullptr;
    const int len = FS_ReadFileEx(path, buffer, qtrue);
    if (len < 0 || !*buffer) {
        Com_Printf("Couldn't read %s\n", path);
        return qfalse;
    }
    const char *error = nullptr;
    if (!SV_ParseServerSave((const byte *)*buffer, len, out, &error)) {
        Com_Printf("%s", error);
        FS_FreeFile(*buffer);
        *buffer = nullptr;
        return qfalse;
    }
    return qtrue;
}

/* ------------------------------------------------------------- names */

qboolean SV_FindFreeSaveName(const char *base, char *result, int size) {
    for (int n = 0; n <= 9999; n++) {
        Com_sprintf(result, size, "%s%i%i%i%i", base, n / 1000, n / 100 % 10, n / 10 % 10, n % 10);
        if (FS_ReadFileEx(Com_SaveGameFileName(result, "ssv"), nullptr, qtrue) <= 0) return qtrue;
    }
    // Reusing the last name would overwrite a save the player kept.
    return qfalse;
}

/* --------------------------------------------------- the server file */

static qboolean WriteServerFile(qboolean autosave) {
    char path[MAX_OSPATH];
    Q_strncpyz(path, Com_SaveGameFileName(svs.saveName, "ssv"), sizeof(path));
    char temp[MAX_OSPATH];
    Com_sprintf(temp, sizeof(temp), "%s.tmp", path);
    fileHandle_t f = FS_FOpenFileWrite(temp);
    if (!f) {
        Com_Printf("Couldn't write %s\n", path);
        return qfalse;
    }

    svSaveHeader_t header = {};
    header.version = SV_SAVE_VERSION;
    header.time = (int32_t)(uint32_t)time(nullptr);
    header.levelTime = svs.time - svs.startTime;
    const char *title = SV_GetConfigstring(CS_LEVEL_TITLE);
    const char *note = SV_GetConfigstring(CS_SAVE_COMMENT);
    char comment[SV_SAVE_FIELD];
    if (autosave) Com_sprintf(comment, sizeof(comment), "%s - Starting", title);
    else if (note[0]) Com_sprintf(comment, sizeof(comment), "%s - %s", title, note);
    else Q_strncpyz(comment, title, sizeof(comment));
    if (strstr(path, "quick.ssv")) Com_sprintf(header.comment, sizeof(header.comment), "QuickSave - %s", comment);
    else Q_strncpyz(header.comment, comment, sizeof(header.comment));
    SV_SetConfigstring(CS_SAVE_COMMENT, "");
    Q_strncpyz(header.mapName, svs.mapName, sizeof(header.mapName));
    Q_strncpyz(header.saveName, svs.saveName, sizeof(header.saveName));

    byte bytes[SV_SAVE_HEADER_BYTES];
    SV_WriteServerSaveHeader(&header, bytes);
    const qboolean wrote = FS_Write(bytes, sizeof(bytes), f) == (int)sizeof(bytes) ? qtrue : qfalse;
    if (wrote) CM_WritePortalState(f);
    FS_FCloseFile(f);

    // Only a file that reads back whole replaces the old one.
    svSaveFile_t check;
    void *buffer = nullptr;
    const int len = FS_ReadFileEx(temp, &buffer, qtrue);
    const char *error = nullptr;
    const qboolean whole = wrote && len > 0 && SV_ParseServerSave((const byte *)buffer, len, &check, &error);
    if (buffer) FS_FreeFile(buffer);
    if (!whole) {
        FS_DeleteFile(temp);
        Com_Printf("Couldn't write %s\n", path);
        return qfalse;
    }
    FS_Rename(temp, path);

    char shot[MAX_STRING_CHARS];
    Com_sprintf(shot, sizeof(shot), "saveshot %s 256 256\n", Com_SaveGameFileName(svs.saveName, "tga"));
    if (svs.autosavePending) Cbuf_InsertText(shot);
    else Cmd_ExecuteString(shot);
    return qtrue;
}

static qboolean ReadServerFile(void) {
    svSaveFile_t save;
    void *buffer = nullptr;
    if (!LoadServerSave(Com_SaveGameFileName(svs.saveName, "ssv"), &save, &buffer)) return qfalse;
    Q_strncpyz(svs.mapName, save.header.mapName, sizeof(svs.mapName));
    svs.levelTime = save.header.levelTime;
    FS_FreeFile(buffer);
    return qtrue;
}

qboolean SV_ArchiveServerFile(qboolean loading, qboolean autosave) {
    Com_DPrintf("SV_ArchiveServerFile(%s)\n", autosave ? "true" : "false");
    return loading ? ReadServerFile() : WriteServerFile(autosave);
}

/* ------------------------------------------- the module's level files */

qboolean SV_ArchiveLevelFile(qboolean loading, qboolean autosave) {
    Com_DPrintf("SV_ArchiveLevelFile()\n");
    char level[MAX_OSPATH];
    Q_strncpyz(level, Com_SaveGameFileName(svs.saveName, "sav"), sizeof(level));
    if (!ge || !(loading ? (void *)ge->ReadLevel : (void *)ge->WriteLevel)) return qfalse;
    if (!loading) {
        // The module writes beside the old level file; the save puts it in
        // place once the server file is written too. The module answers
        // nothing, so an empty or missing file is its failure.
        char temp[MAX_OSPATH];
        Com_sprintf(temp, sizeof(temp), "%s.tmp", level);
        {
            SV_GameCall call;
            ge->WriteLevel(temp, autosave);
        }
        if (FS_ReadFileEx(temp, nullptr, qtrue) <= 0) {
            FS_DeleteFile(temp);
            Com_Printf("Couldn't write %s\n", level);
            return qfalse;
        }
        return qtrue;
    }
    // The portal state belongs to the level: a level without its server
    // file would come up with every door's areas wrong, so it is refused.
    svSaveFile_t save;
    void *buffer = nullptr;
    if (!LoadServerSave(Com_SaveGameFileName(svs.saveName, "ssv"), &save, &buffer)) return qfalse;
    FS_FreeFile(buffer);
    {
        SV_GameCall call;
        if (!ge->ReadLevel(level)) return qfalse;
    }
    fileHandle_t f = 0;
    if (FS_FOpenFileRead(Com_SaveGameFileName(svs.saveName, "ssv"), &f, qtrue, qtrue) < 0 || !f) return qfalse;
    byte header[SV_SAVE_HEADER_BYTES];
    FS_Read(header, sizeof(header), f);
    try {
        CM_ReadPortalState(f);  // a map with another area count is a drop error
    } catch (...) {
        FS_FCloseFile(f);
        throw;
    }
    FS_FCloseFile(f);
    return qtrue;
}

void SV_ArchivePersistantFile(qboolean loading) {
    Com_DPrintf("SV_ArchivePersistantFile()\n");
    if (!ge || !ge->ArchivePersistant) return;
    SV_GameCall call;
    ge->ArchivePersistant(Com_SaveGameFileName(svs.saveName, "spv"), loading);
}

/* --------------------------------------------------------------- saving */

static struct {
    qboolean pending;
    char pendingName[SV_SAVE_FIELD];
    qboolean loadedModule;  // "loadgame" loaded the module itself
} svsave;

static qboolean Developer(void) { return com_developer && com_developer->integer ? qtrue : qfalse; }

static qboolean Refuse(const char *message) {
    Com_DPrintf("%s", message);
    return qfalse;
}

qboolean SV_AllowSaveGame(void) {
    if (!sv_running || !sv_running->integer) return Refuse("You must be in a game with a server to save.\n");
    if (!Cvar_VariableIntegerValue("cl_running")) return Refuse("You must be in a game with a client to save.\n");
    if (sv.state != SERVER_GAME) return Refuse("You must be in game to save.\n");
    if (sv_gametype && sv_gametype->integer) return Refuse("Can't savegame in a multiplayer game\n");
    const gclient_t *player = sv.gameClients ? (const gclient_t *)SV_GameClientForNum(0) : nullptr;
    if (!player || player->ps.stats[0] != 0) return Refuse("Can't savegame when dead\n");
    return qtrue;
}

static qboolean BadSaveName(const char *name) {
    return strstr(name, "..") || strchr(name, '/') || strchr(name, '\\') ? qtrue : qfalse;
}

void SV_SaveGame(const char *gamename, qboolean autosave) {
    if (!SV_AllowSaveGame()) return;
    char name[SV_SAVE_FIELD];
    if (gamename) {
        Q_strncpyz(name, gamename, sizeof(name));
    } else {
        char base[SV_SAVE_FIELD - 4];
        Q_strncpyz(base, svs.mapName, sizeof(base));  // room for the four digits
        for (char *p = base; *p; p++)
            if (*p == '/') *p = '_';
        if (!SV_FindFreeSaveName(base, name, sizeof(name))) {
            Com_Printf("No free save name left for %s: remove some of its saves\n", base);
            return;
        }
    }
    if (BadSaveName(name)) {
        Com_DPrintf("Bad savedir.\n");
        return;
    }
    Com_Printf("Saving to %s", name);
    Com_DPrintf(autosave ? " (autosave)...\n" : "...\n");
    Q_strncpyz(svs.saveName, name, sizeof(svs.saveName));
    // The level file goes first so the server file, written last through a
    // temporary name, only ever stands beside a whole level.
    const qboolean level = SV_ArchiveLevelFile(qfalse, autosave);
    const qboolean server = level && SV_ArchiveServerFile(qfalse, autosave);
    char levelPath[MAX_OSPATH];
    Q_strncpyz(levelPath, Com_SaveGameFileName(name, "sav"), sizeof(levelPath));
    if (server) {
        FS_Rename(va("%s.tmp", levelPath), levelPath);
        Com_Printf("Done.\n");
    } else {
        if (level) FS_DeleteFile(va("%s.tmp", levelPath));
        Com_Printf("Save failed.\n");
    }
    Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
}

qboolean SV_SaveGamePending(void) {
    if (svsave.pending && SV_AllowSaveGame()) return qtrue;
    svsave.pending = qfalse;
    return qfalse;
}

void SV_RunPendingSave(int clientServerTime) {
    if (!SV_SaveGamePending() || clientServerTime < svs.time) return;
    svsave.pending = qfalse;
    SV_SaveGame(svsave.pendingName[0] ? svsave.pendingName : nullptr, qfalse);
}

static void SV_SaveGame_f(void) {
    if (!SV_AllowSaveGame()) return;
    if (Cmd_Argc() == 2) {
        if (strlen(Cmd_Argv(1)) >= SV_SAVE_FIELD) return;
        Q_strncpyz(svsave.pendingName, Cmd_Argv(1), sizeof(svsave.pendingName));
    } else {
        svsave.pendingName[0] = 0;
    }
    svsave.pending = qtrue;
}

static void SV_AutoSaveGame_f(void) { SV_SaveGame(nullptr, qtrue); }

/* -------------------------------------------------------------- loading */

// Every check comes before the game type and the slots change, so a
// refused load leaves a multiplayer server as it was.
static void SV_LoadGame_f(void) {
    if (Cvar_VariableIntegerValue("cl_running") && sv_running && sv_running->integer && sv_gametype &&
        sv_gametype->integer) {
        Com_Printf("Can't loadgame in a multiplayer game\n");
        return;
    }
    if (sv.state == SERVER_LOADING || sv.state == SERVER_LOADED) {
        Com_Printf("Can't load game when loading\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("USAGE: loadgame <name>\n");
        return;
    }
    const char *name = Cmd_Argv(1);
    Com_Printf("Loading game...%s\n", name);
    if (BadSaveName(name)) {
        Com_Printf("Bad savedir.\n");
        return;
    }
    char level[MAX_OSPATH];
    Q_strncpyz(level, Com_SaveGameFileName(name, "sav"), sizeof(level));
    if (FS_ReadFileEx(level, nullptr, qtrue) < 0) {
        Com_Printf("Savegame not found.\n");
        return;
    }

    // The checks read the save under its name; a refusal puts "current" back.
    Q_strncpyz(svs.saveName, name, sizeof(svs.saveName));
    svsave.loadedModule = qfalse;
    if (!ge) {
        SV_InitGameProgs();
        svsave.loadedModule = qtrue;
    }
    bool valid = false;
    if (ge->LevelArchiveValid) {
        SV_GameCall call;
        valid = ge->LevelArchiveValid(level);
    }
    if (!valid || !SV_ArchiveServerFile(qtrue, qfalse)) {
        if (svsave.loadedModule) SV_ShutdownGameProgs();
        svsave.loadedModule = qfalse;
        Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
        return;
    }

    // The load goes ahead: a single-player game of one slot.
    Cvar_Set("g_gametype", "0");
    Cvar_Set("sv_maxclients", "1");
    sv_gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
    Cvar_Get("sv_maxclients", "1", CVAR_SERVERINFO | CVAR_LATCH);
    if (Developer()) Cvar_Set2("cheats", svs.numClients == 1 ? "1" : "0", qtrue);
    Cvar_SaveGameRestart();
    char map[sizeof(svs.mapName)];
    Q_strncpyz(map, svs.mapName, sizeof(map));
    SV_SpawnServer(map, qtrue, qfalse, qfalse);
    svs.loadedSaveGame = qtrue;
}

qboolean SV_TakeLoadedSaveGame(void) {
    const qboolean loaded = svs.loadedSaveGame ? qtrue : qfalse;
    svs.loadedSaveGame = 0;
    return loaded;
}

static void SV_LoadLastGame_f(void) {
    Cbuf_AddText(va("loadgame %s\n", Cvar_Get("g_lastsave", "", 0)->string));
}

void SV_AddSaveGameCommands(void) {
    Cmd_AddCommand("savegame", SV_SaveGame_f);
    Cmd_AddCommand("autosavegame", SV_AutoSaveGame_f);
    Cmd_AddCommand("loadgame", SV_LoadGame_f);
    Cmd_AddCommand("loadlastgame", SV_LoadLastGame_f);
}
