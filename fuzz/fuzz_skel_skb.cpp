// Fuzz target of the older skeletal model loader (skb files), seeded with
// generated models.
#include "fuzz_skel_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return twfuzz::FuzzSkelModel(data, size, "models/fuzz.skb");
}
