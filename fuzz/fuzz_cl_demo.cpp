// Whole demo files through playback: "demo" opens the file and reads its
// records into the parser until the level would load, then every further
// record is read as the game clock would. Drop errors are the expected end
// of a bad file; no length may reach a read outside the message buffer.
//
// Input: the demo file.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "core/cmd.h"
#include "fuzz_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string &game = twfuzz::ScratchGameDir();
    static bool ready = (mkdir((game + "/demos").c_str(), 0755), twfuzz::SilencePrints(), true);
    (void)ready;
    twfuzz::WriteScratchFile(game + "/demos/fuzz.dm_8", std::string((const char *)data, size));

    memset(&clc, 0, sizeof(clc));
    CL_ClearState();
    cls.state = CA_DISCONNECTED;
    try {
        Cmd_TokenizeString("demo fuzz");
        CL_PlayDemo_f();
        // What the game clock reads, one record a frame, until the end.
        for (int n = 0; n < 256 && clc.demofile; n++) {
            int before = FS_FTell(clc.demofile);
            CL_ReadDemoMessage();
            if (FS_FTell(clc.demofile) == before) break;
        }
    } catch (const EngineError &) {
        Com_ResetErrorState();
    }
    FUZZ_CHECK(cl.gameState.dataCount >= 0 && cl.gameState.dataCount <= CL_MAX_GAMESTATE_CHARS);
    FUZZ_CHECK(cl.snap.numEntities >= 0 && cl.snap.numEntities <= 1024);
    if (clc.demofile) FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
    return 0;
}
