// Datagrams as the client takes them, at each connection state: the
// connectionless commands from the server and from strangers, and sequenced
// packets through the channel, its unscrambling and the parser. Drop errors
// are the expected end of a bad message; nothing may read or write outside
// a buffer, and the acknowledge and the snapshot stay within their bounds.
//
// Input: a state byte, the challenge's low byte, then packets, each a flag
// byte (bit 0: from a stranger), a 16-bit length and its bytes.
#include <cstring>
#include <vector>

#include "client/cl_local.h"
#include "fuzz_files.h"
#include "fuzz_support.h"
#include "net/netchan.h"

static netadr_t Address(int lastByte, int port) {
    netadr_t a = {};
    a.type = NA_IP;
    a.ip[0] = 127;
    a.ip[3] = (byte)lastByte;
    a.port = (uint16_t)port;
    return a;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (twfuzz::ScratchGameDir(), Netchan_Init(7), twfuzz::SilencePrints(), true);
    (void)ready;
    static const int states[] = {CA_DISCONNECTED, CA_CONNECTING, CA_CHALLENGING, CA_CONNECTED,
                                 CA_LOADING,      CA_PRIMED,     CA_ACTIVE};
    static std::vector<byte> buf(MAX_MSGLEN);

    twfuzz::Input in{data, size};
    memset(&clc, 0, sizeof(clc));
    CL_ClearState();
    cls.state = states[in.Byte() % (sizeof(states) / sizeof(states[0]))];
    clc.challenge = in.Byte();
    netadr_t server = Address(1, 0x6d2f);
    clc.serverAddress = server;
    if (cls.state >= CA_CONNECTED) Netchan_Setup(NS_CLIENT, &clc.netchan, server, 7);

    for (int n = 0; in.size && n < 64; n++) {
        bool stranger = in.Byte() & 1;
        size_t len = in.Short() % (MAX_PACKETLEN + 64);
        if (len > in.size) len = in.size;
        memcpy(buf.data(), in.data, len);
        in.data += len;
        in.size -= len;
        msg_t m;
        MSG_Init(&m, buf.data(), buf.size());
        m.cursize = len;
        try {
            CL_PacketEvent(stranger ? Address(2, 0x6d2f) : server, &m);
        } catch (const EngineError &) {
            Com_ResetErrorState();
            break;  // the client would disconnect here
        }
        FUZZ_CHECK(clc.reliableAcknowledge <= clc.reliableSequence);
        FUZZ_CHECK(cl.snap.numEntities >= 0 && cl.snap.numEntities <= 1024);
        FUZZ_CHECK(cl.snap.number_of_sounds >= 0 && cl.snap.number_of_sounds <= MAX_SNAPSHOT_SOUNDS);
        FUZZ_CHECK(strlen(clc.serverMessage) < sizeof(clc.serverMessage));
    }
    return 0;
}
