// Fuzz target of the map loader: any bytes as a map file, then a few
// queries and traces on whatever loaded. A refused map must end in a drop
// error; nothing may read outside the buffers.
#include <cstddef>
#include <cstdint>

#include "collision/collision.h"
#include "fuzz_map.h"

static void Exercise(void) {
    static const vec3_t points[] = {{0, 0, 0}, {64, 32, 16}, {-300, 200, 90}, {1e6f, -1e6f, 5}};
    static const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32}, none = {0, 0, 0};
    trace_t tr;
    for (int i = 0; i < 4; i++) {
        const float *a = points[i], *b = points[(i + 1) & 3];
        CM_BoxTrace(&tr, a, b, mins, maxs, 0, -1, i & 1);
        CM_BoxTrace(&tr, a, b, none, none, 0, -1, 0);
        CM_BoxTrace(&tr, a, a, mins, maxs, 0, -1, 0);
        CM_BoxSightTrace(a, b, none, none, 0, -1, 0);
        const int leaf = CM_PointLeafnum(a);
        CM_LeafInPVS(leaf, CM_PointLeafnum(b));
        CM_ClusterPVS(CM_LeafCluster(leaf));
        byte areabits[MAX_MAP_AREA_BYTES] = {};
        CM_WriteAreaBits(areabits, CM_LeafArea(leaf));
        CM_PointContents(a, 0);
        int list[64], last;
        CM_BoxLeafnums(a, b, list, 64, &last);
    }
    for (int m = 1; m < CM_NumInlineModels() && m < 4; m++)
        CM_BoxTrace(&tr, points[0], points[1], mins, maxs, m, -1, 0);
    CM_MapTime();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return twfuzz::LoadMapAndExercise(data, size, nullptr, Exercise);
}
