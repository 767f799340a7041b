// Sockets. Not built yet: the dedicated server opens none.
#include "core/sys.h"

void NET_Init(void) {}
