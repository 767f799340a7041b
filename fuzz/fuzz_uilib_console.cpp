// Fuzz target of the consoles with text from servers: a console and a chat
// console with a fuzzed size and font (height 0 and width 0 included) get
// arbitrary bytes, resizes, scrolls, draws and chat lines typed key by key
// and submitted. After every step each line's rows are checked against its
// text, the row total against the scroll bar, and the top item against the
// last page.
#include <vector>

#include "fuzz_uilib.h"
#include "objects/event_queue.h"
#include "public/keycodes.h"
#include "uilib/console.h"
#include "uilib/window_manager.h"

namespace {

void CheckConsole(UIConsole *c) {
    FUZZ_CHECK(c->numLines() >= 0 && c->numLines() <= UI_CONSOLE_LINES);
    int total = 0;
    for (int i = 0; i < c->numLines(); i++) {
        const UIConsoleLine &l = c->lineAt(i);
        int length = (int)l.text.length();
        FUZZ_CHECK(l.rows >= 0 && l.rows <= UI_CONSOLE_MAX_ROWS);
        FUZZ_CHECK((l.rows == 0) == (length == 0));
        for (int r = 0; r < l.rows; r++) {
            FUZZ_CHECK(l.starts[r] >= 0 && l.starts[r] < length);
            bool last = r == l.rows - 1;
            FUZZ_CHECK(last ? l.lengths[r] == -1 : l.lengths[r] >= 1);
            if (!last) FUZZ_CHECK(l.starts[r + 1] == l.starts[r] + l.lengths[r]);
        }
        total += l.rows;
    }
    UIVertScroll &s = c->getScrollBar();
    FUZZ_CHECK(s.getNumItems() == total);
    FUZZ_CHECK(s.getPageHeight() >= 1);
    int last = total - s.getPageHeight();
    FUZZ_CHECK(s.getTopItem() >= 0 && s.getTopItem() <= (last > 0 ? last : 0));
    FUZZ_CHECK(c->getCursor() >= 0 && c->getCursor() <= (int)c->getInput().length());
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
    UILib_Init();

    try {
        UIConsole *console = new UIConsole;
        UIDMConsole *chat = new UIDMConsole;
        console->initFrame(nullptr, 0, 0, (float)(in.Short() % 900), (float)(in.Short() % 700), 0, "verdana-12");
        chat->initFrame(nullptr, 10, 10, (float)(in.Short() % 900), (float)(in.Short() % 700), 0, "verdana-12");
        int time = 0;
        while (in.size) {
            uint8_t op = in.Byte() % 7;
            switch (op) {
            case 0:
            case 1: {  // text from a server, with any bytes
                std::vector<char> text;
                for (int n = in.Byte(); n > 0 && in.size; n--) text.push_back((char)in.Byte());
                text.push_back(0);
                console->addText(text.data(), nullptr);
                chat->addText(text.data(), nullptr);
                break;
            }
            case 2:
                console->setSize(UISize2D((float)(in.Short() % 900) - 50, (float)(in.Short() % 700) - 20));
                chat->setSize(UISize2D((float)(in.Short() % 900), (float)(in.Short() % 700)));
                break;
            case 3:
                console->getScrollBar().scrollTo((int16_t)in.Short());
                break;
            case 4: {  // chat typed key by key
                static const int keys[] = {K_BACKSPACE, K_LEFTARROW, K_RIGHTARROW, K_DEL, K_ENTER, K_KP_ENTER};
                uint8_t b = in.Byte();
                if (b & 0x80)
                    chat->keyEvent(keys[b % 6], (unsigned)time);
                else
                    chat->charEvent(b);
                chat->setChatMode(in.Byte() & 1 ? 100 : 200);
                chat->setQuickMessageMode(0);
                break;
            }
            case 5:
                console->charEvent(in.Byte());
                console->keyEvent(K_ENTER, (unsigned)time);
                break;
            default:
                time += 100;
                uid.time = time;
                uWinMan.drawScreen();
                break;
            }
            CheckConsole(console);
            CheckConsole(chat);
        }
    } catch (const EngineError &) {
        Com_ResetErrorState();
    }
    UILib_Shutdown();
    Events_ClearQueue();
    return 0;
}
