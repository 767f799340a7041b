// A spawned multiplayer server for the targets that feed it packets: a
// generated room in a scratch base folder, and a game module of the
// target's own that takes every call and does nothing, so only the
// server's own reading is under test.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/strutil.h"
#include "fuzz_support.h"
#include "mapgen/mapgen.h"
#include "net/netchan.h"
#include "server/server.h"
#include "server/sv_local.h"

namespace twfuzz {

namespace quietgame {

constexpr int kEntities = 64;
inline gentity_t entities[kEntities];
inline game_export_t exports;

inline void Nothing(void) {}
inline void Int2(int, int) {}
inline void Bool(qboolean) {}
inline void Text(const char *) {}
inline void Spawn(char *, int) {
    SV_LocateGameData(entities, kEntities, sizeof(gentity_t), nullptr, 0);
    for (int i = 0; i < kEntities; i++) entities[i].s.number = i;
}
inline char *Connect(int, qboolean) { return nullptr; }
inline void Begin(gentity_t *, usercmd_t *) {}
inline void Userinfo(gentity_t *, char *) {}
inline void Entity(gentity_t *) {}
inline void Think(gentity_t *, usercmd_t *, usereyes_t *) {}
inline qboolean Console(void) { return qfalse; }
inline void FrameNumber(int) {}

inline game_export_t *Load(game_import_t *) {
    exports = game_export_t{};
    exports.apiversion = GAME_API_VERSION;
    exports.layoutVersion = GAME_LAYOUT_VERSION;
    exports.Init = Int2;
    exports.Shutdown = Nothing;
    exports.Cleanup = Bool;
    exports.Precache = Nothing;
    exports.SetMap = Text;
    exports.Restart = Nothing;
    exports.SetTime = Int2;
    exports.SpawnEntities = Spawn;
    exports.ClientConnect = Connect;
    exports.ClientBegin = Begin;
    exports.ClientUserinfoChanged = Userinfo;
    exports.ClientDisconnect = Entity;
    exports.ClientCommand = Entity;
    exports.ClientThink = Think;
    exports.RunFrame = Int2;
    exports.ServerSpawned = Nothing;
    exports.PostSpawnDedicated = Nothing;
    exports.SetFrameNumber = FrameNumber;
    exports.ConsoleCommand = Console;
    return &exports;
}

inline void Unload() {}

}  // namespace quietgame

// Once per process; the scratch folder goes when the process ends. A
// target may add files to the game folder before the search path is built.
inline bool SpawnServer(void (*prepare)(const std::string &gameFolder) = nullptr) {
    InitEngine();
    static std::string base;
    char folder[] = "/tmp/twfuzz.XXXXXX";
    if (!mkdtemp(folder)) abort();
    base = folder;
    atexit([] { std::filesystem::remove_all(base); });
    const std::string game = base + "/" + BASEGAME;
    std::filesystem::create_directories(game + "/maps");
    mapgen::WriteFile(game + "/maps/room.bsp", mapgen::BoxRoom().Serialize());
    mapgen::WriteFile(game + "/default.cfg", "// defaults\n");
    if (prepare) prepare(game);
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", base.c_str());
    FS_InitFilesystem();
    Cvar_Set("sv_gamespy", "0");
    Cvar_Set("g_gametype", "1");
    Cvar_Set("sv_maxclients", "8");
    Netchan_Init(0);
    SV_Init();
    SV_SetGameModuleLoader(quietgame::Load, quietgame::Unload);
    SV_SpawnServer("room", qfalse, qfalse, qfalse);
    SilencePrints();
    return true;
}

// Every slot free again, with nothing left behind.
inline void FreeAllSlots() {
    for (int i = 0; i < svs.numClients; i++) {
        SV_ReleaseClientSlot(&svs.clients[i]);
        memset(&svs.clients[i], 0, sizeof(client_t));
    }
    memset(svs.challenges, 0, sizeof(svs.challenges));
    SV_ResetQueryLimits();
}

}  // namespace twfuzz
