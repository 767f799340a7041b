// A download block the client never asked for, from hostile bytes: read
// whole or refused with the drop error, never past the message, and at most
// one "stopdl" queued for it.
//
// Input: the message after the operation byte.
#include <vector>

#include "client/cl_local.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    twfuzz::SilencePrints();
    cls.state = CA_CONNECTED;
    clc.reliableSequence = clc.reliableAcknowledge = 0;

    std::vector<byte> buf(data, data + size);
    if (buf.empty()) buf.push_back(0);
    msg_t m;
    MSG_Init(&m, buf.data(), buf.size());
    m.cursize = size;
    MSG_BeginReading(&m);
    try {
        CL_ParseDownload(&m);
        FUZZ_CHECK(clc.reliableSequence <= 1);
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    Com_EndRedirect();
    return 0;
}
