// The adaptive decompressor of connection packets on hostile bytes, in a
// buffer of exactly the room it is given; what it decodes must code and
// decode back to itself.
//
// Input: an offset byte, a room byte, then the received packet.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "net/huffman.h"
#include "net/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    twfuzz::Input in{data, size};
    int offset = in.Byte() % 16;
    size_t extra = (size_t)in.Byte() * 16;
    size_t received = in.size;

    std::vector<byte> buf(received + extra + 1);
    memcpy(buf.data(), in.data, received);
    msg_t m;
    MSG_Init(&m, buf.data(), buf.size());
    m.cursize = received;
    Huff_Decompress(&m, offset);
    FUZZ_CHECK(m.cursize <= m.maxsize);
    if ((size_t)offset >= received) {
        FUZZ_CHECK(m.cursize == received);
        return 0;
    }

    // Round trip of what was decoded.
    size_t decoded = m.cursize - (size_t)offset;
    if (decoded == 0) return 0;
    static byte again[MAX_MSGLEN * 2];
    memcpy(again, buf.data() + offset, decoded);
    msg_t r;
    MSG_Init(&r, again, sizeof(again));
    r.cursize = decoded;
    Huff_Compress(&r, 0);
    FUZZ_CHECK(!r.overflowed);
    Huff_Decompress(&r, 0);
    FUZZ_CHECK(r.cursize == decoded);
    FUZZ_CHECK(memcmp(again, buf.data() + offset, decoded) == 0);
    return 0;
}
