// The event loop and the journal: system events are taken from the
// platform (or replayed from a journal) and dispatched to the client, the
// command buffer or the server; the loopback queues are drained after them.
#pragma once

#include "types.h"

struct netadr_t;
struct msg_t;

// Journal files, under the home path when recording, through the search
// path when replaying.
#define JOURNAL_EVENT_FILE "journal.dat"
#define JOURNAL_DATA_FILE "journaldata.dat"
// Bytes of one event record in the journal: four int32, a uint64 payload
// length and the 8 bytes of the in-memory pointer (written as zero).
#define JOURNAL_RECORD_SIZE 32
// The largest payload a replayed record may claim.
#define JOURNAL_MAX_PAYLOAD (1 << 20)

void Com_InitJournaling(void);
void Com_CloseJournal(void);
// Closes both journal files and takes events from the platform again, so a
// journal can be started afresh.
void Com_ShutdownJournaling(void);

// Dispatches every pending event; returns the time of the empty event that
// ended the drain.
int Com_EventLoop(void);
int Com_Milliseconds(void);
// Sleeps on the platform's event sources between frames until the event
// time (the platform's raw milliseconds) reaches due; a replayed journal is
// its own clock and is never waited on.
void Com_WaitForEvents(int due);
sysEvent_t Com_GetEvent(void);
sysEvent_t Com_GetRealEvent(void);
void Com_PushEvent(const sysEvent_t *event);
void Com_ServerPacketTimed(struct netadr_t from, struct msg_t *msg);

// A second event source of its own ring of 256, which nothing in the engine
// reads yet.
void Com_QueueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr);
sysEvent_t Com_GetSystemEvent(void);
void Com_ClearPushedEvents(void);
