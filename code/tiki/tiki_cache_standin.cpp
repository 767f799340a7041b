// Skeleton instance cache. TIKI models are not built yet; start-up clears
// an empty cache.
#include "tiki/tiki.h"

void TIKI_InitSkeletorCache(void) {}
