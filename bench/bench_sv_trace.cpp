// Server traces and downloads.
//
// Traces: a player's box moved 16 to 80 units at a time through a room of
// 100 and 1,000 linked boxes, through SV_Trace (the world, then only the
// entities the world sectors list near the move), beside the same traces
// done by brute force in the same run: the world, then every entity's box
// in turn. Before timing, both give the same answer for every move (the
// same fraction and solid marks, and an entity hit at that fraction).
//
// Downloads: a 256 KiB file sent to a client at three rates, with every
// block acknowledged at once, one server frame each 50 milliseconds; the
// figure is the bytes per simulated second delivered beside the rate, and
// the time to serve the file beside reading it in the same blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "collision/collision.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "mapgen/mapgen.h"
#include "server/sv_local.h"

namespace {

constexpr int kEntities = 1024;
constexpr int kMoves = 1024;
constexpr int kFileSize = 256 * 1024;
constexpr int kFrameMsec = 50;

std::unique_ptr<gentity_t[]> g_entities;
std::unique_ptr<gclient_t[]> g_clients;
std::unique_ptr<client_t[]> g_slots;
std::string g_base;
int g_linked = -1;
std::map<int, double> g_deliveredPerSecond;  // by rate

const vec3_t kMins = {-15, -15, -24}, kMaxs = {15, 15, 32};

struct Move {
    vec3_t start, end;
};

void StartWorld() {
    static bool started = false;
    if (started) return;
    started = true;
    Com_InitCoreServices();
    char folder[] = "/tmp/twbench.XXXXXX";
    if (!mkdtemp(folder)) abort();
    g_base = folder;
    atexit([] { std::filesystem::remove_all(g_base); });
    std::filesystem::create_directories(g_base + "/" + BASEGAME);
    std::ofstream(g_base + "/" + BASEGAME + "/default.cfg") << "// defaults\n";
    Cvar_Set("fs_basepath", g_base.c_str());
    Cvar_Set("fs_homepath", g_base.c_str());
    FS_InitFilesystem();
    SV_Init();
    const std::string bytes = mapgen::BoxRoom().Serialize();
    CM_LoadMapFromBuffer("maps/room.bsp", bytes.data(), (int)bytes.size(), qfalse, nullptr);
    SV_ClearWorld();
    g_entities = std::make_unique<gentity_t[]>(kEntities);
    g_clients = std::make_unique<gclient_t[]>(1);
    g_slots = std::make_unique<client_t[]>(1);
    SV_LocateGameData(g_entities.get(), kEntities, sizeof(gentity_t), g_clients.get(), sizeof(gclient_t));
    svs.clients = g_slots.get();
    svs.numClients = 1;
    sv.state = SERVER_GAME;
}

/* --------------------------------------------------------------- traces */

// Boxes of 8 to 24 units scattered through the room, the same every run.
void Populate(int count) {
    StartWorld();
    if (g_linked == count) return;
    for (int i = 0; i < kEntities; i++) SV_UnlinkEntity(&g_entities[i]);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xy(-240, 240), z(8, 248), half(4, 12);
    for (int n = 0; n < count; n++) {
        gentity_t *ent = &g_entities[n];
        *ent = gentity_t{};
        ent->s.number = n;
        ent->s.origin[0] = xy(rng);
        ent->s.origin[1] = xy(rng);
        ent->s.origin[2] = z(rng);
        const float h = half(rng);
        for (int i = 0; i < 3; i++) {
            ent->r.mins[i] = -h;
            ent->r.maxs[i] = h;
        }
        ent->r.solidType = SOLID_BBOX;
        ent->r.contents = 1;
        ent->r.ownerNum = ENTITYNUM_NONE;
        SV_LinkEntity(ent);
    }
    g_linked = count;
}

std::vector<Move> Moves() {
    std::vector<Move> out(kMoves);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xy(-220, 220), z(40, 220), dir(-1, 1), len(16, 80);
    for (Move &m : out) {
        m.start[0] = xy(rng), m.start[1] = xy(rng), m.start[2] = z(rng);
        vec3_t d = {dir(rng), dir(rng), dir(rng) * 0.25f};
        VectorNormalize(d);
        const float l = len(rng);
        for (int i = 0; i < 3; i++) m.end[i] = m.start[i] + d[i] * l;
    }
    return out;
}

// The world, then every entity in number order, by the same rules as the
// server's trace.
void BruteForceTrace(trace_t *out, const Move &m, int count) {
    CM_BoxTrace(out, m.start, m.end, kMins, kMaxs, 0, 1, qfalse);
    out->entityNum = out->fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (out->fraction == 0) return;
    for (int n = 0; n < count && !out->allsolid; n++) {
        const gentity_t *ent = &g_entities[n];
        trace_t tr;
        CM_TransformedBoxTrace(&tr, m.start, m.end, kMins, kMaxs,
                               CM_TempBoxModel(ent->r.mins, ent->r.maxs, ent->r.contents), 1, ent->s.origin,
                               ent->r.currentAngles, qfalse);
        if (tr.allsolid) {
            out->allsolid = qtrue;
            out->entityNum = n;
        } else if (tr.startsolid) {
            out->startsolid = qtrue;
            out->entityNum = n;
        }
        if (tr.fraction < out->fraction) {
            const int startsolid = out->startsolid;
            *out = tr;
            out->startsolid |= startsolid;
            out->entityNum = n;
        }
    }
}

// Both ways give one answer per move; the text of the first that does not.
std::string Disagreement(int count, const std::vector<Move> &moves) {
    std::vector<float> fractions(kEntities);
    for (size_t i = 0; i < moves.size(); i++) {
        trace_t ours, brute;
        SV_Trace(&ours, moves[i].start, kMins, kMaxs, moves[i].end, ENTITYNUM_NONE, 1, qfalse, qfalse);
        BruteForceTrace(&brute, moves[i], count);
        // Each entity alone: where the move meets it (0 when it starts in it).
        for (int n = 0; n < count; n++) {
            const gentity_t *ent = &g_entities[n];
            trace_t tr;
            CM_TransformedBoxTrace(&tr, moves[i].start, moves[i].end, kMins, kMaxs,
                                   CM_TempBoxModel(ent->r.mins, ent->r.maxs, ent->r.contents), 1, ent->s.origin,
                                   ent->r.currentAngles, qfalse);
            fractions[n] = tr.allsolid || tr.startsolid ? 0 : tr.fraction;
        }
        // Once all in solid the trace stops, so which other entities were
        // met starting in solid by then depends on the order.
        bool same = ours.fraction == brute.fraction && ours.allsolid == brute.allsolid &&
                    (ours.allsolid || ours.startsolid == brute.startsolid);
        // Of entities hit at one fraction (or starting in solid) the two
        // orders may name either; the one named must be hit there.
        if (same && ours.entityNum != brute.entityNum)
            same = ours.entityNum < count &&
                   (fractions[ours.entityNum] == ours.fraction || fractions[ours.entityNum] == 0);
        if (!same) {
            char text[160];
            snprintf(text, sizeof(text), "move %zu: %g/%d against %g/%d", i, ours.fraction, ours.entityNum,
                     brute.fraction, brute.entityNum);
            return text;
        }
    }
    return "";
}

void BM_ServerTrace(benchmark::State &state, int count) {
    Populate(count);
    const std::vector<Move> moves = Moves();
    const std::string differs = Disagreement(count, moves);
    if (!differs.empty()) {
        state.SkipWithError(differs.c_str());
        return;
    }
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const Move &m = moves[i++ & (kMoves - 1)];
        trace_t tr;
        SV_Trace(&tr, m.start, kMins, kMaxs, m.end, ENTITYNUM_NONE, 1, qfalse, qfalse);
        hits += tr.entityNum < count;
        benchmark::DoNotOptimize(tr.fraction);
    }
    state.counters["entity hits"] = (double)hits / (double)state.iterations();
}

