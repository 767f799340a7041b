// The browser's answers from hostile bytes, with its requests pending: a
// master list asked of 127.0.0.1:27950, ping slots and status slots waiting
// on two servers, and a MOTD challenge out to the update server. Packets
// go through the client's connectionless dispatch ("getserversResponse",
// "infoResponse", "statusResponse", "motd" and the rest); the lists, the
// slots and their texts must stay within their bounds.
//
// Input: packets, each a sender byte (0 master, 1 and 2 the servers, 3 the
// update server, others a stranger), a 16-bit length and its bytes (the
// 0xFFFFFFFF mark is put in front).
#include <cstring>
#include <vector>

#include "client/cl_browser.h"
#include "core/strutil.h"
#include "fuzz_files.h"
#include "fuzz_support.h"

static netadr_t Address(int lastByte, int port) {
    netadr_t a = {};
    a.type = NA_IP;
    a.ip[0] = 127;
    a.ip[3] = (byte)lastByte;
    a.port = BigShort((uint16_t)port);
    return a;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (twfuzz::ScratchGameDir(), twfuzz::SilencePrints(), true);
    (void)ready;
    static std::vector<byte> buf(MAX_MSGLEN);
    const netadr_t senders[] = {Address(1, PORT_MASTER), Address(1, 27960), Address(2, 27960),
                                Address(3, PORT_UPDATE), Address(9, 1234)};

    memset(&clb, 0, sizeof(clb));
    memset(&clc, 0, sizeof(clc));
    cls.state = CA_DISCONNECTED;
    cls.realtime = 5000;
    twfuzz::Input in{data, size};
    clb.masterNum = in.Byte() & 1;
    clb.numglobalservers = clb.masterNum ? 0 : -1;
    clb.nummplayerservers = clb.masterNum ? -1 : 0;
    clb.masterAddress = senders[0];
    clb.masterPending = qtrue;
    for (int i = 0; i < 2; i++) {
        clb.pings[i].adr = senders[1 + i];
        clb.pings[i].start = 4900;
        clb.statuses[i].address = senders[1 + i];
        clb.statuses[i].pending = qtrue;
        clb.statuses[i].print = i == 0;
    }
    clb.updateServer = senders[3];
    strcpy(clb.updateChallenge, "1234");

    for (int n = 0; in.size && n < 32; n++) {
        const netadr_t from = senders[in.Byte() % 5];
        size_t len = in.Short() % (MAX_MSGLEN - 4);
        if (len > in.size) len = in.size;
        memset(buf.data(), 0xff, 4);
        memcpy(buf.data() + 4, in.data, len);
        in.data += len;
        in.size -= len;
        msg_t m;
        MSG_Init(&m, buf.data(), buf.size());
        m.cursize = len + 4;
        try {
            CL_ConnectionlessPacket(from, &m);
        } catch (const EngineError &) {
            Com_ResetErrorState();
        }
        FUZZ_CHECK(clb.numglobalservers >= -1 && clb.numglobalservers <= MAX_GLOBAL_SERVERS);
        FUZZ_CHECK(clb.nummplayerservers >= -1 && clb.nummplayerservers <= MAX_OTHER_SERVERS);
        FUZZ_CHECK(clb.numGlobalServerAddresses >= 0 && clb.numGlobalServerAddresses <= MAX_GLOBAL_SERVERS);
        FUZZ_CHECK(clb.numlocalservers >= 0 && clb.numlocalservers <= MAX_OTHER_SERVERS);
        for (const serverStatus_t &s : clb.statuses) FUZZ_CHECK(strlen(s.string) < sizeof(s.string));
        FUZZ_CHECK(strlen(clb.updateInfoString) < sizeof(clb.updateInfoString));
    }
    return 0;
}
