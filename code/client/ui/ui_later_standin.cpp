// The parts of the client UI layer not built yet: the consoles, the game
// and chat message boxes. Each does the least the layer's start-up, frame
// and commands need: no console or box exists.
#include "client/cl_local.h"
#include "client/ui/ui_local.h"
#include "core/common.h"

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

