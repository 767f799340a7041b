// Localization table. Not built yet: the program entries' start-up call is
// kept in place and creates no table.
#include "core/localization.h"

void Localization_Init(void) {}
