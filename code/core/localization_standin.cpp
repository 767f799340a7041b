// Localization table. Not built yet: the program entries' start-up call is
// kept in place and creates no table, and every text is its own translation.
#include "core/localization.h"

void Localization_Init(void) {}
const char *Localization_ConvertString(const char *text) { return text; }