void BM_BruteForceTrace(benchmark::State &state, int count) {
    Populate(count);
    const std::vector<Move> moves = Moves();
    size_t i = 0;
    for (auto _ : state) {
        trace_t tr;
        BruteForceTrace(&tr, moves[i++ & (kMoves - 1)], count);
        benchmark::DoNotOptimize(tr.fraction);
    }
}

/* ------------------------------------------------------------ downloads */

const std::string &FileName() {
    static const std::string name = "bench.pk3";
    static bool written = false;
    if (!written) {
        written = true;
        std::string bytes(kFileSize, 0);
        for (int i = 0; i < kFileSize; i++) bytes[i] = (char)(i * 131 + 7);
        std::ofstream(g_base + "/" + BASEGAME + "/" + name, std::ios::binary) << bytes;
    }
    return name;
}

// Serves the whole file to a client at its rate, acknowledging each block
// as it arrives; returns the frames it took.
int ServeFile(int rate) {
    client_t *cl = &svs.clients[0];
    SV_EndDownload(cl);
    *cl = client_t{};
    cl->state = CS_CONNECTED;
    cl->rate = rate;
    cl->snapshotMsec = kFrameMsec;
    // Opened as the "download" command would once the name is allowed: the
    // rules for names are not what is measured here.
    const std::string path = std::string(BASEGAME) + "/" + FileName();
    snprintf(cl->downloadName, sizeof(cl->downloadName), "%s", path.c_str());
    cl->downloadSize = FS_SV_FOpenFileRead(path.c_str(), &cl->download);
    if (cl->downloadSize != kFileSize) abort();

    static byte buffer[MAX_MSGLEN];
    int frames = 0;
    while (cl->downloadName[0] && cl->state == CS_CONNECTED && frames < 100000) {
        svs.time += kFrameMsec;
        frames++;
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        SV_WriteDownloadToClient(cl, &msg);
        MSG_BeginReading(&msg);
        while (msg.readcount < (int)msg.cursize && MSG_ReadByte(&msg) == 6) {
            const int block = MSG_ReadShort(&msg);
            if (block == 0) MSG_ReadLong(&msg);
            const int size = MSG_ReadShort(&msg);
            static byte data[2048];
            if (size < 0 || size > (int)sizeof(data)) abort();
            MSG_ReadData(&msg, data, size);
            char ack[32];
            snprintf(ack, sizeof(ack), "nextdl %d", block);
            Cmd_TokenizeString(ack);
            SV_NextDownload_f(cl);
        }
    }
    // A client dropped for a wrong acknowledgement would leave early.
    if (cl->state != CS_CONNECTED) abort();
    return frames;
}

