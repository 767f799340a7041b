// Binding lines as configuration files carry them (downloaded archives can
// bring those): "bind", "altbind", "unbind" and the rest with any key name
// and text, run through the command buffer; then a few key presses and
// releases of the keys the input names, with alt bindings on.
//
// Every key's console name must read back as that key, bindings stay within
// their bound, and the written configuration must hold one well-quoted
// "bind" line per binding, so nothing in a binding can run as a command of
// its own at the next start.
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "fuzz_files.h"
#include "public/keycodes.h"

static void CheckNames(void) {
    for (int key = 0; key <= K_LAST_KEY; key++) {
        FUZZ_CHECK(Key_StringToKeynum(Key_KeynumToConsoleString(key)) == key);
        FUZZ_CHECK(strlen(Key_GetBinding(key)) <= 1023);
    }
}

// Each line of the file is "unbindall" or bind <name> "<text>", with no
// quote inside the text.
static void CheckWritten(const std::string &game) {
    fileHandle_t f = FS_FOpenFileWrite("fuzzkeys.cfg");
    FUZZ_CHECK(f != 0);
    Key_WriteBindings(f);
    FS_FCloseFile(f);
    FILE *in = fopen((game + "/fuzzkeys.cfg").c_str(), "rb");
    FUZZ_CHECK(in != nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0) text.append(buf, n);
    fclose(in);
    size_t at = 0, lines = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        FUZZ_CHECK(end != std::string::npos);
        std::string line = text.substr(at, end - at);
        if (lines++ == 0) {
            FUZZ_CHECK(line == "unbindall");
        } else {
            FUZZ_CHECK(line.compare(0, 5, "bind ") == 0);
            size_t open = line.find('"');
            FUZZ_CHECK(open != std::string::npos && line.back() == '"' && open + 1 < line.size());
            FUZZ_CHECK(line.find('"', open + 1) == line.size() - 1);
            FUZZ_CHECK(line.find('\r') == std::string::npos);
        }
        at = end + 1;
    }
    FUZZ_CHECK(lines >= 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string game = twfuzz::ScratchGameDir();
    static bool ready = (Key_Init(), Cvar_Get("cl_altbindings", "1", 0), true);
    (void)ready;
    cls.state = CA_ACTIVE;

    std::string text((const char *)data, size);
    twfuzz::WriteScratchFile(game + "/fuzzbind.cfg", text);
    try {
        Cbuf_AddText("exec fuzzbind.cfg\n");
        Cbuf_Execute(0);
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    Cbuf_Init();

    // The input's own bytes as keys: presses, then releases, with alt held.
    CL_KeyEvent(K_ALT, qtrue, 1);
    for (size_t i = 0; i < size && i < 16; i++) CL_KeyEvent(data[i], qtrue, (unsigned)i);
    for (size_t i = 0; i < size && i < 16; i++) CL_KeyEvent(data[i], qfalse, (unsigned)i);
    CL_KeyEvent(K_ALT, qfalse, 1);
    Key_ClearStates();
    FUZZ_CHECK(!Key_AnyDown());
    Cbuf_Init();  // what the keys queued is not run

    CheckNames();
    CheckWritten(game);
    for (int key = 0; key <= K_LAST_KEY; key++) {
        Key_SetBinding(key, "");
        Key_SetAltBinding(key, "");
        Key_SetCtrlBinding(key, "");
    }
    return 0;
}
