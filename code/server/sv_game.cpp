// The server's side of the game module: loading it with the import table and
// checking the export table it returns. Not built yet beyond that: only the
// leading import entries are filled, and nothing calls these until the
// server spawns maps.
#include <cstddef>

#include "core/common.h"
#include "core/events.h"
#include "core/sys.h"
#include "public/game_public.h"
#include "server/server.h"

static struct {
    game_import_t imports;
    game_export_t *ge;
} svg;

void SV_InitGameProgs(void) {
    game_import_t *gi = &svg.imports;
    *gi = game_import_t{};
    gi->Printf = Com_Printf;
    gi->DPrintf = Com_DPrintf;
    gi->DPrintf2 = Com_DPrintf;
    gi->Error = Com_Error;
    gi->Milliseconds = Sys_Milliseconds;

    svg.ge = Sys_GetGameAPI(gi);
    if (!svg.ge) Com_Error(ERR_DROP, "failed to load game DLL");
    if (svg.ge->apiversion != GAME_API_VERSION) {
        int version = svg.ge->apiversion;
        SV_ShutdownGameProgs();
        Com_Error(ERR_DROP, "game is version %i, not %i", version, GAME_API_VERSION);
    }
    svg.ge->Init(0, Com_Milliseconds());
}

void SV_ShutdownGameProgs(void) {
    if (!svg.ge) return;
    if (svg.ge->apiversion == GAME_API_VERSION) svg.ge->Shutdown();
    Sys_UnloadGame();
    svg.ge = nullptr;
}
