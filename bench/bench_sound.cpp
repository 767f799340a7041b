// Speed of the sound system, each figure beside a baseline run here:
//   - S_Update with 0, 8, 32 and 96 audible channels, over 4096-sample
//     passes and over frame-sized updates (60 and 250 frames a second),
//     beside SDL_MixAudioFormat mixing the same sources and a plain int32
//     accumulate loop over the same samples; "rtf" is seconds of sound
//     mixed per second of work;
//   - loading (parse and resample) a WAV file beside memcpy of its bytes;
//   - loading a 10 s sound into a full pool (page-outs) beside an empty one;
//   - the audio callback's copy out of the 64 KB output ring, in device
//     passes of 512 frames, beside one memcpy of the same bytes;
//   - 96 loop channels with and without doppler beside 96 one-shot
//     channels of the plain 16-bit painter;
//   - the loop rebuild over 16, 128 and 1024 records (it is quadratic),
//     beside 16;
//   - 1, 2 and 8 channels of different ADPCM sounds beside as many 16-bit
//     ones (the decoder keeps only one chunk decoded);
//   - the background track's refill of one 60 Hz frame beside FS_Read of
//     the same bytes.
// The output is a memory double whose play position the benchmark moves,
// with a clock it moves too, so every update mixes a known amount.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "client/sound/snd_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "win32/client/snddma_ring.h"

static std::vector<byte> output(32768 * 2);
static int playPosition;
static int benchClock = 1000;
static int BenchClock(void) { return benchClock; }

qboolean SNDDMA_Init(void) {
    dma = {2, 32768, 1, 16, 22050, nullptr};
    return qtrue;
}
int SNDDMA_GetDMAPos(void) { return playPosition & (dma.samples - 1); }
void SNDDMA_BeginPainting(void) { dma.buffer = output.data(); }
void SNDDMA_Submit(void) {}
void SNDDMA_Activate(void) {}
void SNDDMA_Shutdown(void) { dma = {}; }

/* ------------------------------------------------------------- set-up */

static std::string base;
static char printBuffer[8192];
static void DropPrints(char *) {}

