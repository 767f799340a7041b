// Skinning throughput: a surface of 1,000 vertices with 1 to 4 weights each
// on 100 posed bones, skinned into the batch by the renderer, beside a plain
// loop doing the same 3 x 4 matrix blends (position from every weight,
// normal from the first) over the same vertex records and bones into plain
// arrays. The difference is what the renderer adds per vertex: the bone
// table that refuses bad bone numbers, the morph check and the batch's
// texture coordinates.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "renderer/skel_surfaces.h"
#include "renderer/tessellation.h"
#include "tiki/skel_model.h"

namespace {

enum { kVerts = 1000, kTriangles = 1000, kBones = 100 };

// One weight as it lies in the byte stream straight after a vertex's fixed part: 4 + 4 + 12 = 20
// bytes, with no padding. Build writes this struct, the plain loop reads it back and the renderer
// walks the same bytes, so its fields must keep their order and sizes.
struct Weight {
    int32_t bone;
    float weight;
    float offset[3];
};

// The surface holds pointers into the two vectors, so appending to either can leave them stale
// until they are set again.
struct Surface {
    std::vector<byte> verts;
    std::vector<uint16_t> triangles;
    skelSurface_t surface;
};

skelBoneCache_t bones[kBones];
int channels[kBones];
Surface surfaces[5];  // by weight count

// Steps the caller's seed, which wraps as unsigned arithmetic, and scales its bits 8 to 23 to a
// value from 0 up to 65535/65536, never 1.
float Unit(unsigned &seed) {
    seed = seed * 1103515245u + 12345u;
    return (float)((seed >> 8) & 0xFFFF) / 65536.0f;
}

// Each benchmark calls this through its own static. The seed starts at 7 each time, so a second
// call gives the bones the same values and appends equal records behind the first kVerts, which
// stay as they were.
void Build() {
    unsigned seed = 7;
    for (int b = 0; b < kBones; b++) {
        skelBoneCache_t &bone = bones[b];
        memset(&bone, 0, sizeof(bone));
        for (int k = 0; k < 3; k++) {
            bone.origin[k] = 100 * Unit(seed) - 50;
            for (int j = 0; j < 3; j++) bone.axis[k][j] = Unit(seed) - 0.5f;
        }
        channels[b] = b;
    }
    for (int w = 1; w <= 4; w++) {
        Surface &s = surfaces[w];
        for (int i = 0; i < kVerts; i++) {
            skelVertex_t v = {{0, 0, 1}, {Unit(seed), Unit(seed)}, w, 0};
            const byte *p = reinterpret_cast<const byte *>(&v);
            // Variable-length records: only the fixed part is copied, and the weights follow it
            // with no gap.
            s.verts.insert(s.verts.end(), p, p + SKEL_VERTEX_FIXED);
            for (int j = 0; j < w; j++) {
                // The weights of a vertex sum to 1 and name different bones. With w = 2, vertex 10
                // gets bones 70 and (70 + 13) % 100 = 83, at 0.5 each.
                Weight weight = {(int32_t)((i * 7 + j * 13) % kBones), 1.0f / w, {Unit(seed), Unit(seed), Unit(seed)}};
                const byte *q = reinterpret_cast<const byte *>(&weight);
                s.verts.insert(s.verts.end(), q, q + sizeof(weight));
            }
        }
        // Triangle n uses vertices n, n + 1 and n + 2, wrapping at the end: the first is 0, 1, 2
        // and the last 999, 0, 1.
        for (int t = 0; t < 3 * kTriangles; t++) s.triangles.push_back((uint16_t)((t / 3 + t % 3) % kVerts));
        memset(&s.surface, 0, sizeof(s.surface));
        s.surface.numVerts = kVerts;
        s.surface.numTriangles = kTriangles;
        // Taken after the last append, because a growing vector may move its buffer.
        s.surface.pVerts = s.verts.data();
        s.surface.pTriangles = s.triangles.data();
    }
}

void BM_RendererSkinning(benchmark::State &state) {
    static bool built = (Build(), true);
    (void)built;
    // The 1.5 here is the factor the plain loop applies to its positions; change both together.
    const skelSkin_t skin = {bones, channels, kBones, nullptr, 0, 1.5f};
    const skelSurface_t *surface = &surfaces[state.range(0)].surface;
    for (auto _ : state) {
        // Empties the batch so that each iteration starts from the same state.
        tess.numVertexes = tess.numIndexes = 0;
        const bool ok = R_SkinSurface(surface, &skin);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.counters["vertices/s"] = benchmark::Counter((double)kVerts, benchmark::Counter::kIsIterationInvariantRate);
}

// The same blends with nothing around them.
float plainXyz[kVerts][4], plainNormal[kVerts][4];
uint32_t plainIndexes[3 * kTriangles];

void BM_PlainBlendLoop(benchmark::State &state) {
    static bool built = (Build(), true);
    (void)built;
    const Surface &s = surfaces[state.range(0)];
    for (auto _ : state) {
        // the records may have changed for all the compiler knows
        const byte *v = s.verts.data();
        benchmark::DoNotOptimize(v);
        benchmark::ClobberMemory();
        for (int i = 0; i < kVerts; i++) {
            const skelVertex_t *vertex = reinterpret_cast<const skelVertex_t *>(v);
            const Weight *w = reinterpret_cast<const Weight *>(v + SKEL_VERTEX_FIXED);
            float pos[3] = {0, 0, 0};
            for (int j = 0; j < vertex->numWeights; j++) {
                const skelBoneCache_t &b = bones[w[j].bone];
                for (int k = 0; k < 3; k++)
                    pos[k] += w[j].weight * (b.origin[k] + w[j].offset[0] * b.axis[0][k] +
                                             w[j].offset[1] * b.axis[1][k] + w[j].offset[2] * b.axis[2][k]);
            }
            // Reads the first weight without a check, so a record needs at least one.
            const skelBoneCache_t &first = bones[w[0].bone];
            for (int k = 0; k < 3; k++) {
                plainXyz[i][k] = pos[k] * 1.5f;
                plainNormal[i][k] = vertex->normal[0] * first.axis[0][k] + vertex->normal[1] * first.axis[1][k] +
                                    vertex->normal[2] * first.axis[2][k];
            }
            // The next record starts where this one's weights end: with 2 weights,
            // SKEL_VERTEX_FIXED + 40 bytes further on.
            v = reinterpret_cast<const byte *>(w + vertex->numWeights);
        }
        for (int t = 0; t < 3 * kTriangles; t++) plainIndexes[t] = s.triangles[t];
        benchmark::DoNotOptimize(plainXyz);
        benchmark::DoNotOptimize(plainNormal);
        benchmark::DoNotOptimize(plainIndexes);
        benchmark::ClobberMemory();
    }
    state.counters["vertices/s"] = benchmark::Counter((double)kVerts, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_RendererSkinning)->DenseRange(1, 4);
BENCHMARK(BM_PlainBlendLoop)->DenseRange(1, 4);

}  // namespace

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals;
    for (int w = 1; w <= 4; w++) {
        const std::string n = std::to_string(w);
        // The names must match those DenseRange registers, the base name plus "/1" to "/4".
        goals.push_back({"skinning 1,000 vertices of " + n + " weight" + (w > 1 ? "s" : ""), tw::Goal::RATIO,
                         "BM_RendererSkinning/" + n, "BM_PlainBlendLoop/" + n, 2.0});
    }
    return tw::RunWithGoals(argc, argv, goals);
}
