// The sockets' calls beyond those the network code uses (declared in
// net/net.h) and NET_Init (core/sys.h): the enabled state, restart, the
// local addresses and the name of the last socket error.
#pragma once

#include "core/types.h"

// Opens or closes the sockets as the cvars say; a changed latched cvar
// reopens them.
void NET_Config(qboolean enable);
void NET_Restart(void);
void NET_Shutdown(void);
// Prints each local IPv4 address kept when the sockets opened.
void Sys_ShowIP(void);
// The Winsock-style name ("WSAECONNREFUSED") of the last socket error.
const char *NET_ErrorString(void);
