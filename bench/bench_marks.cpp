// Mark fragments per call in the generated hall of 10,000 floor faces: the
// node walk that picks the candidates, beside clipping the same square
// against every face of the world, which is what the walk saves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "bench_renderer.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "mapgen/drawing.h"
#include "ref_harness.h"
#include "renderer/marks.h"
#include "renderer/world.h"

namespace {

refexport_t *re;
glconfig_t config;

void Start() {
    if (re) return;
    tw::WriteBytes(tw::BenchGame() + "/maps/hall10000.bsp", mapgen::Hall(10000).Serialize());
    tw::StartFiles();
    re = tw::StartNullRenderer(&config);
    re->BeginRegistration(&config);
    RE_LoadWorldMap("maps/hall10000.bsp");
    if (!r_world) abort();
}

// A 16 x 16 square just above the floor over tile `i`, projected down.
void Square(int i, vec3_t square[4]) {
    const float x = 64.0f * (float)(i % 2500) + 8, y = 64.0f * (float)(i % 4) + 40;
    const float corners[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    for (int k = 0; k < 4; k++) square[k][0] = x + corners[k][0], square[k][1] = y + corners[k][1], square[k][2] = 4;
}
const vec3_t kDown = {0, 0, -16};

void BM_MarkFragmentsHall(benchmark::State &state) {
    Start();
    vec3_t out[256], square[4];
    markFragment_t frags[32];
    int i = 0;
    for (auto _ : state) {
        Square(i++, square);
        benchmark::DoNotOptimize(R_MarkFragments(4, square, kDown, 256, out[0], 32, frags));
    }
}
BENCHMARK(BM_MarkFragmentsHall)->Unit(benchmark::kMicrosecond);

// A plain clipper for the baseline: the part of the polygon in front of
// the plane n . p >= d.
int Clip(int n, const float (*in)[3], float (*out)[3], const float *normal, float d) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        const float *a = in[i], *b = in[(i + 1) % n];
        const float da = a[0] * normal[0] + a[1] * normal[1] + a[2] * normal[2] - d;
        const float db = b[0] * normal[0] + b[1] * normal[1] + b[2] * normal[2] - d;
        if (da >= 0) memcpy(out[m++], a, sizeof(float) * 3);
        if ((da >= 0) != (db >= 0)) {
            const float f = da / (da - db);
            for (int j = 0; j < 3; j++) out[m][j] = a[j] + f * (b[j] - a[j]);
            m++;
        }
    }
    return m;
}

// Every face facing the projection, each triangle clipped against the
// square's four sides and the near and far planes.
void BM_BruteForceEveryFace(benchmark::State &state) {
    Start();
    vec3_t square[4];
    int i = 0;
    for (auto _ : state) {
        Square(i++, square);
        float planes[6][4];
        const float sides[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
        for (int k = 0; k < 4; k++) {
            memcpy(planes[k], sides[k], sizeof(sides[k]));
            planes[k][3] = sides[k][0] * square[k][0] + sides[k][1] * square[k][1];
        }
        const float nearPlane[4] = {0, 0, -1, -4 - 32}, farPlane[4] = {0, 0, 1, 4 - 20};
        memcpy(planes[4], nearPlane, sizeof(nearPlane));
        memcpy(planes[5], farPlane, sizeof(farPlane));
        int fragments = 0;
        for (int s = 0; s < r_world->numSurfaces; s++) {
            const int32_t *data = r_world->surfaces[s].data;
            if (*data != SF_FACE) continue;
            const faceSurface_t *face = (const faceSurface_t *)data;
            if (-face->plane.normal[2] > -0.5f) continue;
            const int32_t *idx = (const int32_t *)((const byte *)face + face->ofsIndices);
            for (int t = 0; t + 2 < face->numIndices; t += 3) {
                float a[16][3], b[16][3];
                for (int k = 0; k < 3; k++) memcpy(a[k], face->points[idx[t + k]], sizeof(float) * 3);
                int n = 3;
                for (int k = 0; k < 6 && n; k++) {
                    n = Clip(n, a, b, planes[k], planes[k][3]);
                    memcpy(a, b, sizeof(float) * 3 * (size_t)n);
                }
                fragments += n > 0;
            }
        }
        benchmark::DoNotOptimize(fragments);
    }
}
BENCHMARK(BM_BruteForceEveryFace)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    const std::vector<tw::Goal> goals = {
        {"R_MarkFragments in the 10,000-face hall vs a pass over every face", tw::Goal::RATIO, "BM_MarkFragmentsHall",
         "BM_BruteForceEveryFace", 0.5},
    };
    return tw::RunWithGoals(argc, argv, goals);
}
