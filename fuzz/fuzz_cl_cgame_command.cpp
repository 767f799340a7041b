// One reliable server command from hostile text, run the way the module
// runs it: "cs" rebuilds the gamestate (every offset must stay inside the
// text block, every string terminated), "disconnect" ends the connection,
// anything else is left tokenised; other outcomes are drop errors.
//
// Input: the command's text.
#include <cstdlib>
#include <cstring>

#include "client/cl_cgame.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    twfuzz::SilencePrints();
    cls.state = CA_ACTIVE;
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    cl.gameState.dataCount = 1;
    clc.serverCommandSequence = 1;
    size_t n = size < CL_MAX_COMMAND_CHARS - 1 ? size : CL_MAX_COMMAND_CHARS - 1;
    char *slot = clc.serverCommands[1];
    memcpy(slot, data, n);
    slot[n] = 0;
    // Each new key of the system info becomes a cvar, so thousands of
    // inputs would fill the cvar table; that reader is left out here.
    Cmd_TokenizeString(slot);
    if (!strcmp(Cmd_Argv(0), "cs") && atoi(Cmd_Argv(1)) == CS_SYSTEMINFO_INDEX) {
        Com_EndRedirect();
        return 0;
    }
    try {
        CL_GetServerCommand(1);
        const gameState_t &gs = cl.gameState;
        FUZZ_CHECK(gs.dataCount >= 1 && gs.dataCount <= CL_MAX_GAMESTATE_CHARS);
        for (int i = 0; i < CL_MAX_CONFIGSTRINGS; i++) {
            int ofs = gs.stringOffsets[i];
            FUZZ_CHECK(ofs >= 0 && ofs < gs.dataCount);
            FUZZ_CHECK(memchr(gs.stringData + ofs, 0, (size_t)(gs.dataCount - ofs)) != nullptr);
        }
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    Com_EndRedirect();
    return 0;
}
