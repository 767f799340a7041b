// Fuzz target of rview's scene scripts: any text either reads into a scene
// or is refused with the line named; a scene read holds only finite
// numbers, polygons of 3 to 64 corners and sprites, beams and cameras.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ref_harness.h"

static bool Finite(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text((const char *)data, size);
    RH_Scene scene;
    std::string error;
    if (!RH_ParseScene(text.c_str(), &scene, &error)) {
        if (error.compare(0, 5, "line ") != 0) abort();
        return 0;
    }
    if (!Finite(scene.camera, 3)) abort();
    for (const RH_Poly &p : scene.polys) {
        if (p.verts.size() < 3 || p.verts.size() > 64) abort();
        for (const polyVert_t &v : p.verts)
            if (!Finite(v.xyz, 3) || !Finite(v.st, 2)) abort();
    }
    for (const RH_Entity &e : scene.entities) {
        if (e.ent.reType < RT_SPRITE || e.ent.reType > RT_PORTALSURFACE) abort();
        if (!Finite(e.ent.origin, 3) || !Finite(e.ent.oldorigin, 3) || !std::isfinite(e.ent.radius)) abort();
    }
    return 0;
}
