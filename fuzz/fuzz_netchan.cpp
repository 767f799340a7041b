// The channel's receive path: a run of hostile packets (fragments among
// them) fed to a client-side and a server-side channel, through receive
// buffers of exactly their room.
//
// Input: a room selector, then packets, each a 16-bit length and its bytes.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "net/netchan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine() && (Netchan_Init(0), true);
    (void)ready;
    static const size_t rooms[] = {MAX_MSGLEN, MAX_MSGLEN + 4, MAX_PACKETLEN, 1404, 64};
    twfuzz::Input in{data, size};
    size_t room = rooms[in.Byte() % 5];

    static netchan_t chans[2];
    netadr_t adr = {};
    adr.type = NA_LOOPBACK;
    Netchan_Setup(NS_CLIENT, &chans[0], adr, 1);
    Netchan_Setup(NS_SERVER, &chans[1], adr, 1);

    std::vector<byte> buf(room);
    for (int n = 0; in.size && n < 256; n++) {
        size_t len = in.Short() % (MAX_PACKETLEN + 64);
        if (len > in.size) len = in.size;
        if (len > room) len = room;
        for (netchan_t &chan : chans) {
            memcpy(buf.data(), in.data, len);
            msg_t m;
            MSG_Init(&m, buf.data(), buf.size());
            m.cursize = len;
            int before = chan.incomingSequence;
            if (Netchan_Process(&chan, &m)) {
                FUZZ_CHECK(m.cursize <= m.maxsize);
                FUZZ_CHECK(chan.incomingSequence > before);
            } else {
                FUZZ_CHECK(chan.incomingSequence == before);
            }
            FUZZ_CHECK(chan.fragmentLength >= 0 && chan.fragmentLength <= MAX_MSGLEN);
        }
        in.data += len;
        in.size -= len;
    }
    return 0;
}
