// Fuzz target of the shader scripts: the input is cut at zero bytes into
// up to eight script files, which are joined and indexed as at start-up;
// every name is then registered with the 2D, grid and vertex lightmap
// indexes, which parses each body through the whole keyword set. No file
// is found (images included), "$whiteimage" stands for a loaded image,
// and no GL call is made. The only error a body may raise is the drop for
// a fifth texture modification; finished shaders must keep their stages,
// bundles, deforms and sort order within their records.
#include <cstddef>
#include <cstdint>

#include "fuzz_shaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = StartShaders();
    (void)started;
    if (size > (1 << 16)) return 0;
    SetShaderScripts(data, size);
    R_SetupShaders();
    R_ForEachShaderName(RegisterName);
    for (int i = 1; i < R_NumShaders(); i++)
        FUZZ_CHECK(R_SortedShader(i - 1)->sort <= R_SortedShader(i)->sort);
    return 0;
}
