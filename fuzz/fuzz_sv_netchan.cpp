// A client's packets as the server's side of its channel takes them: the
// channel's header and reassembly, then the header values the client names
// its keys with and the unscrambling. Whatever the acknowledge says, only
// the command ring is read, and the message's read position and size stay
// within its buffer.
//
// Input: the challenge's low byte, the server's reliable sequence (one
// byte), then packets, each a 16-bit length and its bytes.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "net/netchan.h"
#include "server/sv_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine() && (Netchan_Init(0), twfuzz::SilencePrints(), true);
    (void)ready;
    static std::unique_ptr<client_t> cl = std::make_unique<client_t>();
    static std::vector<byte> buf(MAX_MSGLEN);

    twfuzz::Input in{data, size};
    memset(cl.get(), 0, sizeof(client_t));
    cl->challenge = in.Byte();
    cl->reliableSequence = in.Byte();
    for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) cl->reliableCommands[i][0] = (char)(i ? 'a' + i % 26 : 0);
    netadr_t adr = {};
    adr.type = NA_LOOPBACK;
    Netchan_Setup(NS_SERVER, &cl->netchan, adr, 1);
    SV_Netchan_ClearQueue(cl.get());

    for (int n = 0; in.size && n < 256; n++) {
        size_t len = in.Short() % (MAX_PACKETLEN + 64);
        if (len > in.size) len = in.size;
        memcpy(buf.data(), in.data, len);
        msg_t m;
        MSG_Init(&m, buf.data(), buf.size());
        m.cursize = len;
        if (SV_Netchan_Process(cl.get(), &m)) {
            FUZZ_CHECK(m.cursize <= m.maxsize);
            FUZZ_CHECK(m.readcount >= 0 && (size_t)m.readcount <= m.cursize);
            // Unscrambling twice gives back the bytes as they came.
            std::vector<byte> plain(buf.begin(), buf.begin() + (long)m.cursize);
            SV_Netchan_Decode(cl.get(), &m);
            SV_Netchan_Decode(cl.get(), &m);
            FUZZ_CHECK(memcmp(plain.data(), m.data, m.cursize) == 0);
        }
        in.data += len;
        in.size -= len;
    }
    return 0;
}
