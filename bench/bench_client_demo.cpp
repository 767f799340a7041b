// Timedemo's reading: 64 recorded snapshot messages read from a demo file
// and parsed, beside the same messages parsed from memory (the cost the
// file adds to playback).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "net/delta.h"
#include "net/msg.h"

namespace {

// Records a short demo once per process, both as a file in a temporary game directory and as
// messages in memory, then plays each form through the client's parser. Both runs begin from the
// same cleared client state and baselines, and parse the same bytes under the same sequence
// numbers. What separates their times is thus opening, reading and closing the file against one
// memcpy per message.
constexpr int kMessages = 64;
constexpr int kEntities = 64;

struct Recorded {
    std::vector<std::vector<byte>> messages;
    Recorded() {
        Com_InitCoreServices();
        Cvar_Get("cl_shownet", "0", CVAR_TEMP);
        static char quiet[4096];
        Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
        char templ[] = "/tmp/twbench.XXXXXX";
        if (!mkdtemp(templ)) abort();
        // Static because the exit handler captures nothing and runs long after the constructor
        // returns. It is built before the handler is registered, so it is destroyed after the
        // handler has used it.
        static std::string base = templ;
        atexit([] {
            if (system(("rm -rf '" + base + "'").c_str()) != 0) {
            }
        });
        if (system(("mkdir -p '" + base + "/" BASEGAME "'").c_str()) != 0) abort();
        // The filesystem refuses to start without a default.cfg in the game directory, so a stub
        // is enough.
        FILE *cfg = fopen((base + "/" BASEGAME "/default.cfg").c_str(), "w");
        if (!cfg) abort();
        fputs("// defaults\n", cfg);
        fclose(cfg);
        // Both paths must be set before FS_InitFilesystem, which builds its search paths from
        // them.
        Cvar_Set("fs_basepath", base.c_str());
        Cvar_Set("fs_homepath", base.c_str());
        FS_InitFilesystem();

        fileHandle_t f = FS_FOpenFileWrite("demos/bench.dm_8");
        for (int i = 0; i < kMessages; i++) {
            std::vector<byte> data(MAX_MSGLEN);
            msg_t m;
            MSG_Init(&m, data.data(), data.size());
            MSG_Bitstream(&m);
            MSG_WriteLong(&m, 0);
            MSG_WriteByte(&m, svc_snapshot);
            // Snapshots are 50 ms apart and the player's command time trails by 10: message 2 has
            // times 1100 and 1090.
            MSG_WriteLong(&m, 1000 + 50 * i);
            MSG_WriteByte(&m, 0);
            MSG_WriteByte(&m, 0);
            MSG_WriteByte(&m, 0);
            MSG_WriteByte(&m, 0);
            playerState ps = {};
            ps.commandTime = 990 + 50 * i;
            MSG_WriteDeltaPlayerstate(&m, nullptr, &ps);
            entityState null;
            MSG_GetNullEntityState(&null);
            for (int e = 0; e < kEntities; e++) {
                entityState base = null, to = null;
                base.number = to.number = e * 5;
                to.netorigin[0] = (float)(e * 8 + i);
                // The force flag matters for entity 0 of message 0, whose x is 0 and which equals
                // its base. Without it that entity would be left out of the list.
                MSG_WriteDeltaEntity(&m, &base, &to, qtrue);
            }
            MSG_WriteEntityNum(&m, MAX_GENTITIES - 1);
            MSG_WriteSounds(&m, nullptr, 0);
            MSG_WriteByte(&m, svc_EOF);
            data.resize(m.cursize);
            // Each message in the file is preceded by its sequence number, counted from 1, and its
            // length, both little-endian.
            int32_t head[2] = {LittleLong(i + 1), LittleLong((int32_t)m.cursize)};
            FS_Write(head, sizeof(head), f);
            FS_Write(data.data(), (int)data.size(), f);
            messages.push_back(data);
        }
        // A pair of -1 marks the end of a demo. Playback here stops after kMessages reads and
        // doesn't reach it.
        int32_t end[2] = {-1, -1};
        FS_Write(end, sizeof(end), f);
        FS_FCloseFile(f);
    }
};

const Recorded &TheDemo() {
    static Recorded r;
    return r;
}

// Must run after the demo exists and before parsing. The baselines come after CL_ClearState, which
// would wipe them, and they match the bases used in recording.
void Ready(void) {
    memset(&clc, 0, sizeof(clc));
    CL_ClearState();
    cls.state = CA_ACTIVE;
    for (int i = 0; i < MAX_GENTITIES; i++) {
        MSG_GetNullEntityState(&cl.entityBaselines[i]);
        cl.entityBaselines[i].number = i;
    }
}

void BM_TimedemoFromFile(benchmark::State &state) {
    TheDemo();
    Ready();
    for (auto _ : state) {
        // Opened anew for each pass to start at the first message, so opening and closing are part
        // of the measured time.
        FS_FOpenFileRead("demos/bench.dm_8", &clc.demofile, qtrue, qtrue);
        clc.demoplaying = qtrue;
        for (int i = 0; i < kMessages; i++) CL_ReadDemoMessage();
        FS_FCloseFile(clc.demofile);
        clc.demofile = 0;
        benchmark::DoNotOptimize(cl.snap.numEntities);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    if (cl.snap.numEntities != kEntities) state.SkipWithError("the demo did not parse");
}
BENCHMARK(BM_TimedemoFromFile);

void BM_TimedemoFromMemory(benchmark::State &state) {
    const Recorded &r = TheDemo();
    Ready();
    std::vector<byte> buf(MAX_MSGLEN);
    for (auto _ : state) {
        for (int i = 0; i < kMessages; i++) {
            // The parser gets a writable copy, which leaves the recording intact for later passes.
            // This copy is timed too.
            memcpy(buf.data(), r.messages[i].data(), r.messages[i].size());
            msg_t m;
            MSG_Init(&m, buf.data(), buf.size());
            m.cursize = r.messages[i].size();
            // The same number the file holds in front of this message.
            clc.serverMessageSequence = i + 1;
            CL_ParseServerMessage(&m);
        }
        benchmark::DoNotOptimize(cl.snap.numEntities);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    if (cl.snap.numEntities != kEntities) state.SkipWithError("the messages did not parse");
}
BENCHMARK(BM_TimedemoFromMemory);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(argc, argv,
                            {{"64 demo messages read from the file and parsed vs parsed from memory", Goal::INFO,
                              "BM_TimedemoFromFile", "BM_TimedemoFromMemory", 0}});
}
