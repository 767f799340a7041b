// The client's input layer. Not built yet: the program entry and the
// system services call these every frame and at start-up; none reads a
// device, so in_mouse stays unset.
#include "core/cvar.h"
#include "win32/input.h"

cvar_t *in_mouse;

void IN_Init(void) {}
void IN_Frame(void) {}
void IN_Shutdown(void) {}
void IN_Activate(qboolean) {}
void IN_MouseEvent(int) {}
