// The server's side of the game module: loading it with the import table,
// checking the export table it returns, and finding the module's entities.
// Not built yet beyond that: only the leading import entries are filled.
//
// The module is loaded through the platform's loader; tests stand a module
// of their own in for the library through SV_SetGameModuleLoader.
#include <cstddef>

#include "core/common.h"
#include "core/events.h"
#include "core/sys.h"
#include "public/game_public.h"
#include "server/server.h"
#include "server/sv_local.h"
#include "tiki/tiki.h"

game_export_t *ge;

static struct {
    game_import_t imports;
    SV_GameLoader_t load = Sys_GetGameAPI;
    void (*unload)(void) = Sys_UnloadGame;
} svg;

/* ------------------------------------------------------ loading, unloading */

void SV_SetGameModuleLoader(SV_GameLoader_t load, void (*unload)(void)) {
    svg.load = load ? load : Sys_GetGameAPI;
    svg.unload = unload ? unload : Sys_UnloadGame;
}

void SV_InitGameProgs(void) {
    game_import_t *gi = &svg.imports;
    *gi = game_import_t{};
    gi->Printf = Com_Printf;
    gi->DPrintf = Com_DPrintf;
    gi->DPrintf2 = Com_DPrintf;
    gi->Error = Com_Error;
    gi->Milliseconds = Sys_Milliseconds;

    ge = svg.load(gi);
    if (!ge) Com_Error(ERR_DROP, "failed to load game DLL");
    if (ge->apiversion != GAME_API_VERSION) {
        int version = ge->apiversion;
        SV_ShutdownGameProgs();
        Com_Error(ERR_DROP, "game is version %i, not %i", version, GAME_API_VERSION);
    }
    ge->Init(svs.startTime, Com_Milliseconds());
    SV_GameErrorCheck();
    for (int i = 0; i < svs.numClients; i++) svs.clients[i].gentity = nullptr;
}

void SV_ShutdownGameProgs(void) {
    if (!ge) return;
    if (ge->apiversion == GAME_API_VERSION) ge->Shutdown();
    svg.unload();
    ge = nullptr;
}

// A module reports a failed call by leaving its text behind.
void SV_GameErrorCheck(void) {
    if (!ge || ge->apiversion != GAME_API_VERSION || !ge->errorMessage) return;
    const char *message = ge->errorMessage;
    ge->errorMessage = nullptr;
    Com_Error(ERR_DROP, "%s", message);
}

/* ----------------------------------------------------- the module's entities */

void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity, void *clients,
                       int sizeofGameClient) {
    sv.gentities = gEnts;
    sv.gentitySize = sizeofGEntity;
    sv.num_entities = numGEntities;
    sv.gameClients = clients;
    sv.gameClientSize = sizeofGameClient;
}

gentity_t *SV_GameEntityForNum(int num) {
    return (gentity_t *)((byte *)sv.gentities + (ptrdiff_t)sv.gentitySize * num);
}

void *SV_GameClientForNum(int num) {
    return (byte *)sv.gameClients + (ptrdiff_t)sv.gameClientSize * num;
}

svEntity_t *SV_SvEntityForGentity(const gentity_t *gEnt) {
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES)
        Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}

gentity_t *SV_GameEntityForSvEntity(const svEntity_t *svEnt) {
    return SV_GameEntityForNum((int)(svEnt - sv.svEntities));
}

// Model instances the module registers are precached for the level.
struct dtiki_s *SV_RegisterTiki(const char *path) { return TIKI_RegisterTikiFlag(path, qtrue); }
