// Seam for the localization table's look-up: with no table built yet every
// text is its own translation.
#include "core/localization.h"

const char *Localization_ConvertString(const char *text) { return text; }
