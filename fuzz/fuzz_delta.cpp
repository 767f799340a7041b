// The delta readers on hostile bytes, in the order a snapshot and a client
// message carry them: a player state, a run of entities against their
// baselines, a sound list, then user commands and eye information. Every
// read ends in a state or a drop error; nothing may read or write outside
// the records or the message buffer.
//
// Input: a selector byte (bases, cl_shownet level), then the message.
#include <cstring>
#include <vector>

#include "core/common.h"
#include "fuzz_support.h"
#include "net/delta.h"


static entityState baselines[MAX_GENTITIES];
static entityState entities[MAX_GENTITIES];

static void ReadAll(msg_t *m, uint8_t selector) {
    static playerState psBase;
    playerState ps;
    MSG_ReadDeltaPlayerstate(m, (selector & 1) ? &psBase : nullptr, &ps);

    for (int k = 0; k < MAX_GENTITIES && (size_t)m->readcount <= m->cursize; k++) {
        int n = MSG_ReadEntityNum(m);
        FUZZ_CHECK(n >= 0 && n < MAX_GENTITIES);
        if (n == ENTITYNUM_NONE) break;
        const entityState *from = (selector & 2) ? &baselines[n] : nullptr;
        MSG_ReadDeltaEntity(m, from, &entities[n], n);
        FUZZ_CHECK(entities[n].number == n || entities[n].number == ENTITYNUM_NONE);
    }

    static snapshotSound_t sounds[MAX_SNAPSHOT_SOUNDS];
    int count = 0;
    MSG_ReadSounds(m, sounds, &count);
    FUZZ_CHECK(count >= 0 && count <= MAX_SNAPSHOT_SOUNDS);

    usercmd_t cmd = {}, next;
    for (int i = 0; i < 32 && (size_t)m->readcount <= m->cursize; i++) {
        MSG_ReadDeltaUsercmdKey(m, 0x2F3E4D5C, &cmd, &next);
        cmd = next;
    }
    usereyes_t eyes = {}, eyesNext;
    MSG_ReadDeltaEyeInfo(m, &eyes, &eyesNext);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        twfuzz::InitEngine();
        Cvar_Get("cl_shownet", "0", CVAR_TEMP);
        twfuzz::SilencePrints();
        for (int i = 0; i < MAX_GENTITIES; i++) {
            MSG_GetNullEntityState(&baselines[i]);
            baselines[i].number = i;
            baselines[i].bone_tag[i % NUM_BONE_CONTROLLERS] = i % 7;
        }
        return true;
    }();
    (void)ready;

    twfuzz::Input in{data, size};
    uint8_t selector = in.Byte();
    static const char *levels[] = {"0", "2", "-1", "-2", "4", "0", "0", "0"};
    Cvar_Set("cl_shownet", levels[(selector >> 2) & 7]);

    // A buffer of exactly the message, plus the two bytes of room every
    // bit-stream buffer has.
    std::vector<byte> buf(in.data, in.data + in.size);
    size_t length = buf.size();
    buf.resize(length + 2);
    msg_t m;
    MSG_Init(&m, buf.data(), length);
    m.cursize = length;
    MSG_BeginReading(&m);
    try {
        ReadAll(&m, selector);
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    return 0;
}
