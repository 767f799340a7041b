// The server's command queue is built with the frame: until then a
// broadcast or a command to one client goes straight into each slot's
// reliable ring, which is all the operator commands need of it.
#include <cstdarg>
#include <cstdio>

#include "server/sv_local.h"

void SV_SendServerCommand(client_t *cl, const char *fmt, ...) {
    char message[MAX_STRING_CHARS * 2];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    if (cl) {
        SV_AddServerCommand(cl, message);
        return;
    }
    for (int i = 0; i < svs.numClients; i++) SV_AddServerCommand(&svs.clients[i], message);
}
