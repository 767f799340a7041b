// Skeletal models as the rest of the TIKI code sees them. The model loader
// owns the full layout; the setup replay reads only the surface count.
#pragma once

#include "core/types.h"

typedef struct skelModelHeader_s {
    int32_t numSurfaces;
} skelModelHeader_t;
