// Connectionless packets to a spawned server, every command: getstatus,
// getinfo, getchallenge, connect (its body Huffman-coded as a client codes
// it), rcon and whatever else arrives. Replies and refusals are fine;
// reading outside the packet or the tables is not.
//
// Input: a flags byte (bit 0 a remote sender instead of the loopback, bit 1
// code the body from byte 13 as a connect is coded), then the packet's text
// after the marker and the direction byte.
#include <cstring>

#include "fuzz_server.h"
#include "net/huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::SpawnServer() &&
                        // A password no input guesses, so commands are checked but never run.
                        (Cvar_Set("rconPassword", "Qw9-unguessable-by-any-fuzz-input-3xZ"), true);
    (void)ready;
    static byte buffer[MAX_MSGLEN];

    twfuzz::Input in{data, size};
    const int flags = in.Byte();
    if (in.size > MAX_PACKETLEN) return 0;

    twfuzz::FreeAllSlots();
    netadr_t from = {};
    from.type = (flags & 1) ? NA_IP : NA_LOOPBACK;
    from.ip[0] = 10;
    from.ip[3] = (byte)(flags >> 2);
    from.port = 27960;

    msg_t msg;
    MSG_InitOOB(&msg, buffer, sizeof(buffer));
    buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0xff;
    buffer[4] = 2;
    memcpy(buffer + 5, in.data, in.size);
    msg.cursize = 5 + in.size;
    if ((flags & 2) && msg.cursize > 13) {
        Huff_Compress(&msg, 13);
        if (msg.overflowed) return 0;
    }
    SV_PacketEvent(from, &msg);

    for (int i = 0; i < svs.numClients; i++)
        FUZZ_CHECK(svs.clients[i].state == CS_FREE || svs.clients[i].state == CS_CONNECTED ||
                   svs.clients[i].state == CS_ZOMBIE);
    return 0;
}
