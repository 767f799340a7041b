// What the client-game module pays per frame and per configstring: taking
// a snapshot of 1024 entities beside one memcpy of the same entity bytes
// (the service's own overhead), and a "cs" rebuild of a full gamestate
// beside one copy of its 32000 characters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "client/cl_cgame.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"

namespace {

void Init() {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    static char quiet[4096];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
}

void BM_GetSnapshot(benchmark::State &state) {
    Init();
    memset(&cl, 0, sizeof(cl));
    cl.snap.messageNum = 1;
    clSnapshot_t &s = cl.snapshots[1];
    s.valid = 1;
    s.numEntities = CG_MAX_ENTITIES_IN_SNAPSHOT;
    s.parseEntitiesNum = 1500;  // wraps the ring like a live client's does
    cl.parseEntitiesNum = 1500 + CG_MAX_ENTITIES_IN_SNAPSHOT;
    auto out = std::make_unique<cgSnapshot_t>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CL_GetSnapshot(1, out.get()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GetSnapshot);

void BM_MemcpyEntities(benchmark::State &state) {
    std::vector<entityState> from(CG_MAX_ENTITIES_IN_SNAPSHOT), to(CG_MAX_ENTITIES_IN_SNAPSHOT);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), sizeof(entityState) * from.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyEntities);

// A gamestate nearly full of 30-character strings; the command alternates
// between two texts so every run rebuilds.
void BM_ConfigstringModified(benchmark::State &state) {
    Init();
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    cl.gameState.dataCount = 1;
    std::string text(30, 'c');
    for (int i = 0; i < 1000; i++) {
        cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
        memcpy(cl.gameState.stringData + cl.gameState.dataCount, text.c_str(), text.size() + 1);
        cl.gameState.dataCount += (int)text.size() + 1;
    }
    int flip = 0;
    for (auto _ : state) {
        Cmd_TokenizeString(flip ? "cs 500 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" : "cs 500 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        flip ^= 1;
        CL_ConfigstringModified();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConfigstringModified);

void BM_CopyGamestateText(benchmark::State &state) {
    std::vector<char> from(CG_MAX_GAMESTATE_CHARS, 'c'), to(CG_MAX_GAMESTATE_CHARS);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyGamestateText);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"CL_GetSnapshot of 1024 entities vs one memcpy of them", Goal::INFO, "BM_GetSnapshot", "BM_MemcpyEntities",
          0},
         {"CL_ConfigstringModified of a full gamestate vs one copy of 32000 chars", Goal::INFO,
          "BM_ConfigstringModified", "BM_CopyGamestateText", 0}});
}
