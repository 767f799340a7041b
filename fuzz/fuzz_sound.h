// What the sound fuzz targets share: the program's missing input calls, a
// memory output whose play position the target moves, a clock it moves
// too, and the sound system started over a scratch base folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/sound/snd_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "fuzz_support.h"

static byte fuzzOutput[32768 * 2];
static int fuzzPlayPosition;

qboolean SNDDMA_Init(void) {
    dma = {2, 32768, 1, 16, 22050, nullptr};
    return qtrue;
}
int SNDDMA_GetDMAPos(void) { return fuzzPlayPosition & (dma.samples - 1); }
void SNDDMA_BeginPainting(void) { dma.buffer = fuzzOutput; }
void SNDDMA_Submit(void) {}
void SNDDMA_Activate(void) {}
void SNDDMA_Shutdown(void) { dma = {}; }

namespace twsound {

static char printBuffer[4096];
static void DropPrints(char *) {}
static int clock = 1000;
static int Clock(void) { return clock; }
static std::string base;

static void RemoveBase() {
    if (!base.empty() && system(("rm -rf '" + base + "'").c_str()) != 0) fprintf(stderr, "left %s\n", base.c_str());
}

static bool Start(const char *name) {
    twfuzz::InitEngine();
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    base = tmpl;
    atexit(RemoveBase);
    std::string game = base + "/" + BASEGAME;
    if (system(("mkdir -p '" + game + "/m' && echo // > '" + game + "/default.cfg'").c_str()) != 0) abort();
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", base.c_str());
    Cvar_Set("com_soundMegs", "1");
    Com_BeginRedirect(printBuffer, sizeof(printBuffer), DropPrints);
    FS_InitFilesystem();
    S_SetClock(Clock);
    S_Init();
    return true;
}

inline void WriteGameFile(const char *name, const uint8_t *data, size_t size) {
    std::string path = base + "/" + BASEGAME + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

// One client frame's update: the play position moves by `frames`.
static void Frame(int frames) {
    fuzzPlayPosition += 2 * frames;
    clock += frames * 1000 / 22050 + 1;
    S_Update();
}

}  // namespace twsound
