// The client UI layer's face: every hook the common layer and the loaders
// call of it. The client program links the UI, the dedicated server the
// null versions.
#pragma once

#include "core/types.h"

void UI_PrintConsole(const char *msg);
qboolean UI_StartupDone(void);
void UI_LoadResource(const char *name);
void UI_RefreshLoadingScreen(void);
// Hands the two calls above to the common layer as its loading progress.
void UI_InstallLoadingHooks(void);
