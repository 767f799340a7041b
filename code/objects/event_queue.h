// The event queue: events posted on listeners to run after a delay.
//
// One circular list sorted by due time, in milliseconds of the event time
// (the client's real time). The client frame runs every due event; a queued
// event refers to its listener through a safe pointer, and a listener's
// destructor removes its queued events. Posting among equal times puts the
// newest first; delaying puts a node after its equals.
#pragma once

#include "objects/event.h"
#include "objects/listener.h"
#include "objects/safeptr.h"

// The links alone are the queue's sentinel; every other member is a node.
struct EventQueueLinks {
    EventQueueLinks *prev;
    EventQueueLinks *next;
};

class EventQueueNode : public EventQueueLinks {
public:
    Event *event;  // owned
    int time;      // due time, ms of event time
    int flags;     // matched by Listener::CancelFlaggedEvents
    SafePtr<Listener> target;
};

// The event time: the client's real time in milliseconds.
int Events_Time(void);
// Where Events_Time reads the time (ms); nullptr stops the clock at 0.
void Events_SetClock(int (*clock)(void));

// Runs every queued event that is due at the event time read on entry.
void Events_ProcessPending(void);
// Deletes every queued event and every event still in the block pool.
void Events_ClearQueue(void);
// Forgets the queue without touching its nodes (the start of the system).
void Events_ResetQueue(void);
// Prints how many events are queued (whose names start with the prefix).
void Events_ShowPending(const char *prefix);
int Events_NumPending(void);

// Handler of "cl_pendingevents".
void Events_ShowPending_f(void);
