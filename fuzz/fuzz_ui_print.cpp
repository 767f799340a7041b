// Printed messages as a server could send them, routed by UI_PrintConsole
// to the consoles and the HUD boxes, over each set of present widgets,
// with the clock stepping the boxes' decay and one frame drawn after each
// message.
//
// Input: one byte of present widgets (bit 0 game console, 1 chat console,
// 2 game box, 3 chat box, 4 mini console, 5 "ui_gmboxspam"), one byte of
// clock step (x 50 ms per message), then the messages, separated by NUL
// bytes; each may start with a kind byte 1 to 4 or a 7.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_consoles.h"
#include "client/ui/ui_local.h"
#include "core/files.h"
#include "fuzz_support.h"
#include "fuzz_ui.h"
#include "objects/event_queue.h"

namespace {

refexport_t CountingTable() {
    refexport_t t = twfuzz::QuietUIRenderer();
    t.DrawString = [](const void *, const char *text, float, float, int maxLength, qboolean) {
        // Read what the box claims to draw, so a bad length shows.
        volatile size_t n = strnlen(text, maxLength < 0 ? SIZE_MAX : (size_t)maxLength);
        (void)n;
    };
    return t;
}

bool Start() {
    twfuzz::StartUIEngine();
    twfuzz::StartUIFiles(twfuzz::MakeUIBase("/tmp/fuzz_ui_print_XXXXXX"));
    fontheader_t &font = twfuzz::uiLayerFont;
    for (int i = 0; i < 256; i++) font.indirection[i] = 0;
    font.locations[0].w = 7.0f / 256.0f;
    font.height = 16;
    re = CountingTable();
    cls.glconfig.vidWidth = 640;
    cls.glconfig.vidHeight = 480;
    cls.state = CA_DISCONNECTED;
    return true;
}

template <class T>
void Drop(SafePtr<T> &p, bool keep) {
    if (!keep && p) delete p.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = Start();
    (void)ready;
    if (size < 2) return 0;
    twfuzz::SilencePrints();
    const int present = data[0], step = data[1] * 50;
    // Each input starts the clock again: carried over, a thousand messages
    // of the longest step each would pass INT_MAX within a few thousand inputs.
    cls.realtime = 0;
    Cvar_Set("ui_console", "1");
    Cvar_Set("ui_minicon", "1");
    Cvar_Set("ui_gmbox", "1");
    Cvar_Set("ui_gmboxspam", present & 32 ? "1" : "0");
    try {
        CL_InitializeUI();
        Cmd_ExecuteString("ui_checkrestart");
        Drop(uiConsoles.game, present & 1);
        Drop(uiConsoles.chat, present & 2);
        Drop(uiConsoles.gmBox, present & 4);
        Drop(uiConsoles.dmBox, present & 8);
        Drop(uiConsoles.mini, present & 16);
        std::string message;
        for (size_t i = 2; i <= size; i++) {
            if (i < size && data[i]) {
                message += (char)data[i];
                continue;
            }
            UI_PrintConsole(message.c_str());
            message.clear();
            cls.realtime += step;
            Events_ProcessPending();
            UI_Update();
        }
        cls.realtime += 20000;
        Events_ProcessPending();
        UI_Update();
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    CL_ShutdownUI();
    Events_ClearQueue();
    return 0;
}
