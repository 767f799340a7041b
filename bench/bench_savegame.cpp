// Saving and loading a level of 1,000 entities through the sample game
// module: its level file written, then read back into fresh records. The
// figures are each side's time and the load against the save in the same
// run; a load much slower than its save would show the reader going back
// over the file or spawning more than it reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_ratio.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "server/server.h"
#include "server/sv_local.h"

namespace {

constexpr int kEntities = 1000;
const char *const kLevel = "save/bench.sav";

// The sample map's level file: the spawn points and its three entities
// take these lines before the HUD the engine archives.
constexpr int kSampleEntityLines = 1 + 3 * 4 + 1 + (1 + 6 + 2) + 2 * (1 + 6 + 6);

std::string ReadWhole(const char *name) {
    void *buffer = nullptr;
    int length = FS_ReadFile(name, &buffer);
    if (length < 0) return {};
    std::string text((const char *)buffer, length);
    FS_FreeFile(buffer);
    return text;
}

// A level of the sample map holding a thousand boxes in rows, with the
// map's own HUD after them, read in once so the module holds them all.
bool StartLevel() {
    static int started = 0;
    if (started) return started > 0;
    started = -1;
    Com_InitCoreServices();
    Cvar_Set("fs_basepath", TW_BUILD_DIR);
    // Saves are read back from where they are written: the build's folder.
    Cvar_Set("fs_homepath", TW_BUILD_DIR);
    FS_InitFilesystem();
    SV_Init();
    Cvar_Set("sv_maxclients", "1");
    SV_SpawnServer("sample", qfalse, qfalse, qfalse);
    if (!ge) return false;
    ge->WriteLevel(kLevel, qfalse);
    std::string sample = ReadWhole(kLevel);
    size_t hud = 0;
    for (int line = 0; line < kSampleEntityLines && hud != std::string::npos; line++) hud = sample.find('\n', hud) + 1;
    if (hud == 0 || hud == std::string::npos) return false;
    std::string text = "0\n" + std::to_string(kEntities) + "\n";
    char record[256];
    for (int i = 0; i < kEntities; i++) {
        snprintf(record, sizeof(record), "2\n%d\n%d\n16\n0\n%d\n0\n-16\n-16\n-16\n16\n16\n16\n", 40 * (i % 32),
                 40 * (i / 32), i % 360);
        text += record;
    }
    text += sample.substr(hud);
    fileHandle_t f = FS_FOpenFileWrite(kLevel);
    FS_Write(text.data(), (int)text.size(), f);
    FS_FCloseFile(f);
    if (!ge->ReadLevel(kLevel) || sv.num_entities != 1 + kEntities) {
        fprintf(stderr, "bench_savegame: the level of %d boxes did not load (%d entities)\n", kEntities,
                sv.num_entities);
        return false;
    }
    started = 1;
    return true;
}

void BM_SaveLevel(benchmark::State &state) {
    if (!StartLevel()) {
        state.SkipWithError("the sample level did not start");
        return;
    }
    for (auto _ : state) ge->WriteLevel(kLevel, qfalse);
}
BENCHMARK(BM_SaveLevel)->Unit(benchmark::kMillisecond);

void BM_LoadLevel(benchmark::State &state) {
    if (!StartLevel()) {
        state.SkipWithError("the sample level did not start");
        return;
    }
    ge->WriteLevel(kLevel, qfalse);
    for (auto _ : state)
        if (!ge->ReadLevel(kLevel)) state.SkipWithError("the saved level was refused");
}
BENCHMARK(BM_LoadLevel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(argc, argv,
                            {
                                {"save of 1,000 entities", Goal::MAX_SECONDS, "BM_SaveLevel", "", 0.050},
                                {"load of 1,000 entities", Goal::MAX_SECONDS, "BM_LoadLevel", "", 0.050},
                                {"load against save", Goal::INFO, "BM_LoadLevel", "BM_SaveLevel", 0},
                            });
}
