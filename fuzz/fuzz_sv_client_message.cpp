// Arbitrary messages from a connected client of a spawned server, through
// SV_ExecuteClientMessage: acknowledges, reliable commands, moves. Nothing a
// client says may read or write outside the server's tables or take the
// server down; a drop is a fine answer.
//
// Input: a flags byte (bit 0 an old server id, bits 1-3 the slot's state),
// the message acknowledge and the reliable acknowledge as signed bytes,
// then the message's bytes, each written as one coded byte of the stream.
#include <cstring>

#include "fuzz_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::SpawnServer();
    (void)ready;
    static byte buffer[MAX_MSGLEN];

    twfuzz::Input in{data, size};
    const int flags = in.Byte();
    const int messageAck = (int8_t)in.Byte();
    const int reliableAck = (int8_t)in.Byte();

    twfuzz::FreeAllSlots();
    client_t *cl = &svs.clients[1];
    netadr_t adr = {};
    adr.type = NA_LOOPBACK;
    Netchan_Setup(NS_SERVER, &cl->netchan, adr, 7);
    SV_Netchan_ClearQueue(cl);
    cl->netchan.outgoingSequence = 20;
    cl->gentity = SV_GameEntityForNum(1);
    Q_strncpyz(cl->userinfo, "\\name\\fuzz", sizeof(cl->userinfo));
    SV_ApplyUserinfo(cl);
    static const int states[] = {CS_CONNECTED, CS_PRIMED, CS_ACTIVE, CS_ACTIVE};
    cl->state = states[(flags >> 1) & 3];
    cl->gamestateSequence = (flags & 16) ? -1 : 10;
    for (int i = 0; i < 5; i++) SV_AddServerCommand(cl, "print \"queued\"");

    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_Bitstream(&msg);
    MSG_WriteLong(&msg, (flags & 1) ? sv.serverId ^ 0x55 : sv.serverId);
    MSG_WriteLong(&msg, messageAck);
    MSG_WriteLong(&msg, reliableAck);
    while (in.size && msg.cursize + 8 < sizeof(buffer)) MSG_WriteBits(&msg, in.Byte(), 8);
    MSG_BeginReading(&msg);
    SV_ExecuteClientMessage(cl, &msg);

    FUZZ_CHECK(cl->reliableAcknowledge >= 0 && cl->reliableAcknowledge <= cl->reliableSequence);
    FUZZ_CHECK(cl->netchan_queue_length <= SV_NETCHAN_MAX_QUEUE);
    FUZZ_CHECK(cl->state != CS_FREE);
    return 0;
}
