// Level of detail. The curve record is the mesh's own (the TIKI loader
// computes its segment constants), so this file only evaluates it.
#include <cmath>

#include "core/mathlib.h"
#include "renderer/lod.h"
#include "renderer/views.h"

/* -------------------------------------------------------------- metric */

float R_LodMetric(const vec3_t origin, float radius) {
    const viewParms_t *v = R_CurrentView();
    vec3_t d;
    VectorSubtract(origin, v->ori.origin, d);
    const float dist = std::fmax(VectorLength(d), LOD_MIN_DISTANCE);
    return std::fabs(radius) * (100.0f / v->fovX) / dist;
}

/* --------------------------------------------------------------- curve */

int R_CalcLod(const float lod[LOD_RECORD_FLOATS], float metric, qboolean viewModel) {
    const float a = lod[0], b = lod[1];
    float m;
    if (viewModel)
        m = (a - b) * r_lodviewmodelcap->value + b;
    else
        m = std::fmin((a - b) * r_lodcap->value + b, (metric - b) * r_lodscale->value + b);
    if (m >= a || !r_uselod->integer) return (int)lod[3];
    if (m <= b) return (int)lod[11];
    // segments start at decreasing metrics; the lowest start not below m
    int s = 3;
    while (s > 0 && m > lod[14 + 3 * s]) s--;
    return (int)(m * lod[13 + 3 * s] + lod[12 + 3 * s]);
}
