// Download blocks from hostile bytes, with no download requested and in the
// middle of one: read whole or refused with the drop error, never past the
// message; unasked blocks queue at most one "stopdl", asked ones count no
// more bytes than the message can hold, and the file's name stays the one
// asked for.
//
// Input: a mode byte (bit 0: a download of two files is under way), then
// the blocks of one message, each after its operation byte.
#include <cstring>
#include <vector>

#include "client/cl_local.h"
#include "fuzz_files.h"
#include "fuzz_support.h"
#include "net/netchan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (twfuzz::ScratchGameDir(), Netchan_Init(7), CL_InitInput(), twfuzz::SilencePrints(), true);
    (void)ready;
    twfuzz::Input in{data, size};
    bool requested = in.Byte() & 1;

    memset(&clc, 0, sizeof(clc));
    cls.state = CA_CONNECTED;
    netadr_t server = {};
    server.type = NA_LOOPBACK;
    Netchan_Setup(NS_CLIENT, &clc.netchan, server, 7);
    if (requested) {
        strcpy(clc.downloadList, "@fuzz/b.pk3@fuzz/b.pk3");
        CL_BeginDownload("fuzz/a.pk3", "fuzz/a.pk3");
    }
    clc.reliableAcknowledge = clc.reliableSequence;

    std::vector<byte> buf(in.data, in.data + in.size);
    if (buf.empty()) buf.push_back(0);
    msg_t m;
    MSG_Init(&m, buf.data(), buf.size());
    m.cursize = in.size;
    MSG_BeginReading(&m);
    try {
        for (int n = 0; n < 64 && m.readcount < (int32_t)m.cursize; n++) {
            int before = clc.reliableSequence;
            CL_ParseDownload(&m);
            if (!requested) FUZZ_CHECK(clc.reliableSequence <= before + 1);
            // a coded byte takes at least one bit of the message
            FUZZ_CHECK(clc.downloadCount >= 0 && clc.downloadCount <= 8 * (int)m.cursize);
            if (clc.downloadName[0])
                FUZZ_CHECK(!strcmp(clc.downloadName, "fuzz/a.pk3") || !strcmp(clc.downloadName, "fuzz/b.pk3"));
            // the server takes every acknowledgement
            clc.reliableAcknowledge = clc.reliableSequence;
        }
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    if (clc.download) FS_FCloseFile(clc.download);
    clc.download = 0;
    return 0;
}
