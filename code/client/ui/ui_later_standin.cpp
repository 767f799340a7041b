// The parts of the client UI layer not built yet: the consoles, the game
// and chat message boxes, the loading screen, the HUD step and the
// scoreboard. Each does the least the layer's start-up, frame and commands
// need: no console or box exists, no loading screen is ever up, and the HUD
// menus stay as the menu files and commands leave them. Labels of menu
// files are plain labels until the layer's own label class is built.
#include "client/cl_local.h"
#include "client/ui/ui_local.h"
#include "core/common.h"
#include "objects/event_queue.h"
#include "server/server.h"
#include "uilib/label.h"

#define UI_SEAM_NOTICE()                         \
    do {                                         \
        static bool said;                        \
        if (!said) COM_STUB_FUNCTION_NOTICE();   \
        said = true;                             \
    } while (0)

/* ------------------------------------------------------- loading screen */

bool UI_LoadingScreenUp(void) { return false; }
const char *UI_LoadingMenuName(void) { return ""; }
void UI_FinishLoadingScreen(void) { UI_SEAM_NOTICE(); }

// No loading screen is drawn, but the timed events still run as it would
// run them.
void UI_BeginLoad(const char *) {
    UI_SEAM_NOTICE();
    Events_ProcessPending();
}

// With no continue button on any loading screen, a loaded level always
// resumes.
void UI_EndLoad(void) {
    SV_ServerLoaded();
    SV_Unpause();
}

/* ------------------------------------------------- HUD step, scoreboard */

void UI_HudStep(void) {}
void UI_DestroyScoreboard(void) {}
void UI_RebuildScoreboard(void) {}
void UI_Hud_f(void) { UI_SEAM_NOTICE(); }
void UI_StatisticsDown_f(void) { UI_SEAM_NOTICE(); }
void UI_StatisticsUp_f(void) { UI_SEAM_NOTICE(); }

/* ------------------------------------------------------ the layer's label */

class UIZeltLabel : public UILabel {
    OBJECT_CLASS(UIZeltLabel)
};

DEFINE_OBJECT_CLASS(UILabel, UIZeltLabel, nullptr) {{nullptr, nullptr}};
