// Fuzz target of the fence-mask readers: the first byte picks the reader
// (".fcm" cache, ".ftx" pixels or TGA image), the rest is the file. A mask
// that comes out is then asked about texels at awkward texture
// coordinates. Refused files must end in a message or a drop error;
// nothing may read or write outside the buffers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "collision/fence_masks.h"
#include "core/common.h"
#include "fuzz_support.h"


// Asks the mask about a point trace crossing a fence side at several
// fractions under side equations with ordinary, huge and non-finite terms.
static void Probe(fenceMask_t *mask) {
    FUZZ_CHECK(mask->width > 0 && mask->height > 0 && mask->bits);
    cshader_t shader = {};
    shader.fenceMask = mask;
    cplane_t plane = {};
    plane.normal[0] = -1;
    static const float terms[][4] = {
        {0, 1.0f / 64, 0, 0}, {0, -1.0f / 64, 0, 0.5f}, {1e30f, 0, 0, 0},
        {0, 0, 0, NAN},       {0, 0, 0, INFINITY},     {0, 0.99999994f / 64, 0, 0},
    };
    cSideEquation_t eq;
    cBrushSide_t side = {};
    side.plane = &plane;
    side.shaderNum = 0;
    side.sideEquation = &eq;
    cBrush_t brush = {};
    traceWork_t tw;
    const vec3_t start = {-100, -70, 3}, end = {100, 130, 200}, none = {0, 0, 0};
    CM_SetupTraceWork(&tw, start, end, none, none, -1);

    cshader_t *saved = cm.shaders;
    cm.shaders = &shader;
    for (const auto &s : terms) {
        for (const auto &t : terms) {
            memcpy(eq.sEq, s, sizeof(eq.sEq));
            memcpy(eq.tEq, t, sizeof(eq.tEq));
            for (float f : {0.0f, 0.3f, 0.5f, 1.0f}) CM_FenceMaskBlocks(&tw, &brush, &side, f);
        }
    }
    cm.shaders = saved;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        twfuzz::InitEngine();
        twfuzz::SilencePrints();
        return true;
    }();
    (void)started;
    if (size < 1 || size > (1 << 20)) return 0;
    const int kind = data[0] % 3;
    const byte *file = data + 1;
    const int length = (int)size - 1;
    byte *pixels = nullptr;
    try {
        fenceMask_t *mask = nullptr;
        int width = 0, height = 0;
        if (kind == 0) {
            mask = CM_FenceMaskFromFCM("textures/fuzz.tga", "textures/fuzz.fcm", file, length);
        } else if (kind == 1 ? CM_ParseFTX("textures/fuzz.ftx", file, length, &pixels, &width, &height)
                             : CM_ParseTGA("textures/fuzz.tga", file, length, &pixels, &width, &height)) {
            FUZZ_CHECK(pixels && width > 0 && height > 0);
            mask = CM_FenceMaskFromPixels("textures/fuzz.tga", pixels, width, height);
        }
        if (mask) Probe(mask);
    } catch (const EngineError &) {
    }
    if (pixels) Z_TempFree(pixels);
    Com_ResetErrorState();
    Z_ClearStatic();
    return 0;
}
