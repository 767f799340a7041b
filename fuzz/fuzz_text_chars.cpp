// Fuzz target of the text-input conversion: any bytes as the UTF-8 text of
// an SDL text event. Every character out is a nonzero byte, never more of
// them than bytes in, and plain ASCII comes out as it went in.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "win32/client/win_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    size_t len = strlen(text.data());
    std::vector<byte> out(len + 1, 0xAA);
    int n = WIN_DecodeText(text.data(), out.data(), (int)len);
    FUZZ_CHECK(n >= 0 && (size_t)n <= len);
    FUZZ_CHECK(out[len] == 0xAA);
    bool ascii = true;
    for (size_t i = 0; i < len; i++) ascii = ascii && (unsigned char)text[i] < 0x80;
    for (int i = 0; i < n; i++) FUZZ_CHECK(out[i] != 0);
    if (ascii) FUZZ_CHECK((size_t)n == len && memcmp(out.data(), text.data(), len) == 0);
    return 0;
}
