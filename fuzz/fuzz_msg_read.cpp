// Reads a message of every primitive type from hostile bytes, in raw and
// bit-stream modes, out of a buffer of exactly the message's size.
//
// Input: a mode byte, an operation count, the operations, then the message.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "net/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    twfuzz::Input in{data, size};
    uint8_t mode = in.Byte();
    // Gives 1 to 64 operations. The loop below also stops when the input runs out, which leaves
    // the message empty.
    int count = in.Byte() % 64 + 1;
    std::vector<uint8_t> ops;
    for (int i = 0; i < count && in.size; i++) ops.push_back(in.Byte());

    // The heap copy holds just the message bytes, so a memory checker can see a read past its end.
    // An empty message still gets one byte of storage, while cursize stays 0.
    std::vector<byte> buf(in.data, in.data + in.size);
    if (buf.empty()) buf.push_back(0);
    msg_t m;
    MSG_Init(&m, buf.data(), buf.size());
    // With mode bit 1 set, only half of the buffer counts as message: 9 bytes give a cursize of 4
    // and a maxsize of 9.
    m.cursize = (mode & 2) ? in.size / 2 : in.size;
    bool raw = mode & 1;
    if (raw) MSG_BeginReadingOOB(&m);
    else MSG_BeginReading(&m);

    static const int rawBits[] = {8, 16, 32, -8, -16, -32};
    for (uint8_t op : ops) {
        int c;
        switch (op % 18) {
        case 0: {
            int bits;
            if (raw) {
                bits = rawBits[(op >> 5) % 6];
            } else {
                // Widths run from 1 to 32, and a negative one asks for a signed value. For op
                // 0x90, 18 + 1 gives 19, and the top bit makes it -19.
                bits = (op >> 3) % 32 + 1;
                if ((op & 0x80) && bits < 32) bits = -bits;
            }
            int64_t v = MSG_ReadBits(&m, bits);
            int n = bits < 0 ? -bits : bits;
            // Width 8 must give 0 to 255, width -20 must give -524288 to 524287. A 32-bit read has
            // no narrower range to check.
            if (n < 32) {
                // raw 16-bit reads are signed whatever the count's sign
                if (bits > 0 && !(raw && n == 16)) FUZZ_CHECK(v >= 0 && v < (1ll << n));
                else FUZZ_CHECK(v >= -(1ll << (n - 1)) && v < (1ll << (n - 1)));
            }
            break;
        }
        case 1:
            c = MSG_ReadChar(&m);
            FUZZ_CHECK(c >= -128 && c <= 127);
            break;
        case 2:
            c = MSG_ReadByte(&m);
            FUZZ_CHECK(c >= -1 && c <= 255);
            break;
        case 3:
            c = MSG_ReadShort(&m);
            FUZZ_CHECK(c >= -32768 && c <= 32767);
            break;
        case 4: MSG_ReadLong(&m); break;
        case 5: MSG_ReadFloat(&m); break;
        case 6:
        case 7:
        case 8: {
            const char *s = op % 18 == 6 ? MSG_ReadString(&m) : op % 18 == 7 ? MSG_ReadBigString(&m) : MSG_ReadStringLine(&m);
            size_t len = strlen(s);
            // The strict bound leaves room for the terminator.
            FUZZ_CHECK(len < (op % 18 == 7 ? (size_t)MSG_MAX_BIG_STRING : (size_t)MSG_MAX_STRING));
            // As a signed char, a byte of 0x80 or more is negative and fails here too.
            for (size_t i = 0; i < len; i++) FUZZ_CHECK(s[i] != '%' && (signed char)s[i] > 0);
            break;
        }
        case 9: if (!raw) MSG_ReadCoord(&m); break;
        case 10: {
            vec3_t dir;
            MSG_ReadDir(&m, dir);
            break;
        }
        case 11: MSG_ReadAngle8(&m); break;
        case 12: MSG_ReadAngle16(&m); break;
        case 13: if (!raw) MSG_ReadDelta(&m, 5, (op >> 3) % 32 + 1); break;
        case 14: if (!raw) MSG_ReadDeltaFloat(&m, 1.0f); break;
        case 15: if (!raw) MSG_ReadDeltaKey(&m, 0x5A5A5A5A, 3, (op >> 3) % 32 + 1); break;
        case 16: {
            byte out[64];
            MSG_ReadData(&m, out, (op >> 3) % 32 + 1);
            break;
        }
        // The local flag must follow the message's mode, since later operations choose their
        // widths and skips by it.
        case 17: MSG_Bitstream(&m); raw = false; break;
        }
    }
    return 0;
}
