// Fuzz target of map loading with curved patches and terrain: any bytes as
// a map file, then box, capsule and point traces and position tests across
// the loaded world (where its patches and terrain lie), the debug display
// of the last patch hit and the renderer's square query. A refused map must
// end in a drop error; nothing may read outside the buffers.
#include <cstddef>
#include <cstdint>

#include "collision/clipmap.h"
#include "collision/patches.h"
#include "collision/terrain.h"
#include "core/common.h"
#include "core/cvar.h"
#include "fuzz_map.h"

static int polygons;
static void CountPolygon(int, int numPoints, float *points) {
    FUZZ_CHECK(numPoints >= 3 && numPoints <= 64);
    for (int i = 0; i < numPoints * 3; i++) (void)points[i];
    polygons++;
}

static void Exercise(void) {
    vec3_t mins, maxs;
    CM_ModelBounds(0, mins, maxs);
    for (int i = 0; i < 3; i++) {
        // Keep the probes in the world even when the bounds are wild.
        if (!(mins[i] > -20000)) mins[i] = -20000;
        if (!(maxs[i] < 20000)) maxs[i] = 20000;
        if (maxs[i] < mins[i]) maxs[i] = mins[i];
    }
    vec3_t probes[5];
    for (int k = 0; k < 5; k++)
        for (int i = 0; i < 3; i++) {
            const float t = (float)((k * 7 + i * 3) % 5) / 4;
            probes[k][i] = mins[i] + t * (maxs[i] - mins[i]);
        }
    static const vec3_t boxMins = {-15, -15, -24}, boxMaxs = {15, 15, 32};
    static const vec3_t capMins = {-16, -16, 0}, capMaxs = {16, 16, 72}, none = {0, 0, 0};
    trace_t tr;
    for (int k = 0; k < 5; k++) {
        const float *a = probes[k], *b = probes[(k + 2) % 5];
        vec3_t below = {a[0], a[1], mins[2]};
        CM_BoxTrace(&tr, a, below, boxMins, boxMaxs, 0, -1, 0);
        CM_BoxTrace(&tr, a, below, capMins, capMaxs, 0, -1, 1);
        CM_BoxTrace(&tr, a, b, none, none, 0, -1, 0);
        CM_BoxTrace(&tr, a, b, boxMins, boxMaxs, 0, -1, 0);
        CM_BoxTrace(&tr, tr.endpos, tr.endpos, boxMins, boxMaxs, 0, -1, 0);
        CM_BoxTrace(&tr, a, a, capMins, capMaxs, 0, -1, 1);
        CM_BoxSightTrace(a, b, none, none, 0, -1, 0);
    }
    CM_DrawDebugSurface(CountPolygon);
    for (int t = 0; t < cm.numTerrain && t < 4; t++) {
        for (int i = 0; i < 8; i++) {
            const int mode = CM_TerrainSquareType(t, i, 7 - i);
            FUZZ_CHECK(mode >= 0 && mode <= 6);
        }
        traceWork_t tw;
        CM_SetupTraceWork(&tw, probes[0], probes[1], none, none, -1);
        CM_SightTraceThroughTerrain(&tw, &cm.terrain[t].tc);
        CM_SightPointThroughTerrain();
    }
}

static void Setup(void) { Cvar_Get("r_debugSurface", "1", 0); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return twfuzz::LoadMapAndExercise(data, size, Setup, Exercise);
}
