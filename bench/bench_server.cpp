// Box queries of the world sectors with 100, 300 and 1,023 linked entities
// (every entity slot but the world's; an entity number has 10 bits, so a
// world never holds 4,000), each beside its baseline in the same run: the
// same query as a scan of every entity's bounds. The tree visits only the sectors the box
// reaches, so its cost grows far slower than the entity count; the scan's
// grows with it. Linking and unlinking one entity is timed beside keeping
// the same entity in a flat list (its bounds worked out, then taken out and
// put back), the least a world without sectors would do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "collision/collision.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "mapgen/mapgen.h"
#include "server/sv_local.h"

namespace {

constexpr int kMaxEntities = MAX_GENTITIES - 1;
constexpr float kRoom = 512;
constexpr int kRooms = 16;  // a 8192-unit square hall of 16 x 16 rooms

gentity_t g_entities[kMaxEntities + 1];
int g_linked = -1;

struct Box {
    vec3_t mins, maxs;
};

mapgen::Bsp Hall() {
    mapgen::MapBuilder b;
    b.AddShader("textures/hall/wall", mapgen::kContentsSolid);
    const float w = kRoom * kRooms;
    b.AddBrush({-16, -16, -16}, {w + 16, w + 16, 0}, 0);
    b.AddBrush({-16, -16, 512}, {w + 16, w + 16, 528}, 0);
    b.AddBrush({-16, -16, 0}, {0, w + 16, 512}, 0);
    b.AddBrush({w, -16, 0}, {w + 16, w + 16, 512}, 0);
    b.AddBrush({0, -16, 0}, {w, 0, 512}, 0);
    b.AddBrush({0, w, 0}, {w, w + 16, 512}, 0);
    for (int i = 1; i < kRooms; i++)
        for (int j = 1; j < kRooms; j++)
            b.AddBrush({kRoom * i - 8, kRoom * j - 8, 0}, {kRoom * i + 8, kRoom * j + 8, 512}, 0);
    for (int i = 0; i < kRooms; i++)
        for (int j = 0; j < kRooms; j++)
            b.AddRegion({kRoom * i, kRoom * j, 0}, {kRoom * i + kRoom, kRoom * j + kRoom, 512},
                        (j * kRooms + i) % 200, j * kRooms + i);
    return b.Build();
}

void RandomBox(std::mt19937 &rng, float size, vec3_t mins, vec3_t maxs) {
    std::uniform_real_distribution<float> pos(0, kRoom * kRooms - size), z(0, 512 - size);
    mins[0] = pos(rng);
    mins[1] = pos(rng);
    mins[2] = z(rng);
    for (int i = 0; i < 3; i++) maxs[i] = mins[i] + size;
}

void StartWorld() {
    static bool started = false;
    if (started) return;
    started = true;
    Com_InitCoreServices();
    SV_Init();
    const std::string bytes = Hall().Serialize();
    CM_LoadMapFromBuffer("maps/bench.bsp", bytes.data(), (int)bytes.size(), qfalse, nullptr);
    SV_LocateGameData(g_entities, kMaxEntities + 1, sizeof(gentity_t), nullptr, 0);
}

// Links entities 1..count with boxes of 16 to 80 units, the same every run.
void LinkEntities(int count) {
    StartWorld();
    if (g_linked == count) return;
    SV_ClearWorld();
    std::mt19937 rng(123);
    for (int e = 0; e <= kMaxEntities; e++) {
        gentity_t *ent = &g_entities[e];
        *ent = gentity_t{};
        ent->s.number = e;
        if (e == 0 || e > count) continue;
        vec3_t mins, maxs;
        RandomBox(rng, 16 + (float)(rng() % 64), mins, maxs);
        VectorCopy(mins, ent->s.origin);
        VectorSubtract(maxs, mins, ent->r.maxs);
        ent->r.solidType = SOLID_BBOX;
        ent->r.contents = 1;
        SV_LinkEntity(ent);
    }
    g_linked = count;
}

// Query boxes of a trace's reach: 256 units on a side.
std::vector<Box> Queries() {
    std::vector<Box> out(1024);
    std::mt19937 rng(7);
    for (Box &b : out) RandomBox(rng, 256, b.mins, b.maxs);
    return out;
}

void BM_AreaEntities(benchmark::State &state) {
    LinkEntities((int)state.range(0));
    const std::vector<Box> queries = Queries();
    int list[kMaxEntities];
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const Box &q = queries[i++ & 1023];
        const int n = SV_AreaEntities(q.mins, q.maxs, list, kMaxEntities);
        found += (size_t)n;
        benchmark::DoNotOptimize(list[0]);
    }
    state.counters["found/query"] = (double)found / (double)state.iterations();
}

