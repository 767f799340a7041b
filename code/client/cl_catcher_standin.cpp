// The key catchers, until the client keeps them: nothing ever catches the
// keys, so the console counts as closed for the input layer.
#include "client/client.h"

int Key_GetCatcher(void) { return 0; }
