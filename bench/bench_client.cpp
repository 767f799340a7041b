// The client's per-packet costs: parsing a 256-entity delta snapshot beside
// reading the same entity deltas with the delta reader alone (the parser's
// overhead), and scrambling a full 1400-byte message each way beside a plain
// XOR loop over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "net/delta.h"
#include "net/msg.h"

namespace {

// Times two parts of the client's packet handling on prepared buffers. A message with one snapshot
// is built once and shared: the parser reads the whole of it, while the delta reader gets a second
// message with just the entity list, so the gap between them is the parser's own work. The
// scrambling runs rewrite one buffer in place over and over. The parser and the scramblers work on
// the globals cl, clc and cls, so each of those benchmarks fills what it needs before its loop.
constexpr int kEntities = 256;
constexpr size_t kPacket = 1400;

void Init() {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    static char quiet[4096];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
}

// Starts from the null state so that few fields differ from the base. Number 30 at frame 1 gives
// origin (241, 90) and heading 1.
entityState Moved(int number, int frame) {
    entityState e;
    MSG_GetNullEntityState(&e);
    e.number = number;
    e.netorigin[0] = (float)(number * 8 + frame);
    e.netorigin[1] = (float)(number * 3);
    e.netangles[1] = (float)(frame % 360);
    return e;
}

// The entity part of a snapshot: 256 deltas against the baselines.
void WriteEntities(msg_t *m) {
    entityState null;
    MSG_GetNullEntityState(&null);
    // Numbers climb in steps of 3 up to 765, short of the end marker MAX_GENTITIES - 1, so no
    // entity can be taken for the end of the list.
    for (int i = 0; i < kEntities; i++) {
        entityState base = null;
        base.number = i * 3;
        entityState to = Moved(i * 3, 1);
        MSG_WriteDeltaEntity(m, &base, &to, qtrue);
    }
    MSG_WriteEntityNum(m, MAX_GENTITIES - 1);
}

// Both buffers keep their full MAX_MSGLEN length, and the two sizes tell how much of each is
// message. Init runs first in the constructor, before anything is written.
struct Snapshot {
    std::vector<byte> whole, entities;
    size_t wholeSize = 0, entitiesSize = 0;
    Snapshot() : whole(MAX_MSGLEN), entities(MAX_MSGLEN) {
        Init();
        msg_t m;
        MSG_Init(&m, whole.data(), whole.size());
        MSG_Bitstream(&m);
        // These writes follow the order in which the parser reads the fields, so none can be moved
        // or dropped alone.
        MSG_WriteLong(&m, 0);
        MSG_WriteByte(&m, svc_snapshot);
        MSG_WriteLong(&m, 5000);
        MSG_WriteByte(&m, 0);
        MSG_WriteByte(&m, 0);  // not a delta: the baselines are the base
        MSG_WriteByte(&m, 0);
        // The length of the area data that follows, so it must agree with the size of the array.
        MSG_WriteByte(&m, 32);
        byte area[32] = {};
        MSG_WriteData(&m, area, sizeof(area));
        playerState ps = {};
        ps.commandTime = 4990;
        MSG_WriteDeltaPlayerstate(&m, nullptr, &ps);
        WriteEntities(&m);
        MSG_WriteSounds(&m, nullptr, 0);
        MSG_WriteByte(&m, svc_EOF);
        wholeSize = m.cursize;

        MSG_Init(&m, entities.data(), entities.size());
        MSG_Bitstream(&m);
        WriteEntities(&m);
        entitiesSize = m.cursize;
    }
};

const Snapshot &TheSnapshot() {
    static Snapshot s;
    return s;
}

void BM_ParseSnapshot(benchmark::State &state) {
    const Snapshot &s = TheSnapshot();
    memset(&clc, 0, sizeof(clc));
    // The baselines go in after the clear, which would wipe them. Each carries its own number,
    // matching the bases the deltas were written against.
    CL_ClearState();
    cls.state = CA_ACTIVE;
    for (int i = 0; i < MAX_GENTITIES; i++) {
        MSG_GetNullEntityState(&cl.entityBaselines[i]);
        cl.entityBaselines[i].number = i;
    }
    std::vector<byte> buf(s.whole);
    int sequence = 1;
    for (auto _ : state) {
        msg_t m;
        MSG_Init(&m, buf.data(), buf.size());
        m.cursize = s.wholeSize;
        // A new number for each pass makes the snapshot count as the next message and not as a
        // repeat.
        clc.serverMessageSequence = sequence++;
        CL_ParseServerMessage(&m);
        benchmark::DoNotOptimize(cl.snap.numEntities);
    }
    if (cl.snap.numEntities != kEntities) state.SkipWithError("the snapshot did not parse");
}
BENCHMARK(BM_ParseSnapshot);

void BM_ReadEntityDeltas(benchmark::State &state) {
    const Snapshot &s = TheSnapshot();
    static entityState baselines[MAX_GENTITIES], out[kEntities];
    for (int i = 0; i < MAX_GENTITIES; i++) {
        MSG_GetNullEntityState(&baselines[i]);
        baselines[i].number = i;
    }
    std::vector<byte> buf(s.entities);
    int count = 0;
    for (auto _ : state) {
        msg_t m;
        MSG_Init(&m, buf.data(), buf.size());
        m.cursize = s.entitiesSize;
        count = 0;
        // The number is read before the count is tested, so after 256 entities the loop still
        // takes in the end marker. The count test keeps a misread list from writing past out.
        for (int n; (n = MSG_ReadEntityNum(&m)) != MAX_GENTITIES - 1 && count < kEntities;)
            MSG_ReadDeltaEntity(&m, &baselines[n], &out[count++], n);
        benchmark::DoNotOptimize(out[0]);
    }
    if (count != kEntities) state.SkipWithError("the entities did not read");
}
BENCHMARK(BM_ReadEntityDeltas);

/* ------------------------------------------------------------ scrambling */

std::vector<byte> Packet() {
    std::vector<byte> b(kPacket);
    // Spreads varied values over the packet: byte 0 is 7, byte 8 is 255 and byte 9 wraps round to
    // 30.
    for (size_t i = 0; i < b.size(); i++) b[i] = (byte)(i * 31 + 7);
    return b;
}

// Fills every slot of both command rings, so the scramblers find key text whichever slot a message
// points them to.
void Commands() {
    Init();
    for (int i = 0; i < CL_MAX_RELIABLE_COMMANDS; i++) {
        snprintf(clc.serverCommands[i], sizeof(clc.serverCommands[i]), "cs %d \"\\sv_hostname\\bench %d\"", i, i);
        snprintf(clc.reliableCommands[i], sizeof(clc.reliableCommands[i]), "userinfo \"\\name\\bench%d\"", i);
    }
    clc.challenge = 0x5a5a;
}

void BM_NetchanEncode(benchmark::State &state) {
    Commands();
    std::vector<byte> b = Packet();
    for (auto _ : state) {
        msg_t m;
        MSG_Init(&m, b.data(), b.size());
        m.cursize = b.size();
        // The buffer isn't restored between passes, so each one scrambles the output of the last.
        // The cost depends on the length, which stays at 1400.
        CL_Netchan_Encode(&m);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_NetchanEncode);

void BM_NetchanDecode(benchmark::State &state) {
    Commands();
    std::vector<byte> b = Packet();
    for (auto _ : state) {
        msg_t m;
        MSG_InitOOB(&m, b.data(), b.size());
        m.cursize = b.size();
        // Both fields give the same position, 4 bytes or 32 bits in, where a client stands once it
        // has read the sequence number.
        m.readcount = 4;
        m.bit = 32;
        CL_Netchan_Decode(&m);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_NetchanDecode);

// The least any scrambling must do: one XOR per byte.
void BM_PlainXor(benchmark::State &state) {
    std::vector<byte> b = Packet();
    byte key = 0x33;
    for (auto _ : state) {
        // Makes the compiler treat the key as unknown in each pass, so it can't fold successive
        // XORs together.
        benchmark::DoNotOptimize(key);
        for (size_t i = 0; i < b.size(); i++) b[i] ^= key;
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_PlainXor);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"256-entity snapshot through CL_ParseServerMessage vs MSG_ReadDeltaEntity alone", Goal::RATIO,
          "BM_ParseSnapshot", "BM_ReadEntityDeltas", 1.5},
         {"CL_Netchan_Encode of 1400 bytes vs a plain XOR loop", Goal::INFO, "BM_NetchanEncode", "BM_PlainXor", 0},
         {"CL_Netchan_Decode of 1400 bytes vs a plain XOR loop", Goal::INFO, "BM_NetchanDecode", "BM_PlainXor", 0}});
}
