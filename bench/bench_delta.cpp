// Delta coding of a snapshot over all 1,024 entity slots of which 10
// percent changed since the acknowledged one, written and read back; the
// baseline is the same snapshot sent whole, every entity against the null
// state, as a client without a delta base receives it. Each run reports
// bytes and microseconds per snapshot. Slot 1023 is ENTITYNUM_NONE, the
// list's end marker, so it is held but never sent.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/random.h"
#include "core/zone.h"
#include "net/delta.h"

namespace {

const int kEntities = MAX_GENTITIES;
const size_t kRoom = 1 << 20;  // room for the whole snapshot, past one packet's worth

struct Snapshot {
    std::vector<entityState> old, now;
    std::vector<byte> buffer = std::vector<byte>(kRoom + 2);
};

float Unit() { return (float)Rand_Next() / 32767.0f; }

// Entities with the members a game fills: position, heading, animation,
// model and surface bits; one in ten then moves, turns and animates.
Snapshot &Scene() {
    static Snapshot s;
    if (!s.old.empty()) return s;
    Com_InitCoreServices();
    Rand_Seed(2026);
    s.old.resize(kEntities);
    for (int i = 0; i < kEntities; i++) {
        entityState &e = s.old[i];
        MSG_GetNullEntityState(&e);
        e.number = i;
        e.eType = 1 + Rand_Next() % 4;
        e.modelindex = Rand_Next() % 256;
        for (int k = 0; k < 3; k++) e.netorigin[k] = (Unit() - 0.5f) * 8000.0f;
        e.netangles[1] = Unit() * 360.0f;
        e.frameInfo[0].index = Rand_Next() % 64;
        e.frameInfo[0].time = Unit() * 3.0f;
        e.frameInfo[0].weight = 1.0f;
        e.actionWeight = 1.0f;
        e.surfaces[Rand_Next() % NUM_SURFACES] = 1;
        e.groundEntityNum = ENTITYNUM_NONE - 1;
        e.bone_tag[0] = Rand_Next() % 20;
        e.bone_angles[0][0] = (Unit() - 0.5f) * 40.0f;
    }
    s.now = s.old;
    for (int i = 0; i < kEntities; i += 10) {
        entityState &e = s.now[i];
        e.netorigin[0] += 4.0f + Unit() * 8.0f;
        e.netorigin[1] -= Unit() * 8.0f;
        e.netangles[1] += 5.0f;
        e.frameInfo[0].time += 0.05f;
        e.pos.trDelta[0] = 160.0f;
    }
    return s;
}

// The snapshot's entity list: deltas of the changed ones, the end marker.
void WriteSnapshot(msg_t *m, const Snapshot &s, bool whole) {
    static entityState nullState = [] {
        entityState n;
        MSG_GetNullEntityState(&n);
        return n;
    }();
    for (int i = 0; i < ENTITYNUM_NONE; i++)
        MSG_WriteDeltaEntity(m, whole ? &nullState : &s.old[i], &s.now[i], whole ? qtrue : qfalse);
    MSG_WriteBits(m, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

int ReadSnapshot(msg_t *m, const std::vector<entityState> &bases, std::vector<entityState> &out) {
    int read = 0;
    for (;;) {
        int n = MSG_ReadEntityNum(m);
        if (n == ENTITYNUM_NONE) break;
        MSG_ReadDeltaEntity(m, &bases[n], &out[n], n);
        read++;
    }
    return read;
}

void Report(benchmark::State &state, size_t bytes) {
    state.counters["bytes_per_snapshot"] = (double)bytes;
    state.counters["entities"] = kEntities;
}

void BM_DeltaWrite(benchmark::State &state) {
    Snapshot &s = Scene();
    msg_t m;
    for (auto _ : state) {
        MSG_Init(&m, s.buffer.data(), kRoom);
        WriteSnapshot(&m, s, false);
        benchmark::DoNotOptimize(m.cursize);
    }
    Report(state, m.cursize);
}

void BM_WholeWrite(benchmark::State &state) {
    Snapshot &s = Scene();
    msg_t m;
    for (auto _ : state) {
        MSG_Init(&m, s.buffer.data(), kRoom);
        WriteSnapshot(&m, s, true);
        benchmark::DoNotOptimize(m.cursize);
    }
    Report(state, m.cursize);
}

void ReadBench(benchmark::State &state, bool whole) {
    Snapshot &s = Scene();
    msg_t m;
    MSG_Init(&m, s.buffer.data(), kRoom);
    WriteSnapshot(&m, s, whole);
    size_t bytes = m.cursize;
    std::vector<entityState> nullBases(kEntities), out(kEntities);
    for (auto &e : nullBases) MSG_GetNullEntityState(&e);
    const std::vector<entityState> &bases = whole ? nullBases : s.old;
    int read = 0;
    for (auto _ : state) {
        MSG_BeginReading(&m);
        read = ReadSnapshot(&m, bases, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (out[10].number != 10 || std::fabs(out[10].netorigin[0] - s.now[10].netorigin[0]) >= 1.0f / 16)
        state.SkipWithError("the snapshot did not read back");
    Report(state, bytes);
    state.counters["entities_read"] = read;
}

void BM_DeltaRead(benchmark::State &state) { ReadBench(state, false); }
void BM_WholeRead(benchmark::State &state) { ReadBench(state, true); }

BENCHMARK(BM_DeltaWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeltaRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return tw::RunWithRatios(argc, argv, {{"BM_DeltaWrite", "BM_WholeWrite"}, {"BM_DeltaRead", "BM_WholeRead"}});
}
