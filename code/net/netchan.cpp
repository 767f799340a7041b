// Network channel. Not built yet: start-up keeps its call in place.
#include "net/netchan.h"

void Netchan_Init(int) {}
void MSG_ReportChangeVectors_f(void) {}
