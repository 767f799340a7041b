// Fuzz target of the TGA loader over a file in memory.
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    twfuzz::DecodeOne(R_DecodeTGA, data, size);
    return 0;
}
