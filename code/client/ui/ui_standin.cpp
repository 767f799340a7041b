// The client UI layer's hooks. No menus or loading screen exist yet: the
// start-up sequence is always finished and loading steps are not shown.
#include "client/ui/ui.h"

void UI_PrintConsole(const char *) {}
qboolean UI_StartupDone(void) { return qtrue; }
void UI_LoadResource(const char *) {}
void UI_RefreshLoadingScreen(void) {}
