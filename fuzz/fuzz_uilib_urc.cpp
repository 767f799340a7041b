// Fuzz target of the menu-file reader: the input is served as a menu file
// that ends by including itself, read into widgets of every library class,
// then the menus are made from the containers, each is shown, the screen
// is drawn, a click goes over it and the timed events run. Every file read
// must be freed again, the include depth stays bounded and the tree stays
// whole.
#include <string>

#include "client/client.h"
#include "fuzz_uilib.h"
#include "objects/event.h"
#include "objects/event_queue.h"
#include "uilib/layout.h"
#include "uilib/menu.h"
#include "uilib/window_manager.h"

namespace {

std::string fileText;
int openFiles;
int reads;
cvar_t fuzzCvar;
char fuzzCvarString[] = "1";
char fuzzLatched[] = "0";

void CheckTree(UIWidget *w, int depth) {
    FUZZ_CHECK(depth < 64);
    for (int i = 1; i <= w->numChildren(); i++) {
        FUZZ_CHECK(w->childAt(i)->getParent() == w);
        CheckTree(w->childAt(i), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
        static bool ready = [] {
        twfuzz::InitEngine();
        Events_Init();
        twfuzz::SilencePrints();
        return true;
    }();
    (void)ready;
    static fontheader_t font;
    twfuzz::uiFuzzFont = &font;
    font.height = 12;
    for (int i = 0; i < 256; i++) font.indirection[i] = i < 128 ? 0 : -1;
    font.locations[0].w = 8 / 256.0f;
    twfuzz::UIFuzzImports();
    uii.readFile = [](const char *name, void **buffer) -> int {
        reads++;
        *buffer = nullptr;
        if (std::string(name) != "ui/fuzz.urc") return -1;
        char *copy = new char[fileText.size() + 1];
        fileText.copy(copy, fileText.size());
        copy[fileText.size()] = 0;
        *buffer = copy;
        openFiles++;
        return (int)fileText.size();
    };
    uii.freeFile = [](void *buffer) {
        openFiles--;
        delete[] (char *)buffer;
    };
    uii.registerSound = [](const char *, int) { return 1; };
    uii.addAlias = [](const char *, const char *, const char *) { return 1; };
    uii.resourceTypeAlias = [](const char *) -> const char * { return nullptr; };
    uii.resetCvar = [](const char *) {};
    // Every cvar exists, with a value waiting for a restart.
    fuzzCvar.string = fuzzCvarString;
    fuzzCvar.latchedString = fuzzLatched;
    fuzzCvar.flags = 0x20;
    fuzzCvar.integer = 1;
    uii.findCvar = [](const char *) -> cvar_t * { return &fuzzCvar; };
    uii.cvarString = [](const char *, const char *) -> const char * { return fuzzCvarString; };
    UILib_Init();

    fileText.assign((const char *)data, size);
    fileText += "\ninclude ui/fuzz.urc\n";
    openFiles = 0;
    reads = 0;
    UILayout::forgetRefusals();  // each input read as new
    try {
        {
            UILayout layout{str("ui/fuzz.urc")};
            FUZZ_CHECK(openFiles == 0);
            FUZZ_CHECK(reads <= UI_MAX_INCLUDED_FILES + 1);
            CheckTree(&uWinMan, 0);

            uWinMan.createMenus();
            int t = 0;
            for (int i = 0; i < menuManager.numMenus(); i++) {
                menuManager.showMenu(menuManager.menuAt(i)->getName());
                uid.time = cls.realtime = (t += 100);
                Events_ProcessPending();
                uWinMan.drawScreen();
            }
            menuManager.checkRestartCvars();
            const int clicks[][3] = {{320, 240, 0}, {320, 240, 1}, {321, 241, 1}, {321, 241, 0}};
            for (auto &c : clicks) {
                uid.mouseX = c[0], uid.mouseY = c[1], uid.mouseButtons = c[2];
                uid.time = cls.realtime = (t += 16);
                Events_ProcessPending();
                uWinMan.updateMouse();
            }
            uWinMan.keyEvent(13, 0);
            menuManager.popMenu(true);
            uid.time = cls.realtime = (t += 100000);
            Events_ProcessPending();
            uWinMan.drawScreen();
            CheckTree(&uWinMan, 0);
            menuManager.deleteAllMenus();
        }
    } catch (const EngineError &) {
        menuManager.deleteAllMenus();
    }
    menuManager.ProcessEvent(EV_MenuManager_Unlock);
    Events_ClearQueue();
    UILib_Shutdown();
    uid.time = cls.realtime = 0;
    uid.mouseButtons = 0;
    Com_ResetErrorState();
    return 0;
}
