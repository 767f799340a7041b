// The null client of the dedicated server: the client, key-binding and UI
// entry points the common layer calls, doing nothing, since a dedicated
// server has no client, input or menus.
#include "client/client.h"
#include "client/ui/ui.h"

clientStatic_t cls;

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
qboolean CL_GameCommand(void) { return qfalse; }
void CL_ForwardCommandToServer(const char *) {}
void CL_ClearButtons(void) {}

void Key_Init(void) {}
void Key_WriteBindings(fileHandle_t) {}
const char *Key_KeynumToString(int) { return ""; }

void UI_PrintConsole(const char *) {}
qboolean UI_StartupDone(void) { return qtrue; }
void UI_LoadResource(const char *) {}
void UI_RefreshLoadingScreen(void) {}
