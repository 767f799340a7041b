// Fuzz target of the WAV loader: the input is a sound file, registered
// twice under two names through the file system (so the second load may
// page the first out of a small pool, com_soundMegs 1), then both are
// played and one update paints them into a memory output. Refused files
// must end in a message and the default sound; nothing may read or write
// outside the buffers, and the pool's books must balance.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/sound/snd_local.h"
#include "core/common.h"
#include "core/files.h"
#include "fuzz_support.h"

static byte output[32768 * 2];
static int playPosition;

qboolean SNDDMA_Init(void) {
    dma = {2, 32768, 1, 16, 22050, nullptr};
    return qtrue;
}
int SNDDMA_GetDMAPos(void) { return playPosition & (dma.samples - 1); }
void SNDDMA_BeginPainting(void) { dma.buffer = output; }
void SNDDMA_Submit(void) {}
void SNDDMA_Activate(void) {}
void SNDDMA_Shutdown(void) { dma = {}; }

/* ------------------------------------------------------------- set-up */

static int fuzzClock = 1000;
static int FuzzClock(void) { return fuzzClock; }
static std::string base;

static void RemoveBase() {
    if (!base.empty() && system(("rm -rf '" + base + "'").c_str()) != 0) fprintf(stderr, "left %s\n", base.c_str());
}

static bool Init() {
    twfuzz::InitEngine();
    char tmpl[] = "/tmp/fuzz_wav.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    base = tmpl;
    atexit(RemoveBase);
    std::string game = base + "/" + BASEGAME;
    if (system(("mkdir -p '" + game + "' && echo // > '" + game + "/default.cfg'").c_str()) != 0) abort();
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", base.c_str());
    Cvar_Set("com_soundMegs", "1");
    twfuzz::SilencePrints();
    FS_InitFilesystem();
    S_SetClock(FuzzClock);
    S_Init();
    return true;
}

static void WriteGameFile(const char *name, const uint8_t *data, size_t size) {
    std::string path = base + "/" + BASEGAME + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = Init();
    (void)ready;
    WriteGameFile("a.wav", data, size);
    WriteGameFile("b.wav", data, size);

    // Every sound out of the pool, so each input loads afresh.
    S_StopAllSounds(qtrue);
    for (int i = 0; i < S_NumSfx(); i++) S_SfxAt(i)->lastTimeUsed = -1;
    while (S_FreeOldestSound()) {
    }
    int poolBytes = SND_FreeBytes();
    FUZZ_CHECK(poolBytes == 1536 * (int)sizeof(sndBuffer));
    fuzzClock = 1000;
    sfxHandle_t a = S_RegisterSound("a.wav", 0, 0);
    fuzzClock = 2000;
    sfxHandle_t b = S_RegisterSound("b.wav", 0, 0);
    FUZZ_CHECK((a == 0) == (b == 0));

    int held = 0;
    for (int i = 0; i < S_NumSfx(); i++) {
        const sfx_t *sfx = S_SfxAt(i);
        int buffers = 0;
        for (const sndBuffer *c = sfx->soundData; c; c = c->next) buffers++;
        FUZZ_CHECK(buffers == (sfx->soundLength + SND_CHUNK_SIZE - 1) / SND_CHUNK_SIZE || !sfx->soundData);
        held += buffers;
    }
    FUZZ_CHECK(poolBytes - SND_FreeBytes() == held * (int)sizeof(sndBuffer));

    S_StartLocalSound(a, 0);
    S_StartLocalSound(b, 1);
    playPosition = 4000;
    fuzzClock = 2100;
    S_Update();
    playPosition = 30000;
    fuzzClock = 2200;
    S_Update();
    return 0;
}
