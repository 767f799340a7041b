// The system services' state that only the platform layer uses (the
// engine-wide calls are in core/sys.h).
#pragma once

#include "core/types.h"

// Non-zero while the game window is minimised; the client's frame loop then
// sleeps between frames. Set by the window layer.
extern int appMinimized;

// Installs the window layer's message dispatch, which Sys_GetEvent runs when
// its queue is empty (null removes it).
void Sys_SetMessagePump(void (*pump)(void));

struct timespec;
// Waits up to the given time for a datagram on the sockets (a plain sleep
// when none is open); returns early when one arrives or a signal comes.
void NET_SleepTimespec(const struct timespec *wait);
