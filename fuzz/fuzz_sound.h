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

// One client frame's update: the play position moves by `frames`. The
// position is kept below 2^30, a multiple of the ring, so the output reads
// the same place and the counter never passes INT_MAX.
static void Frame(int frames) {
    fuzzPlayPosition = (fuzzPlayPosition + 2 * frames) & 0x3fffffff;
    clock += frames * 1000 / 22050 + 1;
    S_Update();
}

// Called before each input: millions of inputs would run the clock past
// INT_MAX, which a player's session never does. Long before, everything
// playing stops and every sound's last use is put back before the clock.
static void KeepClockInRange() {
    if (clock < 0x40000000) return;
    S_StopAllSounds(qtrue);
    S_ClearLoopingSounds(qtrue);
    for (int i = 0; i < S_NumSfx(); i++) S_SfxAt(i)->lastTimeUsed = 0;
    clock = 1000;
}

}  // namespace twsound
