// The parts of the client UI layer not built yet: the consoles, the game
// and chat message boxes, the HUD step and the scoreboard. Each does the
// least the layer's start-up, frame and commands need: no console or box
// exists, and the HUD menus stay as the menu files and commands leave them.
// Labels of menu files are plain labels until the layer's own label class
// is built.
#include "client/cl_local.h"
#include "client/ui/ui_local.h"
#include "core/common.h"
#include "uilib/label.h"

#define UI_SEAM_NOTICE()                         \
    do {                                         \
        static bool said;                        \
        if (!said) COM_STUB_FUNCTION_NOTICE();   \
        said = true;                             \
    } while (0)

/* ------------------------------------------------------------- consoles */

void UI_CreateConsoles(void) {}
void UI_DestroyConsoles(void) {}
void UI_ClearConsoles(void) { UI_SEAM_NOTICE(); }
void UI_OpenConsole(void) { UI_SEAM_NOTICE(); }
void UI_CloseConsole(void) {}
bool UI_ConsoleShown(void) { return false; }
void UI_ToggleConsole(void) { UI_SEAM_NOTICE(); }
void UI_ToggleDMConsole(int) { UI_SEAM_NOTICE(); }
void UI_CloseDMConsole(void) { UI_RefreshMenuFocus(); }
void UI_ToggleDevConsole(void) { UI_SEAM_NOTICE(); }
void UI_SaveConsolePosition(void) { UI_SEAM_NOTICE(); }
void UI_LoadConsolePosition(void) { UI_SEAM_NOTICE(); }
void UI_ResizeConsoles(void) {}
void UI_UpdateConsoleFlags(void) {}

/* -------------------------------------------------------- message boxes */

void UI_ClearMessageBoxes(void) {}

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
