// Fuzz target of the current skeletal model loader (skd files, with their
// LOD curve and collapse sort), seeded with generated models.
#include "fuzz_skel_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return twfuzz::FuzzSkelModel(data, size, "models/fuzz.skd");
}
