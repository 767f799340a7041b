// Fuzz target of the static shader list, scripts/static_shaders.txt: the
// input up to its first zero byte is the list, the rest the shader scripts
// (cut at zero bytes, as in fuzz_shader). Setting up the shaders reads the
// list and registers every name in it, defined or not, long or short,
// until the shader table is full; every shader that ends up in the table
// must pass the checks of a finished shader, after a drop error too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_shaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (StartShaders(), twfuzz::ServeMap("scripts/static_shaders.txt"), true);
    (void)started;
    if (size > (1 << 16)) return 0;
    const uint8_t *end = (const uint8_t *)memchr(data, 0, size);
    const size_t listLength = end ? (size_t)(end - data) : size;
    twfuzz::servedMap.assign((const char *)data, listLength);
    const size_t scripts = end ? listLength + 1 : size;
    SetShaderScripts(data + scripts, size - scripts);
    // A broken listed shader (too many tcMods, say) is a drop error, as in
    // play; what the table holds by then must still be whole.
    try {
        R_SetupShaders();
    } catch (const EngineError &) {
        Com_ResetErrorState();
    }
    FUZZ_CHECK(R_NumShaders() > 0 && R_NumShaders() <= MAX_SHADERS);
    for (int i = 0; i < R_NumShaders(); i++) {
        CheckShader(R_SortedShader(i));
        if (i) FUZZ_CHECK(R_SortedShader(i - 1)->sort <= R_SortedShader(i)->sort);
    }
    return 0;
}
