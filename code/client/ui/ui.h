// The client UI layer's hooks that the common layer and the loaders call.
#pragma once

#include "core/types.h"

void UI_PrintConsole(const char *msg);
qboolean UI_StartupDone(void);
void UI_LoadResource(const char *name);
void UI_RefreshLoadingScreen(void);
