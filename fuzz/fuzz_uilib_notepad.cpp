// Fuzz target of the notepad with the text of a file of the search path
// (any bytes, any line ends) and a fuzzed font and window size: after the
// file opens, keys (Ctrl-S too), typed characters, resizes and draws are applied in
// turn. After every step the caret is checked against the text and the
// page against the caret, and the text read back opens as the same lines.
#include <string>

#include "fuzz_uilib.h"
#include "objects/event_queue.h"
#include "public/keycodes.h"
#include "uilib/notepad.h"
#include "uilib/window_manager.h"

namespace {

std::string g_file;
bool g_ctrl;  // Ctrl held: 's' saves, characters are no text

int ReadFile(const char *, void **buffer) {
    char *copy = new char[g_file.size() + 1];
    g_file.copy(copy, g_file.size());
    copy[g_file.size()] = 0;
    *buffer = copy;
    return (int)g_file.size();
}
void FreeFile(void *buffer) { delete[] static_cast<char *>(buffer); }

void CheckEdit(const UIMultiLineEdit *e) {
    FUZZ_CHECK(e->numLines() >= 1);
    FUZZ_CHECK(e->getCaretLine() >= 0 && e->getCaretLine() < e->numLines());
    FUZZ_CHECK(e->getCaretColumn() >= 0 && e->getCaretColumn() <= (int)e->lineAt(e->getCaretLine()).size());
    FUZZ_CHECK(e->getTopLine() >= 0 && e->getTopLine() <= e->getCaretLine());
    for (int i = 0; i < e->numLines(); i++) FUZZ_CHECK(e->lineAt(i).find('\n') == std::string::npos);
}

void CheckRoundTrip(const UIMultiLineEdit *e) {
    const std::string text = e->getText();
    UIMultiLineEdit copy;
    copy.setText(text.data(), (int)text.size());
    FUZZ_CHECK(copy.numLines() == e->numLines());
    for (int i = 0; i < e->numLines(); i++) FUZZ_CHECK(copy.lineAt(i) == e->lineAt(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        twfuzz::InitEngine();
        Events_Init();
        return true;
    }();
    (void)ready;
    twfuzz::Input in{data, size};
    twfuzz::UIFuzzFontFrom(in);
    twfuzz::UIFuzzImports();
    uii.readFile = ReadFile;
    uii.freeFile = FreeFile;
    uii.writeTextFile = [](const char *, const char *, int) {};
    uii.isKeyDown = [](int key) { return key == K_CTRL && g_ctrl ? 1 : 0; };
    g_ctrl = false;
    UILib_Init();

    g_file.clear();
    for (int n = in.Short() % 2048; n > 0 && in.size; n--) g_file.push_back((char)in.Byte());

    try {
        UINotepad *pad = new UINotepad;
        if (pad->openFile("scripts/fuzz.shader")) {
            UINotepadEdit *e = pad->getEdit();
            CheckRoundTrip(e);
            static const int keys[] = {K_ENTER,   K_BACKSPACE, K_DEL,  K_LEFTARROW, K_RIGHTARROW, K_UPARROW,
                                       K_DOWNARROW, K_PGUP,    K_PGDN, K_HOME,      K_END,        's'};
            while (in.size && e) {
                const uint8_t op = in.Byte();
                if (op < 96) {
                    e->keyEvent(keys[op % 12], 0);
                } else if (op < 224) {
                    e->charEvent((signed char)in.Byte());
                } else if (op < 240) {
                    pad->setSize(UISize2D((float)(in.Short() % 900), (float)(in.Short() % 700)));
                } else if (op < 248) {
                    g_ctrl = !g_ctrl;
                } else {
                    uWinMan.drawScreen();
                }
                CheckEdit(e);
            }
            CheckRoundTrip(e);
        } else {
            delete pad;
        }
    } catch (const EngineError &) {
        Com_ResetErrorState();
    }
    UILib_Shutdown();
    Events_ClearQueue();
    return 0;
}
