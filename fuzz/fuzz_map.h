// Shared body of the map fuzz targets: the core services started once with
// printing silenced, any bytes loaded as a map, the target's queries run on
// whatever loaded, and everything the load made freed again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/collision.h"
#include "core/common.h"
#include "core/zone.h"
#include "fuzz_support.h"

namespace twfuzz {

inline void DropPrints(char *) {}

// `setup` runs once, after the core services start; `exercise` after every
// load that succeeded. A refused map ends in a drop error, nothing else.
inline int LoadMapAndExercise(const uint8_t *data, size_t size, void (*setup)(void), void (*exercise)(void)) {
    static char printBuffer[4096];
    static bool started = [&] {
        InitEngine();
        Com_BeginRedirect(printBuffer, sizeof(printBuffer), DropPrints);
        if (setup) setup();
        return true;
    }();
    (void)started;
    try {
        int checksum;
        CM_LoadMapFromBuffer("maps/fuzz.bsp", data, (int)size, qfalse, &checksum);
        exercise();
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    CM_ClearMap();
    Z_ClearStatic();
    return 0;
}

}  // namespace twfuzz
