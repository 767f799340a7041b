// The client UI layer's hooks that belong to the consoles and the loading
// screen, not built yet: printed text reaches no console and loading steps
// are not shown.
#include "client/ui/ui.h"

void UI_LoadResource(const char *) {}
void UI_RefreshLoadingScreen(void) {}
