// The null client of the dedicated server: every client, key-binding, UI
// and input entry point the shared code calls (the faces client/client.h,
// client/ui/ui.h and win32/input.h), under its own name and
// signature, doing nothing (or answering "nothing here"). The dedicated
// server has no client, so packets always go to the server, an unknown
// console command is dropped silently and no loading progress is drawn.
#include "client/cl_entries.h"
#include "core/cvar.h"
#include "core/hud_elements.h"
#include "win32/input.h"

clientStatic_t cls;

/* --------------------------------------------------------------- client */

// The null versions below, as the dedicated program's client.
void CL_InstallEntries(void) { CL_SetEntries(); }

void CL_Init(void) {}
void CL_Frame(int) {}
void CL_SetFrameNumber(int) {}
void CL_Shutdown(void) {}
void CL_Disconnect(qboolean) {}
void CL_FlushMemory(void) {}
void CL_MapLoading(qboolean, const char *) {}
void CL_KeyEvent(int, qboolean, unsigned) {}
void CL_CharEvent(int) {}
void CL_MouseEvent(int, int, int) {}
void CL_JoystickEvent(int, int, int) {}
void CL_PacketEvent(netadr_t, msg_t *) {}
qboolean CL_GameCommand(void) { return qfalse; }
void CL_ForwardCommandToServer(const char *) {}
void CL_ClearButtons(void) {}
// The game module still places HUD elements; nobody draws them here.
void CL_ClearHudDrawState(void) { Com_ResetHudDrawElements(); }
void CL_HudDrawShaderChanged(int) {}
void CL_HudDrawFontChanged(int) {}
void CL_HudDrawRestored(void) {}
void SCR_DebugGraph(float, int) {}
void SCR_DrawScreenField(int) {}
void SCR_SetScreenReady(qboolean) {}

/* ---------------------------------------------------------- key bindings */

void Key_Init(void) {}
void Key_WriteBindings(fileHandle_t) {}
const char *Key_KeynumToString(int) { return nullptr; }
void Key_GetKeysForCommand(const char *, int *, int *) {}
int Key_GetCatcher(void) { return 0; }

/* -------------------------------------------------------------------- UI */

void UI_PrintConsole(const char *) {}
qboolean UI_StartupDone(void) { return qtrue; }
void UI_LoadResource(const char *) {}
void UI_RefreshLoadingScreen(void) {}
void UI_InstallLoadingHooks(void) {}

/* ----------------------------------------------------------------- input */

// Readers of in_mouse see a cvar that is all zero.
static cvar_t nullMouse;
cvar_t *in_mouse;

void IN_Init(void) { in_mouse = &nullMouse; }
void IN_Frame(void) {}
void IN_Shutdown(void) {}
void IN_Activate(qboolean) {}
void IN_MouseEvent(int) {}