void BM_Download(benchmark::State &state, int rate) {
    StartWorld();
    int frames = 0;
    // The server's "completed" lines go nowhere.
    static char printed[4096];
    Com_BeginRedirect(printed, sizeof(printed), [](char *) {});
    for (auto _ : state) frames = ServeFile(rate);
    Com_EndRedirect();
    const double seconds = frames * kFrameMsec / 1000.0;
    g_deliveredPerSecond[rate] = kFileSize / seconds;
    state.counters["simulated s"] = seconds;
    state.counters["delivered B/s"] = kFileSize / seconds;
}

// The same file read in the same blocks, with nothing sent.
void BM_ReadFile(benchmark::State &state) {
    StartWorld();
    const std::string path = std::string(BASEGAME) + "/" + FileName();
    static byte block[2048];
    for (auto _ : state) {
        fileHandle_t f = 0;
        FS_SV_FOpenFileRead(path.c_str(), &f);
        int total = 0;
        for (int got; (got = FS_Read(block, sizeof(block), f)) > 0;) total += got;
        FS_FCloseFile(f);
        benchmark::DoNotOptimize(total);
    }
}

const int kCounts[] = {100, 1000};
const int kRates[] = {5000, 25000, 90000};

}  // namespace

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals;
    for (int n : kCounts) {
        const std::string ours = "BM_ServerTrace/" + std::to_string(n);
        const std::string base = "BM_BruteForceTrace/" + std::to_string(n);
        benchmark::RegisterBenchmark(ours.c_str(), BM_ServerTrace, n);
        benchmark::RegisterBenchmark(base.c_str(), BM_BruteForceTrace, n);
        goals.push_back({"player box among " + std::to_string(n) + " entities, over brute force", tw::Goal::INFO,
                         ours, base, 0});
    }
    for (int rate : kRates) {
        const std::string name = "BM_Download/" + std::to_string(rate);
        benchmark::RegisterBenchmark(name.c_str(), BM_Download, rate);
        goals.push_back({"serving 256 KiB at rate " + std::to_string(rate) + ", over reading it", tw::Goal::INFO,
                         name, "BM_ReadFile", 0});
    }
    benchmark::RegisterBenchmark("BM_ReadFile", BM_ReadFile);
    const int result = tw::RunWithGoals(argc, argv, goals, 5);
    for (int rate : kRates) {
        const auto it = g_deliveredPerSecond.find(rate);
        if (it == g_deliveredPerSecond.end()) continue;
        printf("[figure]  download at rate %d B/s: %.0f B/s delivered = %.2fx the rate\n", rate, it->second,
               it->second / rate);
    }
    return result;
}