void BM_AreaEntitiesScanAll(benchmark::State &state) {
    const int count = (int)state.range(0);
    LinkEntities(count);
    const std::vector<Box> queries = Queries();
    int list[kMaxEntities];
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const Box &q = queries[i++ & 1023];
        int n = 0;
        for (int e = 1; e <= count; e++) {
            const gentity_t *ent = &g_entities[e];
            if (!ent->r.linked || ent->r.absmin[0] > q.maxs[0] || ent->r.absmin[1] > q.maxs[1] ||
                ent->r.absmin[2] > q.maxs[2] || ent->r.absmax[0] < q.mins[0] ||
                ent->r.absmax[1] < q.mins[1] || ent->r.absmax[2] < q.mins[2])
                continue;
            list[n++] = e;
        }
        found += (size_t)n;
        benchmark::DoNotOptimize(list[0]);
    }
    state.counters["found/query"] = (double)found / (double)state.iterations();
}

// Moves one entity a little and links it again (which unlinks it first).
void BM_LinkUnlink(benchmark::State &state) {
    const int count = (int)state.range(0);
    LinkEntities(count);
    int e = 1;
    float step = 4;
    for (auto _ : state) {
        gentity_t *ent = &g_entities[e];
        ent->s.origin[0] += step;
        SV_UnlinkEntity(ent);
        SV_LinkEntity(ent);
        if (++e > count) {
            e = 1;
            step = -step;
        }
    }
    g_linked = -1;  // the boxes moved
}

// The same moves kept in a flat list of entity numbers.
void BM_LinkUnlinkFlatList(benchmark::State &state) {
    const int count = (int)state.range(0);
    LinkEntities(count);
    std::vector<int> list;
    std::vector<int> where(kMaxEntities + 1);
    for (int e = 1; e <= count; e++) {
        where[e] = (int)list.size();
        list.push_back(e);
    }
    int e = 1;
    float step = 4;
    for (auto _ : state) {
        gentity_t *ent = &g_entities[e];
        ent->s.origin[0] += step;
        // Out: swap with the last entry.
        const int at = where[e], last = list.back();
        list[at] = last;
        where[last] = at;
        list.pop_back();
        // In again, with its bounds.
        VectorAdd(ent->s.origin, ent->r.mins, ent->r.absmin);
        VectorAdd(ent->s.origin, ent->r.maxs, ent->r.absmax);
        where[e] = (int)list.size();
        list.push_back(e);
        benchmark::DoNotOptimize(list.data());
        if (++e > count) {
            e = 1;
            step = -step;
        }
    }
    g_linked = -1;
}

const int kCounts[] = {100, 300, kMaxEntities};

std::string Name(const char *base, int n) {
    char buf[96];
    snprintf(buf, sizeof(buf), "%s/%d", base, n);
    return buf;
}

}  // namespace

int main(int argc, char **argv) {
    struct {
        const char *name;
        void (*fn)(benchmark::State &);
    } families[] = {{"BM_AreaEntities", BM_AreaEntities},
                    {"BM_AreaEntitiesScanAll", BM_AreaEntitiesScanAll},
                    {"BM_LinkUnlink", BM_LinkUnlink},
                    {"BM_LinkUnlinkFlatList", BM_LinkUnlinkFlatList}};
    std::vector<tw::Goal> goals;
    for (int n : kCounts) {
        for (const auto &f : families) benchmark::RegisterBenchmark(Name(f.name, n).c_str(), f.fn)->Arg(n);
        const std::string arg = std::string("/").append(std::to_string(n));
        goals.push_back({"box query vs scanning every entity, " + std::to_string(n), tw::Goal::INFO,
                         Name("BM_AreaEntities", n) + arg, Name("BM_AreaEntitiesScanAll", n) + arg, 0});
        goals.push_back({"link and unlink vs a flat list, " + std::to_string(n), tw::Goal::INFO,
                         Name("BM_LinkUnlink", n) + arg, Name("BM_LinkUnlinkFlatList", n) + arg, 0});
    }
    // Growth with the entity count: the larger worlds over the smallest.
    for (int n : {300, kMaxEntities}) {
        const std::string arg = std::string("/").append(std::to_string(n));
        goals.push_back({"box query, " + std::to_string(n) + " vs 100 entities", tw::Goal::INFO,
                         Name("BM_AreaEntities", n) + arg, Name("BM_AreaEntities", 100) + "/100", 0});
        goals.push_back({"scan, " + std::to_string(n) + " vs 100 entities", tw::Goal::INFO,
                         Name("BM_AreaEntitiesScanAll", n) + arg, Name("BM_AreaEntitiesScanAll", 100) + "/100", 0});
        goals.push_back({"link and unlink, " + std::to_string(n) + " vs 100 entities", tw::Goal::RATIO,
                         Name("BM_LinkUnlink", n) + arg, Name("BM_LinkUnlink", 100) + "/100", 1.3});
    }
    return tw::RunWithGoals(argc, argv, goals, 5);
}
