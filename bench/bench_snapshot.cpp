// Snapshot building and encoding per client, with 1, 8, 32 and 64 clients
// and 100, 500 and 1,000 linked entities (a tenth of them moving every
// frame), on two rooms joined by a doorway. Each client acknowledges every
// snapshot, so all but the first are deltas. The baseline, in the same run,
// is the least any snapshot costs without culling: every entity's delta
// against its previous state written into one message. The bytes of a
// snapshot of a client shut in a room are printed beside those of a client
// in the doorway, who sees both rooms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "mapgen/mapgen.h"
#include "server/sv_local.h"

namespace {

constexpr int kMaxClients = 64;
constexpr int kMaxEntities = 1024;
constexpr int kRing = MAX_SNAPSHOT_ENTITIES_PER_CLIENT * kMaxClients;

std::unique_ptr<gentity_t[]> g_entities;
std::unique_ptr<gclient_t[]> g_clients;
std::unique_ptr<client_t[]> g_slots;
std::unique_ptr<entityState[]> g_ring;
std::unique_ptr<int32_t[]> g_refs;
std::map<std::string, double> g_bytes;  // bytes per snapshot by figure name
std::map<std::string, double> g_usPerClient;  // the last run's microseconds per client snapshot

void StartWorld() {
    static bool started = false;
    if (started) return;
    started = true;
    Com_InitCoreServices();
    // The world's inline models are registered through the file system.
    static char folder[] = "/tmp/twbenchXXXXXX";
    Cvar_Set("fs_basepath", mkdtemp(folder));
    Cvar_Set("fs_homepath", folder);
    const std::string game = std::string(folder) + "/" + BASEGAME;
    if (system(("mkdir -p '" + game + "' && echo // > '" + game + "/default.cfg'").c_str())) abort();
    atexit([] { (void)!system((std::string("rm -rf '") + folder + "'").c_str()); });
    FS_InitFilesystem();
    SV_Init();
    Cvar_Set("sv_maxclients", "64");
    const std::string bytes = mapgen::TwoRooms().Serialize();
    CM_LoadMapFromBuffer("maps/tworooms.bsp", bytes.data(), (int)bytes.size(), qfalse, nullptr);
    SV_ClearWorld();
    g_entities = std::make_unique<gentity_t[]>(kMaxEntities);
    g_clients = std::make_unique<gclient_t[]>(kMaxClients);
    g_slots = std::make_unique<client_t[]>(kMaxClients);
    g_ring = std::make_unique<entityState[]>(SV_SnapshotPoolSize(kRing));
    g_refs = std::make_unique<int32_t[]>(kRing);
    SV_LocateGameData(g_entities.get(), kMaxEntities, sizeof(gentity_t), g_clients.get(), sizeof(gclient_t));
    svs.clients = g_slots.get();
    svs.numClients = kMaxClients;
    svs.snapshotEntities = g_ring.get();
    svs.snapshotRefs = g_refs.get();
    svs.numSnapshotEntities = kRing;
    sv.state = SERVER_GAME;
    for (int i = 0; i < kMaxEntities; i++) {
        MSG_GetNullEntityState(&sv.svEntities[i].baseline);
        sv.svEntities[i].baseline.number = i;
    }
}

void Link(int n, float x, float y, float z) {
    gentity_t *ent = &g_entities[n];
    ent->s.number = n;
    ent->s.origin[0] = ent->s.netorigin[0] = x;
    ent->s.origin[1] = ent->s.netorigin[1] = y;
    ent->s.origin[2] = ent->s.netorigin[2] = z;
    ent->s.modelindex = 1 + n % 7;
    ent->s.eType = 1;
    for (int i = 0; i < 3; i++) {
        ent->r.mins[i] = -8;
        ent->r.maxs[i] = 8;
    }
    ent->r.solidType = SOLID_BBOX;
    ent->r.contents = 1;
    SV_LinkEntity(ent);
}

int g_firstThing, g_things;

// Clients take entity numbers 0..clients-1, standing in room A (even slots)
// or in the doorway (odd slots); things take the numbers after them, half
// in each room, the same every run, so that `entities` are linked in all.
void Populate(int clients, int entities) {
    StartWorld();
    for (int i = 0; i < kMaxEntities; i++) SV_UnlinkEntity(&g_entities[i]);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> in(24, 232);
    g_firstThing = clients;
    g_things = std::max(entities - clients, 0);
    for (int i = 0; i < g_things; i++) Link(g_firstThing + i, in(rng) + (i % 2 ? 288 : 0), in(rng), 16);
    for (int c = 0; c < kMaxClients; c++) {
        client_t *cl = &svs.clients[c];
        cl->state = c < clients ? CS_ACTIVE : CS_FREE;
        netadr_t bot = {};
        bot.type = NA_BOT;  // nothing leaves the machine
        Netchan_Setup(NS_SERVER, &cl->netchan, bot, 0);
        SV_Netchan_ClearQueue(cl);
        cl->rate = 90000;
        cl->deltaBaseMessage = -1;
        cl->gentity = &g_entities[c];
        snprintf(cl->name, sizeof(cl->name), "bench%d", c);
        playerState &ps = g_clients[c].ps;
        ps.clientNum = c;
        ps.origin[0] = c % 2 ? 272 : 64;
        ps.origin[1] = 128;
        ps.origin[2] = 16;
        if (c < clients) Link(c, ps.origin[0], ps.origin[1], ps.origin[2]);
    }
}

// A tenth of the things, in both rooms alike, step along y, back and forth.
void MoveSome(int frame) {
    for (int i = 0; i + 1 < g_things; i += 10) {
        gentity_t *ent = &g_entities[g_firstThing + i + (i / 10) % 2];
        float step = (frame & 16) ? -2.0f : 2.0f;
        ent->s.origin[1] += step;
        ent->s.netorigin[1] = ent->s.origin[1];
        SV_LinkEntity(ent);
    }
}

// One round of snapshots, as a server frame sends them, every client's
// acknowledged at once.
void SendAll(int clients, double *bytesOut) {
    double bytes = 0;
    std::vector<int> seqs(clients);
    for (int c = 0; c < clients; c++) {
        seqs[c] = svs.clients[c].netchan.outgoingSequence;
        svs.clients[c].nextSnapshotTime = 0;
    }
    SV_SendClientMessages();
    for (int c = 0; c < clients; c++) {
        client_t *cl = &svs.clients[c];
        while (cl->netchan.unsentFragments) SV_Netchan_TransmitNextFragment(cl);
        cl->deltaBaseMessage = seqs[c];
        bytes += (double)cl->frames[seqs[c] & PACKET_MASK].messageSize;
    }
    if (bytesOut) *bytesOut = bytes / clients;
}

// The same frames with culling off (every thing broadcast) when the third
// argument is 1.
void BM_Snapshot(benchmark::State &state) {
    const int clients = (int)state.range(0), entities = (int)state.range(1);
    Populate(clients, entities);
    const bool unculled = state.range(2) != 0;
    for (int i = 0; i < g_things; i++) g_entities[g_firstThing + i].r.svFlags = unculled ? 0x4 : 0;
    int frame = 0;
    SendAll(clients, nullptr);
    double bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        svs.time += 50;
        MoveSome(frame++);
        SendAll(clients, &bytes);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (unculled) {
        for (int i = 0; i < g_things; i++) g_entities[g_firstThing + i].r.svFlags = 0;
        return;
    }
    g_usPerClient[std::to_string(clients) + "/" + std::to_string(entities)] = us / (double)state.iterations() / clients;
    g_bytes["snapshot " + std::to_string(clients) + "/" + std::to_string(entities)] = bytes;
    state.counters["us_per_client"] =
        benchmark::Counter((double)clients, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = bytes;
    state.SetItemsProcessed(state.iterations() * clients);
}

// Every entity's delta against its state of the previous frame, straight
// into one message: the work of a snapshot without building or culling.
void BM_EncodeAll(benchmark::State &state) {
    const int entities = (int)state.range(0);
    Populate(1, entities);
    std::vector<entityState> prev(entities);
    for (int i = 0; i < entities; i++) prev[i] = g_entities[i].s;
    static byte buf[MAX_MSGLEN + 2];
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        MoveSome(frame++);
        msg_t msg;
        MSG_Init(&msg, buf, MAX_MSGLEN);
        for (int i = 0; i < entities; i++) {
            const entityState &now = g_entities[i].s;
            MSG_WriteDeltaEntity(&msg, &prev[i], &now, qfalse);
            prev[i] = now;
        }
        MSG_WriteBits(&msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
        benchmark::DoNotOptimize(msg.cursize);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    g_usPerClient["all/" + std::to_string(entities)] = us / (double)state.iterations();
}

// Bytes of one delta snapshot for the client in room A (slot 0) and the one
// in the doorway (slot 1).
void BM_ClosedAndOpen(benchmark::State &state) {
    const int entities = (int)state.range(0);
    Populate(2, entities);
    SendAll(2, nullptr);
    int frame = 0;
    double closed = 0, open = 0;
    for (auto _ : state) {
        svs.time += 50;
        MoveSome(frame++);
        for (int c = 0; c < 2; c++) {
            client_t *cl = &svs.clients[c];
            const int seq = cl->netchan.outgoingSequence;
            SV_SendClientSnapshot(cl);
            while (cl->netchan.unsentFragments) SV_Netchan_TransmitNextFragment(cl);
            cl->deltaBaseMessage = seq;
            (c ? open : closed) = (double)cl->frames[seq & PACKET_MASK].messageSize;
        }
    }
    // And one whole snapshot each, as a client just connected gets.
    double wholeClosed = 0, wholeOpen = 0;
    for (int c = 0; c < 2; c++) {
        client_t *cl = &svs.clients[c];
        cl->deltaBaseMessage = -1;
        const int seq = cl->netchan.outgoingSequence;
        SV_SendClientSnapshot(cl);
        while (cl->netchan.unsentFragments) SV_Netchan_TransmitNextFragment(cl);
        (c ? wholeOpen : wholeClosed) = (double)cl->frames[seq & PACKET_MASK].messageSize;
    }
    const std::string n = std::to_string(entities);
    g_bytes["delta closed " + n] = closed;
    g_bytes["delta open " + n] = open;
    g_bytes["whole closed " + n] = wholeClosed;
    g_bytes["whole open " + n] = wholeOpen;
    state.counters["closed_bytes"] = closed;
    state.counters["open_bytes"] = open;
}

void SnapshotArgs(benchmark::internal::Benchmark *b) {
    for (int clients : {1, 8, 32, 64})
        for (int entities : {100, 500, 1000}) b->Args({clients, entities, 0});
    b->Args({64, 1000, 1});
}
BENCHMARK(BM_Snapshot)->Apply(SnapshotArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeAll)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClosedAndOpen)->Arg(100)->Arg(500)->Arg(1000)->Iterations(20);

}  // namespace

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals;
    for (int entities : {100, 500, 1000}) {
        for (int clients : {1, 8, 32, 64}) {
            const std::string name = "BM_Snapshot/" + std::to_string(clients) + "/" + std::to_string(entities) + "/0";
            // Per-client time: the figure is divided by the client count below.
            goals.push_back({std::to_string(clients) + " clients, " + std::to_string(entities) +
                                 " entities (all clients' snapshots vs one unculled encode)",
                             tw::Goal::INFO, name, "BM_EncodeAll/" + std::to_string(entities), 0});
        }
    }
    goals.push_back({"64 clients x 1000 entities, one server frame", tw::Goal::MAX_SECONDS, "BM_Snapshot/64/1000/0", "",
                     3e-3});
    goals.push_back({"64 clients x 1000 entities vs the same frame with culling off", tw::Goal::INFO,
                     "BM_Snapshot/64/1000/0", "BM_Snapshot/64/1000/1", 0});
    tw::RunWithGoals(argc, argv, goals, 3);
    const double one = g_usPerClient["1/1000"], many = g_usPerClient["64/1000"];
    if (one > 0)
        printf("\n64 clients x 1000 entities: %.2f us per client vs 1 client's %.2f us = %.2fx (per-client cost flat)\n",
               many, one, many / one);
    printf("\nper client snapshot (build, cull, encode, send) vs one unculled encode of every entity:\n");
    for (int entities : {100, 500, 1000}) {
        const double base = g_usPerClient["all/" + std::to_string(entities)];
        for (int clients : {1, 8, 32, 64}) {
            const std::string k = std::to_string(clients) + "/" + std::to_string(entities);
            printf("  %2d clients, %4d entities: %8.2f us per client, %6.0f bytes vs baseline %8.2f us = %.2fx\n",
                   clients, entities, g_usPerClient[k], g_bytes["snapshot " + k], base,
                   base > 0 ? g_usPerClient[k] / base : 0.0);
        }
    }
    printf("\nbytes per snapshot, client shut in a room vs client seeing both rooms:\n");
    for (int entities : {100, 500, 1000}) {
        const std::string n = std::to_string(entities);
        printf("  %4d entities: delta %6.0f closed vs %6.0f open; whole %6.0f closed vs %6.0f open\n", entities,
               g_bytes["delta closed " + n], g_bytes["delta open " + n], g_bytes["whole closed " + n],
               g_bytes["whole open " + n]);
    }
    return 0;
}
