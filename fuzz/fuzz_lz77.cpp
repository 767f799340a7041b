// The LZ77 (LZO1X) decoder on hostile streams, into a buffer of exactly the
// room the input asks for: it never writes past that room or reads past the
// stream, reports what it wrote within the room, and what it decodes
// without error codes back to itself.
//
// Input: two bytes of room (in units of 16 bytes), then the stream.
#include <cstring>
#include <memory>
#include <vector>

#include "core/compressor.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    twfuzz::Input in{data, size};
    size_t room = (size_t)(in.Short() % 4096) * 16;
    // Exactly the room, and the stream exactly its length, so any step past
    // either is an access outside a block.
    std::unique_ptr<unsigned char[]> out(new unsigned char[room ? room : 1]);
    std::unique_ptr<unsigned char[]> stream(new unsigned char[in.size ? in.size : 1]);
    if (in.size) memcpy(stream.get(), in.data, in.size);
    size_t outLen = room;
    int result = g_lz77.Decompress(stream.get(), in.size, out.get(), &outLen);
    FUZZ_CHECK(outLen <= room);
    FUZZ_CHECK(result == LZ77_OK || result == LZ77_INPUT_NOT_CONSUMED || result == LZ77_INPUT_OVERRUN ||
               result == LZ77_OUTPUT_OVERRUN || result == LZ77_LOOKBEHIND_OVERRUN);
    if (result != LZ77_OK || !outLen) return 0;

    std::vector<unsigned char> packed(outLen + outLen / 16 + 67);
    size_t packedLen = packed.size();
    FUZZ_CHECK(g_lz77.Compress(out.get(), outLen, packed.data(), &packedLen) == 0);
    FUZZ_CHECK(packedLen <= packed.size());
    std::vector<unsigned char> again(outLen);
    size_t againLen = again.size();
    FUZZ_CHECK(g_lz77.Decompress(packed.data(), packedLen, again.data(), &againLen) == LZ77_OK);
    FUZZ_CHECK(againLen == outLen && memcmp(again.data(), out.get(), outLen) == 0);
    return 0;
}
