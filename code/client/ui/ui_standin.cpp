// The client UI layer's hook that belongs to the consoles, not built yet:
// printed text reaches no console.
#include "client/ui/ui.h"

void UI_PrintConsole(const char *) {}
