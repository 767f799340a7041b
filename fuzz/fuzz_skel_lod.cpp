// Fuzz target of the lod file reader: a refused file leaves the record as
// it was; an accepted one has a curve whose segment values were derived.
#include <cmath>
#include <cstring>

#include "fuzz_skel_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static char printBuffer[4096];
    static bool started = [] {
        twfuzz::InitEngine();
        Com_BeginRedirect(printBuffer, sizeof(printBuffer), [](char *) {});
        return true;
    }();
    (void)started;
    if (size > 4096) return 0;
    twfuzz::MemFiles().clear();
    twfuzz::MemFiles()["models/fuzz.lod"] = std::string(reinterpret_cast<const char *>(data), size);
    lodControl_t lod, before;
    for (int i = 0; i < SKEL_LOD_FLOATS; i++) lod.values[i] = before.values[i] = -7.0f;
    const bool read = TIKI_ReadLODFile("models/fuzz.lod", &lod);
    FUZZ_CHECK(!read || size >= SKEL_LOD_FILE_SIZE);
    if (!read) {
        FUZZ_CHECK(!memcmp(&lod, &before, sizeof(lod)));
    } else {
        FUZZ_CHECK(!memcmp(lod.values, data, 12 * sizeof(float)));
        FUZZ_CHECK(lod.values[0] != lod.values[1]);
    }
    return 0;
}
