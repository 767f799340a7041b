// Fuzz target of the mark fragments: the input picks a convex polygon
// (a centre, a radius, sorted angles in a plane across the direction), a
// projection and the buffer limits, over a generated room with walls and
// a curved patch. Every returned point must lie on the plane of one of
// the candidate surfaces' triangles, and inside the buffers.
#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "fuzz_files.h"
#include "fuzz_served_map.h"
#include "fuzz_support.h"
#include "mapgen/drawing.h"
#include "ref_harness.h"
#include "renderer/marks.h"
#include "renderer/world.h"

static refexport_t *re;
static glconfig_t config;

static bool Start() {
    // the shader images are looked up in a real, empty game folder
    twfuzz::ScratchGameDir();
    re = RH_StartNullRenderer(&config);
    FUZZ_CHECK(re != nullptr);
    twfuzz::ServeMap("maps/marks.bsp");
    twfuzz::servedMap = mapgen::DrawnPatchRoom().Serialize();
    re->BeginRegistration(&config);
    RE_LoadWorldMap("maps/marks.bsp");
    FUZZ_CHECK(r_world != nullptr);
    return true;
}

static float Distance(const float *p, const float *a, const float *b, const float *c) {
    const float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]}, v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-6f) return 1e9f;
    return fabsf(((p[0] - b[0]) * n[0] + (p[1] - b[1]) * n[1] + (p[2] - b[2]) * n[2]) / len);
}

// On the plane of a face, or of one of a grid's triangles.
static bool OnCandidate(const float *p, const worldSurface_t *surf) {
    const float tolerance = 0.6f;
    if (*surf->data == SF_FACE) {
        const faceSurface_t *f = (const faceSurface_t *)surf->data;
        return fabsf(p[0] * f->plane.normal[0] + p[1] * f->plane.normal[1] + p[2] * f->plane.normal[2] -
                     f->plane.dist) <= tolerance;
    }
    const gridSurface_t *g = (const gridSurface_t *)surf->data;
    for (int r = 0; r + 1 < g->height; r++)
        for (int c = 0; c + 1 < g->width; c++) {
            const float *v00 = g->verts[r * g->width + c].xyz, *v01 = g->verts[r * g->width + c + 1].xyz;
            const float *v10 = g->verts[(r + 1) * g->width + c].xyz, *v11 = g->verts[(r + 1) * g->width + c + 1].xyz;
            if (Distance(p, v00, v10, v01) <= tolerance || Distance(p, v01, v10, v11) <= tolerance) return true;
        }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = Start();
    (void)started;
    twfuzz::Input in{data, size};
    const int numPoints = in.Byte() % 12;  // 0..2 must give nothing
    float centre[3], dir[3];
    for (float &c : centre) c = (float)(in.Byte() % 160) * 4 - 320;  // inside and a little outside the room
    for (float &d : dir) d = (float)((int)in.Byte() - 128);
    const float length = (float)(in.Byte() % 64) + 1;
    const float radius = (float)(in.Byte() % 48) + 1;
    const int maxPoints = in.Byte() % 200 + 1;
    const int maxFragments = in.Byte() % 24 + 1;
    float dlen = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (dlen < 1) return 0;
    for (float &d : dir) d /= dlen;
    // two axes across the direction
    float side[3] = {1, 0, 0};
    if (fabsf(dir[0]) > 0.9f) side[0] = 0, side[1] = 1;
    float up[3] = {dir[1] * side[2] - dir[2] * side[1], dir[2] * side[0] - dir[0] * side[2],
                   dir[0] * side[1] - dir[1] * side[0]};
    float ul = sqrtf(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (float &u : up) u /= ul;
    const float right[3] = {up[1] * dir[2] - up[2] * dir[1], up[2] * dir[0] - up[0] * dir[2],
                            up[0] * dir[1] - up[1] * dir[0]};
    std::vector<float> angles;
    for (int i = 0; i < numPoints; i++) angles.push_back((float)in.Byte() * (6.2831853f / 256));
    std::sort(angles.begin(), angles.end());
    std::vector<float> poly(3 * (size_t)std::max(numPoints, 1));
    for (int i = 0; i < numPoints; i++)
        for (int j = 0; j < 3; j++)
            poly[3 * i + j] = centre[j] + radius * (cosf(angles[i]) * right[j] + sinf(angles[i]) * up[j]);
    const vec3_t projection = {dir[0] * length, dir[1] * length, dir[2] * length};

    std::vector<float> out(3 * (size_t)maxPoints, 0);
    std::vector<markFragment_t> frags((size_t)maxFragments);
    const int n = R_MarkFragments(numPoints, (const vec3_t *)poly.data(), projection, maxPoints, out.data(),
                                  maxFragments, frags.data());
    if (numPoints < 3) FUZZ_CHECK(n == 0);
    FUZZ_CHECK(n >= 0 && n <= maxFragments);
    const int *candidates = nullptr;
    const int numCandidates = R_MarkCandidates(&candidates);
    int used = 0;
    for (int k = 0; k < n; k++) {
        FUZZ_CHECK(frags[k].firstPoint == used && frags[k].numPoints >= 1);
        used += frags[k].numPoints;
        FUZZ_CHECK(used <= maxPoints);
        for (int i = 0; i < frags[k].numPoints; i++) {
            const float *p = &out[3 * (frags[k].firstPoint + i)];
            bool on = false;
            for (int c = 0; c < numCandidates && !on; c++) on = OnCandidate(p, &r_world->surfaces[candidates[c]]);
            FUZZ_CHECK(on);
        }
    }
    return 0;
}
