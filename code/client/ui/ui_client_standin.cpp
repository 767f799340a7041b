// The client UI layer's calls from the client. No menus, loading screen or
// dialogs exist yet: the only state kept is whether a menu is up, so that
// the client's frame brings the main menu up once after a disconnect rather
// than every frame.
#include "client/ui/ui_client.h"
#include "client/client.h"
#include "core/common.h"
#include "objects/event_queue.h"
#include "server/server.h"

#define UI_SEAM_NOTICE()                                         \
    do {                                                         \
        static bool said;                                        \
        if (!said) COM_STUB_FUNCTION_NOTICE();                   \
        said = true;                                             \
    } while (0)

static struct {
    bool menuUp;
} uis;

/* ----------------------------------------------------------------- menus */

qboolean UI_MenuActive(void) { return uis.menuUp ? qtrue : qfalse; }

void UI_MenuEscape(const char *) {
    UI_SEAM_NOTICE();
    uis.menuUp = true;
}

void UI_ForceMenuOff(qboolean) { uis.menuUp = false; }

void UI_ClearState(void) {}

void UI_ResolutionChange(void) { UI_SEAM_NOTICE(); }

void UI_CreateDialog(const char *, const char *, const char *, const char *, int, int, const char *, const char *,
                     const char *) {
    UI_SEAM_NOTICE();
}

/* ----------------------------------------------------------- level load */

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

// Without menus nothing pauses the server.
void UI_Update(void) { SCR_DrawScreenField(cls.stereoFrame); }

/* ------------------------------------------------------ keys, consoles */

// No console or menu widget exists: keys and characters reach nothing.
void UI_ToggleConsole(void) { UI_SEAM_NOTICE(); }
void UI_ToggleDMConsole(int) { UI_SEAM_NOTICE(); }
qboolean UI_MenuUp(void) { return uis.menuUp ? qtrue : qfalse; }
void UI_DeactivateFloats(void) {}
void UI_KeyEvent(int, unsigned) { UI_SEAM_NOTICE(); }
qboolean UI_BindActive(void) { return qfalse; }
void UI_CharEvent(int) { UI_SEAM_NOTICE(); }
// The connection screen has nothing to show yet.
void UI_DrawConnect(void) {}

/* ----------------------------------------------------------- start, end */

// The main menu comes up when the UI starts.
void CL_InitializeUI(void) {
    UI_SEAM_NOTICE();
    uis.menuUp = true;
}

void CL_ShutdownUI(void) { uis.menuUp = false; }
