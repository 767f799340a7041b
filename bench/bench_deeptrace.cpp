// The hit-location trace of one character, per candidate entity, beside a
// plain box trace of the same entity's bounds in the same run. The
// character is a posed 60-bone skeleton whose bone places are worked out
// on request by walking the parent chain, as a game module does; the
// segment passes through the grown bounds between the spheres, so all 19
// locations are tried (the dearest case). Two parts of the cost are shown
// on their own: the bone evaluations and the sphere tests.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "collision/cm_deeptrace.h"
#include "collision/collision.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "mapgen/mapgen.h"
#include "tiki/skel_names.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

namespace {

constexpr int kBones = 60;

struct Bone {
    int parent;
    float axis[3][3];
    vec3_t offset;
};

struct Character {
    Bone bones[kBones];
    dtiki_s tiki;
    gentity_t ent;
    int tags[HITLOC_COUNT];
} g;

// A bone's place in the entity's frame: its parents' transforms composed.
orientation_t Evaluate(int bone) {
    orientation_t o{};
    for (int i = 0; i < 3; i++) o.axis[i][i] = 1;
    for (int b = bone; b >= 0; b = g.bones[b].parent) {
        const Bone &p = g.bones[b];
        orientation_t next;
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++)
                next.axis[i][j] = o.axis[i][0] * p.axis[0][j] + o.axis[i][1] * p.axis[1][j] + o.axis[i][2] * p.axis[2][j];
            next.origin[i] = p.offset[i] + o.origin[0] * p.axis[0][i] + o.origin[1] * p.axis[1][i] +
                             o.origin[2] * p.axis[2][i];
        }
        o = next;
    }
    return o;
}

orientation_t TagOrientation(gentity_t *, int tag) { return Evaluate(tag); }

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    const std::string bytes = mapgen::BoxRoom().Serialize();
    CM_LoadMapFromBuffer("maps/bench.bsp", bytes.data(), (int)bytes.size(), qfalse, nullptr);
    CM_SetDeepTraceHooks(TagOrientation, nullptr);
    g.tiki.m_boneList.Create();
    // The 19 location bones first, then fingers and the like; each bone a
    // small turn and a step from its parent.
    std::vector<std::string> names;
    for (int i = 0; i < HITLOC_COUNT; i++) {
        float radius, offset[3];
        const std::string name = CM_GetHitLocationInfo(i, &radius, offset);
        bool seen = false;
        for (const auto &n : names) seen |= n == name;
        if (!seen) names.push_back(name);
    }
    while ((int)names.size() < kBones) names.push_back("Bip01 Extra" + std::to_string(names.size()));
    for (int b = 0; b < kBones; b++) {
        g.tiki.m_boneList.Add(skelBoneNames.Add(names[b].c_str()));
        Bone &bone = g.bones[b];
        bone.parent = b == 0 ? -1 : (b - 1) / 2;
        const float a = 0.1f * (float)(b % 7);
        const float c = cosf(a), s = sinf(a);
        float m[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
        memcpy(bone.axis, m, sizeof(m));
        bone.offset[0] = 2.0f, bone.offset[1] = 0.5f * (float)(b % 3), bone.offset[2] = b == 0 ? 36.0f : 1.0f;
    }
    g.ent.s.number = 5;
    g.ent.r.mins[0] = g.ent.r.mins[1] = -16, g.ent.r.maxs[0] = g.ent.r.maxs[1] = 16, g.ent.r.maxs[2] = 72;
    g.ent.r.contents = 0x2000000;
    g.ent.r.tiki = &g.tiki;
}

// Through the grown bounds, clear of every sphere.
const vec3_t kStart = {-200, 50, 60}, kEnd = {200, 50, 60};

void BM_BoxTrace(benchmark::State &state) {
    Setup();
    const vec3_t zero = {0, 0, 0};
    for (auto _ : state) {
        trace_t tr;
        vec3_t mins, maxs;
        VectorCopy(g.ent.r.mins, mins);
        VectorCopy(g.ent.r.maxs, maxs);
        const clipHandle_t box = CM_TempBoxModel(mins, maxs, g.ent.r.contents);
        CM_BoxTrace(&tr, kStart, kEnd, zero, zero, box, -1, qfalse);
        benchmark::DoNotOptimize(tr);
    }
}

void BM_DeepTrace(benchmark::State &state) {
    Setup();
    for (auto _ : state) {
        trace_t tr;
        CM_DeepTrace(&tr, kStart, kEnd, -1, &g.ent);
        benchmark::DoNotOptimize(tr);
    }
}

void BM_BoneEvaluation(benchmark::State &state) {
    Setup();
    for (auto _ : state) {
        for (int i = 0; i < HITLOC_COUNT; i++) {
            float radius, offset[3];
            const int tag = TIKI_Tag_NameToNum(&g.tiki, CM_GetHitLocationInfo(i, &radius, offset));
            orientation_t o = Evaluate(tag);
            benchmark::DoNotOptimize(o);
        }
    }
}

void BM_SphereTests(benchmark::State &state) {
    Setup();
    struct Sphere {
        vec3_t centre;
        float radius;
    };
    std::vector<Sphere> spheres;
    for (int i = 0; i < HITLOC_COUNT; i++) {
        float radius, offset[3];
        const char *name = CM_GetHitLocationInfo(i, &radius, offset);
        const orientation_t o = Evaluate(TIKI_Tag_NameToNum(&g.tiki, name));
        for (int second = 0; second < 2; second++) {
            if (second) CM_GetHitLocationInfoSecondary(i, &radius, offset);
            if (radius <= 0) continue;
            Sphere s;
            for (int k = 0; k < 3; k++)
                s.centre[k] = o.origin[k] + offset[0] * o.axis[0][k] + offset[1] * o.axis[1][k] + offset[2] * o.axis[2][k];
            s.radius = radius;
            spheres.push_back(s);
        }
    }
    for (auto _ : state) {
        for (const Sphere &s : spheres) {
            trace_t tr;
            benchmark::DoNotOptimize(CM_TraceThroughHitSphere(&tr, s.radius, s.centre, kStart, kEnd));
        }
    }
}

BENCHMARK(BM_BoxTrace);
BENCHMARK(BM_DeepTrace);
BENCHMARK(BM_BoneEvaluation);
BENCHMARK(BM_SphereTests);

}  // namespace

int main(int argc, char **argv) {
    return tw::RunWithGoals(argc, argv,
                            {{"deep trace per candidate", tw::Goal::INFO, "BM_DeepTrace", "BM_BoxTrace", 0},
                             {"  of it, 19 bone evaluations", tw::Goal::INFO, "BM_BoneEvaluation", "BM_BoxTrace", 0},
                             {"  of it, the sphere tests", tw::Goal::INFO, "BM_SphereTests", "BM_BoxTrace", 0}});
}
