// Config text through the command buffer: the input is written as a script
// in a scratch game folder and run with "exec", as start-up runs its
// scripts, for a few frames so waits run out; it meets the tokenizer, the
// cvar commands, aliases, "vstr" and "exec" (of itself too). It must end:
// a script or a variable that runs itself stops at the nesting bound.
//
// The same text is also tokenized directly, with and without quotes.
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "fuzz_files.h"

static void CheckTokens(void) {
    FUZZ_CHECK(Cmd_Argc() >= 0 && Cmd_Argc() <= MAX_STRING_TOKENS);
    size_t total = 0;
    for (int i = 0; i < Cmd_Argc(); i++) total += strlen(Cmd_Argv(i)) + 1;
    FUZZ_CHECK(total <= 8192 + MAX_STRING_TOKENS);
    FUZZ_CHECK(strlen(Cmd_Args()) < 2048);
    FUZZ_CHECK(strlen(Cmd_Cmd()) < 8192);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string game = twfuzz::ScratchGameDir();
    std::string text((const char *)data, size);
    twfuzz::WriteScratchFile(game + "/fuzz.cfg", text);

    std::string line(text.c_str());  // up to the first zero byte, as a C string
    Cmd_TokenizeString(line.c_str());
    CheckTokens();
    Cmd_TokenizeStringIgnoreQuotes(line.c_str());
    CheckTokens();

    try {
        Cbuf_AddText("exec fuzz.cfg\n");
        for (int frame = 0; frame < 8; frame++) Cbuf_Execute(100);
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    Cbuf_Init();  // what long waits still hold is dropped
    twfuzz::ForgetInputCvars();
    return 0;
}
