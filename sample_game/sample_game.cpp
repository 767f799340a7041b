// The sample game module: hands the engine an export table of the current
// version and greets through the engine's print when started, so a test can
// see that the import table arrived.
#include "game_public.h"

// An old module for the server's version check is built from this file too.
#ifndef SAMPLE_GAME_VERSION
#define SAMPLE_GAME_VERSION GAME_API_VERSION
#endif

static game_import_t gi;
static game_export_t ge;

static void G_Init(int startTime, int currentTime) {
    gi.Printf("sample game: Init %d %d\n", startTime, currentTime);
}

static void G_Shutdown(void) { gi.Printf("sample game: Shutdown\n"); }

extern "C" __attribute__((visibility("default"))) game_export_t *GetGameAPI(game_import_t *import) {
    gi = *import;
    ge.apiversion = SAMPLE_GAME_VERSION;
    ge.layoutVersion = GAME_LAYOUT_VERSION;
    ge.Init = G_Init;
    ge.Shutdown = G_Shutdown;
    return &ge;
}
