// Shared body of the image loader fuzz targets: the renderer's import table
// over the core, prints dropped, and one decoder run over the input. A
// refused file ends in a drop error or no pixels; a decoded one must have a
// size and pixels that can all be read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/common.h"
#include "fuzz_support.h"
#include "ref_harness.h"
#include "renderer/render_local.h"

namespace twfuzz {

inline void DropPrints(char *) {}

inline bool InitRendererImports() {
    static char buffer[4096];
    InitEngine();
    RH_FillImports(&ri);
    Com_BeginRedirect(buffer, sizeof(buffer), DropPrints);
    return true;
}

typedef void (*imageDecoder_t)(const byte *, int, const char *, byte **, int *, int *);

inline void DecodeOne(imageDecoder_t decode, const uint8_t *data, size_t size) {
    static bool ready = InitRendererImports();
    (void)ready;
    Com_ResetErrorState();
    byte *pic = nullptr;
    int width = 0, height = 0;
    try {
        decode(data, (int)size, "fuzz", &pic, &width, &height);
    } catch (const EngineError &) {
        FUZZ_CHECK(pic == nullptr);
        return;
    }
    if (!pic) return;
    FUZZ_CHECK(width > 0 && height > 0);
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)width * height * 4; i++) sum += pic[i];
    (void)sum;
    ri.Free(pic);
}

}  // namespace twfuzz