static std::vector<byte> WavBytes(int rate, int samples, int freq) {
    std::vector<byte> w(44 + 2 * (size_t)samples);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&w[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { memcpy(&w[at], &v, 2); };
    memcpy(&w[0], "RIFF", 4);
    put32(4, (uint32_t)(w.size() - 8));
    memcpy(&w[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, (uint32_t)rate);
    put32(28, (uint32_t)rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(&w[36], "data", 4);
    put32(40, (uint32_t)samples * 2);
    for (int i = 0; i < samples; i++) {
        int16_t s = (int16_t)(20000 * sin(2 * M_PI * freq * i / rate));
        memcpy(&w[44 + 2 * (size_t)i], &s, 2);
    }
    return w;
}

static std::string SoundName(int i) {
    char name[32];
    snprintf(name, sizeof(name), "s%d.wav", i);
    return name;
}

static void WriteGameFile(const std::string &name, const std::vector<byte> &bytes) {
    std::string path = base + "/" + BASEGAME + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

static void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    char tmpl[] = "/tmp/bench_sound.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    base = tmpl;
    std::string game = base + "/" + BASEGAME;
    std::string mk = "mkdir -p '" + game + "' && echo // > '" + game + "/default.cfg'";
    if (system(mk.c_str())) abort();
    atexit([] { (void)!system(("rm -rf '" + base + "'").c_str()); });
    for (int i = 0; i < 12; i++) WriteGameFile(SoundName(i), WavBytes(22050, 220500, 200 + 37 * i));
    WriteGameFile("fast.wav", WavBytes(44100, 441000, 440));
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", base.c_str());
    Com_BeginRedirect(printBuffer, sizeof(printBuffer), DropPrints);
    FS_InitFilesystem();
    S_SetClock(BenchClock);
}

static void Restart(const char *megs) {
    Setup();
    S_Shutdown();
    Cvar_Set("com_soundMegs", megs);
    Cvar_Set("s_mixPreStep", "0.05");
    Cvar_Set("s_mixahead", "0.2");
    S_Init();
}

/* -------------------------------------------------------------- mixing */

// How each update is paced: clock and play position advance per update.
struct Pace {
    int msPerUpdate;
    int pairsPerUpdate;
    const char *prestep, *mixahead;
};
static const Pace kPass = {100, 4096, "0", "0.18576"};  // mixes exactly 4096 per update
static const Pace kFps60 = {17, 375, "0.05", "0.2"};
static const Pace kFps250 = {4, 88, "0.05", "0.2"};

// Channels playing: up to 8 copies of each of 12 sounds on the listener.
static void StartChannels(int count) {
    Restart("8");
    for (int i = 0; i < count; i++) {
        sfxHandle_t h = S_RegisterSound(SoundName(i % 12).c_str(), 0, 0);
        benchClock += 51;
        S_StartLocalSound(h, 0);
    }
}

// Keeps every channel well inside its sound, so none ends mid-benchmark.
static void Rewind() {
    for (channel_t &ch : s_channels)
        if (ch.thesfx && ch.startSample != START_SAMPLE_IMMEDIATE && s_paintedtime + 8192 - ch.startSample > ch.thesfx->soundLength)
            ch.startSample = s_paintedtime;
}

static int MixedPerUpdate(const Pace &p) {
    if (p.prestep[0] == '0' && p.prestep[1] == '\0') return 4096;
    double ahead = std::min(0.05 + std::max(11, p.msPerUpdate) * 220.5, 4410.0);
    return (int)ahead - 1102;
}

static void BM_SUpdate(benchmark::State &state, Pace pace) {
    StartChannels((int)state.range(0));
    Cvar_Set("s_mixPreStep", pace.prestep);
    Cvar_Set("s_mixahead", pace.mixahead);
    playPosition = 0;
    for (auto _ : state) {
        benchClock += pace.msPerUpdate;
        playPosition += 2 * pace.pairsPerUpdate;
        S_Update();
        Rewind();
    }
    int audible = 0;
    for (const channel_t &ch : s_channels) audible += ch.thesfx && (ch.leftvol || ch.rightvol);
    if (audible != state.range(0)) state.SkipWithError("channels were not all audible");
    state.counters["rtf"] = benchmark::Counter((double)pace.pairsPerUpdate / 22050, benchmark::Counter::kIsIterationInvariantRate);
}

// The same sources as stereo 16-bit frames for SDL, one block per source.
static std::vector<std::vector<int16_t>> Sources(int count, int pairs) {
    std::vector<std::vector<int16_t>> src(count, std::vector<int16_t>(2 * (size_t)pairs));
    for (int c = 0; c < count; c++)
        for (int i = 0; i < pairs; i++)
            src[c][2 * i] = src[c][2 * i + 1] = (int16_t)(20000 * sin(2 * M_PI * (200 + 37 * (c % 12)) * i / 22050.0));
    return src;
}

static void BM_SDLMix(benchmark::State &state, Pace pace) {
    int count = (int)state.range(0);
    int pairs = MixedPerUpdate(pace);
    auto src = Sources(std::max(count, 1), pairs);
    std::vector<int16_t> out(2 * (size_t)pairs);
    for (auto _ : state) {
        memset(out.data(), 0, out.size() * 2);
        for (int c = 0; c < count; c++)
            SDL_MixAudioFormat((Uint8 *)out.data(), (const Uint8 *)src[c].data(), AUDIO_S16LSB, (Uint32)out.size() * 2, 81);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rtf"] = benchmark::Counter((double)pace.pairsPerUpdate / 22050, benchmark::Counter::kIsIterationInvariantRate);
}

static void BM_PlainAccumulate(benchmark::State &state, Pace pace) {
    int count = (int)state.range(0);
    int pairs = MixedPerUpdate(pace);
    auto src = Sources(std::max(count, 1), pairs);
    std::vector<int32_t> acc(2 * (size_t)pairs);
    std::vector<int16_t> out(2 * (size_t)pairs);
    const int32_t vol = 204 * 127;
    for (auto _ : state) {
        memset(acc.data(), 0, acc.size() * 4);
        for (int c = 0; c < count; c++) {
            const int16_t *s = src[c].data();
            for (size_t i = 0; i < acc.size(); i++) acc[i] += (s[i] * vol) >> 8;
        }
        for (size_t i = 0; i < acc.size(); i++) out[i] = (int16_t)std::clamp(acc[i] >> 8, -32768, 32767);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rtf"] = benchmark::Counter((double)pace.pairsPerUpdate / 22050, benchmark::Counter::kIsIterationInvariantRate);
}

#define MIX_BENCH(fn, pace) BENCHMARK_CAPTURE(fn, pace, pace)->Arg(0)->Arg(8)->Arg(32)->Arg(96)
MIX_BENCH(BM_SUpdate, kPass);
MIX_BENCH(BM_SDLMix, kPass);
MIX_BENCH(BM_PlainAccumulate, kPass);
MIX_BENCH(BM_SUpdate, kFps60);
MIX_BENCH(BM_SDLMix, kFps60);
MIX_BENCH(BM_PlainAccumulate, kFps60);
MIX_BENCH(BM_SUpdate, kFps250);
MIX_BENCH(BM_SDLMix, kFps250);
MIX_BENCH(BM_PlainAccumulate, kFps250);

/* ------------------------------------------------------------- loading */

static sfx_t *Loaded(const char *name) {
    benchClock += 10;  // sounds loaded this very millisecond cannot be paged out
    sfxHandle_t h = S_RegisterSound(name, 0, 0);
    if (!h) abort();
    return S_SfxAt(h);
}

// Pages the sound out by making it the oldest.
static void Evict(sfx_t *sfx) {
    sfx->lastTimeUsed = -1000000;
    benchClock += 10;
    if (!S_FreeOldestSound() || sfx->soundData) abort();
}

static void BM_LoadWav(benchmark::State &state) {
    Restart("8");
    sfx_t *sfx = Loaded("fast.wav");
    for (auto _ : state) {
        state.PauseTiming();
        Evict(sfx);
        state.ResumeTiming();
        S_memoryLoad(sfx);
    }
    state.SetBytesProcessed(state.iterations() * (44 + 441000 * 2));
}
BENCHMARK(BM_LoadWav)->Unit(benchmark::kMillisecond);

static void BM_MemcpyFile(benchmark::State &state) {
    std::vector<byte> file = WavBytes(44100, 441000, 440), copy(file.size());
    for (auto _ : state) {
        memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_MemcpyFile)->Unit(benchmark::kMillisecond);

// A 10 s sound (216 buffers) into a pool of 1536 buffers, empty or filled
// with six other 10 s sounds and the loads that leave it nearly full.
static void BM_LoadIntoPool(benchmark::State &state) {
    bool full = state.range(0);
    Restart("1");
    std::vector<sfx_t *> fillers;
    if (full)
        for (int i = 1; i < 12 && SND_FreeBytes() >= 216 * 2064; i++) fillers.push_back(Loaded(SoundName(i).c_str()));
    sfx_t *target = Loaded("s0.wav");
    for (auto _ : state) {
        state.PauseTiming();
        Evict(target);
        for (sfx_t *f : fillers) {
            f->lastTimeUsed = benchClock;
            if (!f->soundData) S_memoryLoad(f);
        }
        benchClock += 10;
        bool needsPaging = SND_FreeBytes() < 216 * 2064;
        if (needsPaging != full) state.SkipWithError("the pool is not as the case says");
        state.ResumeTiming();
        S_memoryLoad(target);
    }
}
BENCHMARK(BM_LoadIntoPool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Device passes of 512 stereo frames (2048 bytes) taken from the ring at a
// cursor that walks it, so one pass in 32 crosses its end.
static void BM_RingCallback(benchmark::State &state) {
    std::vector<byte> ring(0x10000, 3), pass(2048);
    int cursor = 1000;
    for (auto _ : state) {
        for (int i = 0; i < 32; i++) cursor = SNDDMA_RingCopy(pass.data(), (int)pass.size(), ring.data(), 0x10000, cursor);
        benchmark::DoNotOptimize(pass.data());
        benchmark::DoNotOptimize(cursor);
    }
    state.SetBytesProcessed(state.iterations() * 32 * 2048);
}
BENCHMARK(BM_RingCallback);

// The same bytes from the same places, out of a ring laid twice in a row so
// no pass is split.
static void BM_RingMemcpy(benchmark::State &state) {
    std::vector<byte> ring(0x20000, 3), pass(2048);
    int cursor = 1000;
    for (auto _ : state) {
        for (int i = 0; i < 32; i++) {
            memcpy(pass.data(), ring.data() + cursor, pass.size());
            cursor = (cursor + 2048) & 0xFFFF;
        }
        benchmark::DoNotOptimize(pass.data());
        benchmark::DoNotOptimize(cursor);
    }
    state.SetBytesProcessed(state.iterations() * 32 * 2048);
}
BENCHMARK(BM_RingMemcpy);

/* ------------------------------------------------ loops, codecs, music */

static void Pass() {
    benchClock += kPass.msPerUpdate;
    playPosition += 2 * kPass.pairsPerUpdate;
    S_Update();
}

static void PassPace() {
    Cvar_Set("s_mixPreStep", kPass.prestep);
    Cvar_Set("s_mixahead", kPass.mixahead);
    playPosition = 0;
}

static void BM_LoopChannels(benchmark::State &state) {
    bool doppler = state.range(0);
    Restart("8");
    for (int i = 0; i < MAX_CHANNELS; i++) {
        sfxHandle_t h = S_RegisterSound(SoundName(i % 12).c_str(), 0, 0);
        channel_t &ch = loop_channels[i];
        ch = {};
        ch.thesfx = S_SfxAt(h);
        ch.leftvol = ch.rightvol = ch.master_vol = 127;
        ch.doppler = doppler ? qtrue : qfalse;
        ch.dopplerScale = ch.oldDopplerScale = doppler ? 1.3f : 1.0f;
    }
    numLoopChannels = MAX_CHANNELS;
    PassPace();
    for (auto _ : state) Pass();
    state.counters["rtf"] = benchmark::Counter((double)kPass.pairsPerUpdate / 22050, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoopChannels)->Arg(0)->Arg(1);

static void BM_LoopRebuild(benchmark::State &state) {
    int records = (int)state.range(0);
    Restart("8");
    std::vector<sfxHandle_t> sounds;
    for (int i = 0; i < 12; i++) sounds.push_back(S_RegisterSound(SoundName(i).c_str(), 0, 0));
    vec3_t here = {0, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_Respatialize(0, here, axis);
    S_ClearLoopingSounds(qtrue);
    // Every record a sound of its own (among 12), so few merge early.
    for (int i = 0; i < records; i++) {
        vec3_t origin = {(float)(i % 37) * 10, (float)(i % 11) * 20, 0}, still = {0, 0, 0};
        S_AddLoopingSound(origin, still, sounds[i % 12]);
    }
    for (auto _ : state) S_Respatialize(0, here, axis);
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_LoopRebuild)->Arg(16)->Arg(128)->Arg(1024);

// `count` channels of different sounds, PCM as loaded or ADPCM made from it.
static void BM_Codec(benchmark::State &state) {
    bool adpcm = state.range(0);
    int count = (int)state.range(1);
    Restart("32");
    for (int c = 0; c < count; c++) {
        sfxHandle_t h = S_RegisterSound(SoundName(c).c_str(), 0, 0);
        sfx_t *sfx = S_SfxAt(h);
        if (adpcm) {
            std::vector<int16_t> pcm;
            for (const sndBuffer *b = sfx->soundData; b; b = b->next) pcm.insert(pcm.end(), b->sndChunk, b->sndChunk + SND_CHUNK_SIZE);
            for (sndBuffer *b = sfx->soundData; b;) {
                sndBuffer *next = b->next;
                SND_free(b);
                b = next;
            }
            sfx->soundData = nullptr;
            adpcm_state_t st = {0, 0};
            sndBuffer *last = nullptr;
            for (size_t at = 0; at < pcm.size(); at += ADPCM_CHUNK_SAMPLES) {
                sndBuffer *b = SND_malloc();
                if (!b) abort();
                b->next = nullptr;
                b->adpcm = st;
                int n = (int)std::min<size_t>(ADPCM_CHUNK_SAMPLES, pcm.size() - at);
                memset(b->sndChunk, 0, sizeof(b->sndChunk));
                S_AdpcmEncode(pcm.data() + at, n, (byte *)b->sndChunk, &st);
                (last ? last->next : sfx->soundData) = b;
                last = b;
            }
            sfx->soundCompressed = qtrue;
            sfx->soundCompressionMethod = SND_METHOD_ADPCM;
        }
        benchClock += 51;
        S_StartLocalSound(h, 0);
    }
    PassPace();
    for (auto _ : state) {
        Pass();
        Rewind();
    }
    state.counters["rtf"] = benchmark::Counter((double)kPass.pairsPerUpdate / 22050, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Codec)->ArgsProduct({{0, 1}, {1, 2, 8}});

// One 60 Hz frame of a 22 kHz stereo track: 368 sample pairs, 1472 bytes.
static const int kFramePairs = 368;

// A 10 s track: 16-bit mono samples told as stereo pairs.
static void WriteMusic() {
    std::vector<byte> w = WavBytes(22050, 22050 * 20, 300);
    uint16_t two = 2;
    uint32_t rate = 22050, bytesPerSec = 22050 * 4;
    uint16_t align = 4;
    memcpy(&w[22], &two, 2);
    memcpy(&w[24], &rate, 4);
    memcpy(&w[28], &bytesPerSec, 4);
    memcpy(&w[32], &align, 2);
    WriteGameFile("music.wav", w);
}

static void BM_MusicRefill(benchmark::State &state) {
    Restart("8");
    WriteMusic();
    Cvar_Set("s_musicvolume", "1");
    S_StartBackgroundTrack("music", "music");
    S_UpdateBackgroundTrack(s_paintedtime + kFramePairs);  // one frame queued
    for (auto _ : state) {
        // each frame paints what the last one queued and queues the next
        s_paintedtime += kFramePairs;
        s_soundtime = s_paintedtime;
        S_UpdateBackgroundTrack(s_paintedtime + kFramePairs);
    }
    S_StopBackgroundTrack();
    state.SetBytesProcessed(state.iterations() * kFramePairs * 4);
}
BENCHMARK(BM_MusicRefill);

static void BM_FSReadFrame(benchmark::State &state) {
    Restart("8");
    WriteMusic();
    fileHandle_t f;
    int len = FS_FOpenFileRead("music.wav", &f, qtrue, qtrue);
    if (len <= 0) abort();
    std::vector<byte> buf(kFramePairs * 4);
    int left = len;
    for (auto _ : state) {
        if (left < (int)buf.size()) {
            FS_FCloseFile(f);
            FS_FOpenFileRead("music.wav", &f, qtrue, qtrue);
            left = len;
        }
        if (FS_Read(buf.data(), (int)buf.size(), f) != (int)buf.size()) abort();
        left -= (int)buf.size();
        benchmark::DoNotOptimize(buf.data());
    }
    FS_FCloseFile(f);
    state.SetBytesProcessed(state.iterations() * (int64_t)buf.size());
}
BENCHMARK(BM_FSReadFrame);

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals;
    // The goal is the plain accumulate loop; SDL's mixer is slow, so its
    // ratio is shown for information only.
    for (const char *pace : {"kPass", "kFps60", "kFps250"})
        for (const char *n : {"0", "8", "32", "96"}) {
            std::string ours = std::string("BM_SUpdate/") + pace + "/" + n;
            std::string row = std::string("S_Update, ") + n + " channels, " + pace;
            if (std::string(n) != "0")
                goals.push_back({row, tw::Goal::RATIO, ours, std::string("BM_PlainAccumulate/") + pace + "/" + n, 2.5});
            else
                goals.push_back({row, tw::Goal::INFO, ours, std::string("BM_PlainAccumulate/") + pace + "/" + n, 0});
            goals.push_back({row + " vs SDL's mixer", tw::Goal::INFO, ours, std::string("BM_SDLMix/") + pace + "/" + n, 0});
        }
    auto info = [&](const char *row, const char *ours, const char *base) {
        goals.push_back({row, tw::Goal::INFO, ours, base, 0});
    };
    info("WAV load vs memcpy of its bytes", "BM_LoadWav", "BM_MemcpyFile");
    info("load into a full pool vs an empty one", "BM_LoadIntoPool/1", "BM_LoadIntoPool/0");
    info("ring callback vs memcpy", "BM_RingCallback", "BM_RingMemcpy");
    info("96 loops vs 96 one-shots", "BM_LoopChannels/0", "BM_SUpdate/kPass/96");
    info("96 doppler loops vs 96 one-shots", "BM_LoopChannels/1", "BM_SUpdate/kPass/96");
    info("loop rebuild, 128 vs 16 records", "BM_LoopRebuild/128", "BM_LoopRebuild/16");
    info("loop rebuild, 1024 vs 16 records", "BM_LoopRebuild/1024", "BM_LoopRebuild/16");
    info("1 ADPCM channel vs 16-bit", "BM_Codec/1/1", "BM_Codec/0/1");
    info("2 ADPCM channels vs 16-bit", "BM_Codec/1/2", "BM_Codec/0/2");
    info("8 ADPCM channels vs 16-bit", "BM_Codec/1/8", "BM_Codec/0/8");
    info("music refill vs FS_Read", "BM_MusicRefill", "BM_FSReadFrame");
    return tw::RunWithGoals(argc, argv, goals, 5);
}
