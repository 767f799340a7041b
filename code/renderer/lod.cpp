// Level of detail. The curve record is the mesh's own (the TIKI loader
// computes its segment constants), so this file evaluates it, and the
// development tool edits it live through the lod_ cvars and saves it.
#include <cmath>
#include <cstring>
#include <string>

#include "core/mathlib.h"
#include "core/strutil.h"
#include "renderer/lod.h"
#include "renderer/views.h"
#include "tiki/skel_model.h"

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

/* ---------------------------------------------------------------- tool */

static void SetFloat(const char *name, float value) { ri.Cvar_Set(name, va("%f", value)); }

static float Value(const char *name) { return ri.Cvar_Get(name, "0", 0)->value; }

// The mesh file's name with its "skd" made "lod"; a name without one gets
// ".lod" in place of its extension.
static std::string LodFileName(const skelModelHeader_t *mesh) {
    const std::string name(mesh->name);
    const size_t skd = name.find("skd");
    if (skd != std::string::npos) return name.substr(0, skd) + "lod" + name.substr(skd + 3);
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".lod";
}

int R_LodTool(skelModelHeader_s *mesh, float metric) {
    if (!mesh || !mesh->pLOD) return 0;
    float *lod = mesh->pLOD->values;
    float base = 0;
    for (int i = 0; i < SKEL_LOD_INDICES && !base; i++)
        if (mesh->lodIndex[i] > 0) base = (float)mesh->lodIndex[i];

    if (ri.Cvar_Get("lod_save", "0", 0)->integer == 1) {
        ri.Cvar_Set("lod_save", "0");
        SaveLODFile(LodFileName(mesh).c_str(), mesh->pLOD);
    }
    cvar_t *meshCvar = ri.Cvar_Get("lod_mesh", "0", 0);
    if (meshCvar->modified) {
        meshCvar->modified = qfalse;
        SetFloat("lod_minLOD", lod[0]);
        SetFloat("lod_maxLOD", lod[1]);
        SetFloat("lod_LOD_slider", 0.5f);
        for (int i = 0; i < 5; i++) SetFloat(va("lod_curve_%d_slider", i), base ? lod[3 + 2 * i] / base : 0);
    }
    for (int i = 0; i < 5; i++) SetFloat(va("lod_curve_%d_val", i), base * Value(va("lod_curve_%d_slider", i)));

    lod[0] = Value("lod_minLOD");
    lod[1] = Value("lod_maxLOD");
    for (int i = 0; i < 5; i++) lod[3 + 2 * i] = Value(va("lod_curve_%d_val", i));
    TIKI_CalcLodConsts(mesh->pLOD);
    return R_CalcLod(lod, metric, qfalse);
}
