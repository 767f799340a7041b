// Fuzz target of the BMP loader over a file in memory.
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    twfuzz::DecodeOne(R_DecodeBMP, data, size);
    return 0;
}
