// Whole server messages, already unscrambled, as the parser takes them: at
// CA_CONNECTED (gamestates, commands) and at CA_ACTIVE with a filled
// snapshot ring, so deltas from any of the last 32 messages are read. Drop
// errors are the expected end of a bad message.
//
// Input: a byte choosing the state (bit 0) and the message sequence's low
// bits, then the message.
#include <cstring>
#include <vector>

#include "client/cl_local.h"
#include "fuzz_files.h"
#include "fuzz_support.h"
#include "net/delta.h"

// Snapshots 1..32 of 40 entities each, every one valid, over baselines.
static void FillRing(void) {
    for (int i = 0; i < MAX_GENTITIES; i++) {
        MSG_GetNullEntityState(&cl.entityBaselines[i]);
        cl.entityBaselines[i].number = i;
    }
    for (int s = 1; s <= CL_PACKET_BACKUP; s++) {
        clSnapshot_t *snap = &cl.snapshots[s & CL_PACKET_MASK];
        snap->valid = qtrue;
        snap->messageNum = s;
        snap->serverTime = 1000 + 50 * s;
        snap->parseEntitiesNum = cl.parseEntitiesNum;
        for (int e = 0; e < 40; e++) {
            entityState *st = &cl.parseEntities[cl.parseEntitiesNum++ & (CL_MAX_PARSE_ENTITIES - 1)];
            MSG_GetNullEntityState(st);
            st->number = e * 7 + s % 7;
            st->netorigin[0] = (float)(e * 16);
        }
        snap->numEntities = 40;
        cl.snap = *snap;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (twfuzz::ScratchGameDir(), twfuzz::SilencePrints(), true);
    (void)ready;
    static std::vector<byte> buf(MAX_MSGLEN);
    if (!size) return 0;
    twfuzz::Input in{data, size};
    int choice = in.Byte();

    memset(&clc, 0, sizeof(clc));
    CL_ClearState();
    clc.reliableSequence = 70;
    clc.reliableAcknowledge = 60;
    if (choice & 1) {
        cls.state = CA_ACTIVE;
        FillRing();
        clc.serverMessageSequence = CL_PACKET_BACKUP + 1 + (choice >> 1);
    } else {
        cls.state = CA_CONNECTED;
        clc.serverMessageSequence = 1 + (choice >> 1);
    }

    size_t len = in.size < buf.size() ? in.size : buf.size();
    memcpy(buf.data(), in.data, len);
    msg_t m;
    MSG_Init(&m, buf.data(), buf.size());
    m.cursize = len;
    try {
        CL_ParseServerMessage(&m);
    } catch (const EngineError &) {
        Com_ResetErrorState();
    }
    FUZZ_CHECK(clc.reliableAcknowledge >= clc.reliableSequence - CL_MAX_RELIABLE_COMMANDS);
    FUZZ_CHECK(clc.reliableAcknowledge <= clc.reliableSequence);
    FUZZ_CHECK(cl.gameState.dataCount >= 0 && cl.gameState.dataCount <= CL_MAX_GAMESTATE_CHARS);
    FUZZ_CHECK(cl.snap.numEntities >= 0 && cl.snap.numEntities <= 1024);
    return 0;
}
