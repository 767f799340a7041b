// Fuzz target of the PCX loader over a file in memory.
#include "fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    twfuzz::DecodeOne(R_DecodePCX, data, size);
    return 0;
}
