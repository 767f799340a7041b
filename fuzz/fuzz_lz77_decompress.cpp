// The LZO1X decoder on hostile streams, into a buffer of exactly the room
// it is given (the sanitizers see any write or read past it); whatever it
// decodes must compress and decode back to itself.
//
// Input: two room bytes (the output room, little-endian), then the stream.
#include <cstring>
#include <vector>

#include "core/compressor.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    twfuzz::Input in{data, size};
    size_t room = in.Short();
    std::vector<unsigned char> stream(in.data, in.data + in.size);
    std::vector<unsigned char> out(room);
    size_t len = room;
    int r = g_lz77.Decompress(stream.data(), stream.size(), out.data(), &len);
    FUZZ_CHECK(len <= room);
    FUZZ_CHECK(r <= LZ77_OK && r >= LZ77_LOOKBEHIND_OVERRUN);
    if (r != LZ77_OK || len == 0) return 0;

    std::vector<unsigned char> packed(len + len / 16 + 67);
    size_t packedLen = 0;
    g_lz77.Compress(out.data(), len, packed.data(), &packedLen);
    FUZZ_CHECK(packedLen <= packed.size());
    std::vector<unsigned char> back(len);
    size_t backLen = len;
    FUZZ_CHECK(g_lz77.Decompress(packed.data(), packedLen, back.data(), &backLen) == LZ77_OK);
    FUZZ_CHECK(backLen == len && memcmp(back.data(), out.data(), len) == 0);
    return 0;
}
