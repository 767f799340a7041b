// The system services' calls that only the program entries and the rest of
// the platform layer use (the engine-wide ones are in core/sys.h).
#pragma once

#include "core/types.h"

#define MAX_CMDLINE 2048

// Joins the program's arguments into the one command line the common layer
// splits at '+', cut to MAX_CMDLINE - 1 characters; the buffer lives for the
// whole process.
char *Sys_CopyCommandLine(int argc, char **argv);

// Non-zero while the game window is minimised; the client's frame loop then
// sleeps between frames. Set by the window layer.
extern int appMinimized;

// Waits msec milliseconds, taking every datagram that arrives meanwhile into
// the system event queue at once (while it has room), so the socket's
// buffer does not fill during the wait.
void Sys_WaitEvents(int msec);
