// The event loop and the journal: system events are taken from the
// platform (or replayed from a journal) and dispatched to their handlers.
#pragma once

#include "types.h"

void Com_InitJournaling(void);
int Com_EventLoop(void);
int Com_Milliseconds(void);
sysEvent_t Com_GetEvent(void);
void Com_CloseJournal(void);
