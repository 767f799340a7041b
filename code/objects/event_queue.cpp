// The event queue and the posting, cancelling and delaying operations of
// listeners.
//
// The queue's sentinel is a bare pair of links, constant-initialized, so the
// queue is usable (and a listener's destructor can walk it) at any point of
// the process, static destruction included. Every operation walks the whole
// list: queues stay short, and the order among equal times depends on it.

#include "objects/event_queue.h"

#include <climits>
#include <cstring>
#include <memory>

#include "client/client.h"
#include "core/cmd.h"
#include "core/strutil.h"
#include "objects/event_pool.h"

static struct {
    EventQueueLinks head;  // null links read as an empty queue
} eq_state;

// ---------------------------------------------------------------- helpers

static EventQueueLinks *Head(void) {
    if (!eq_state.head.next) eq_state.head.next = eq_state.head.prev = &eq_state.head;
    return &eq_state.head;
}

static EventQueueNode *Node(EventQueueLinks *l) { return static_cast<EventQueueNode *>(l); }

static void UnlinkNode(EventQueueLinks *n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->prev = n->next = nullptr;
}

static void InsertBefore(EventQueueLinks *n, EventQueueLinks *where) {
    n->next = where;
    n->prev = where->prev;
    where->prev->next = n;
    where->prev = n;
}

// Deletes a node that is out of the queue, and its event.
static void FreeNode(EventQueueNode *n) {
    delete n->event;
    n->target.Clear();
    delete n;
}

// Delay in seconds plus a time in ms, in single precision as the engine
// always has, truncated; out of an int's range gives the smallest int, as
// the processor's own conversion does.
static int DueTime(float delay, int time) {
    float t = delay * 1000.0f + 0.5f + (float)time;
    if (!(t > -2147483904.0f && t < 2147483648.0f)) return INT_MIN;
    return (int)t;
}

int Events_Time(void) { return cls.realtime; }

// ---------------------------------------------------------------- posting

EventQueueNode *Listener::PostEvent(Event *ev, float delay, int flags) {
    if (!Listener_ResponseFor(ClassInfo(), ev->number)) {
        if (!ev->number) Com_Printf("^~^~^ Failed execution of event for class '%s'\n", getClassname());
        delete ev;
        return nullptr;
    }
    EventQueueNode *n = new EventQueueNode;
    n->event = ev;
    n->time = DueTime(delay, Events_Time());
    n->flags = flags;
    n->target = this;

    EventQueueLinks *head = Head(), *where = head->next;
    while (where != head && Node(where)->time < n->time) where = where->next;
    InsertBefore(n, where);
    return n;
}

EventQueueNode *Listener::PostEvent(const Event &ev, float delay, int flags) {
    return PostEvent(new Event(ev), delay, flags);
}

// ---------------------------------------------------------------- inspecting and changing

// The first node of listener l (queue order) that the test accepts.
template <class Test>
static EventQueueNode *FirstNode(const Listener *l, Test test) {
    EventQueueLinks *head = Head();
    for (EventQueueLinks *p = head->next; p != head; p = p->next) {
        if (Node(p)->target.get() == l && test(Node(p))) return Node(p);
    }
    return nullptr;
}

// Removes every node of listener l that the test accepts.
template <class Test>
static void RemoveNodes(const Listener *l, Test test) {
    EventQueueLinks *head = Head();
    for (EventQueueLinks *p = head->next, *next; p != head; p = next) {
        next = p->next;
        if (Node(p)->target.get() == l && test(Node(p))) {
            UnlinkNode(p);
            FreeNode(Node(p));
        }
    }
}

int Listener::EventPending(const Event &ev) const {
    int number = ev.number;
    return FirstNode(this, [number](EventQueueNode *n) { return n->event->number == number; }) ? 1 : 0;
}

void Listener::CancelEventsOfType(const Event &ev) {
    int number = ev.number;
    RemoveNodes(this, [number](EventQueueNode *n) { return n->event->number == number; });
}

void Listener::CancelFlaggedEvents(int mask) {
    RemoveNodes(this, [mask](EventQueueNode *n) { return (n->flags & mask) != 0; });
}

void Listener::CancelPendingEvents(void) {
    RemoveNodes(this, [](EventQueueNode *) { return true; });
}

// Moves a node by delay seconds, after the nodes of equal time, searching
// from its old successor on (so a negative delay leaves it in place).
static int DelayNode(EventQueueNode *n, float delay) {
    if (!n) return 0;
    EventQueueLinks *head = Head(), *where = n->next;
    n->time = DueTime(delay, n->time);
    UnlinkNode(n);
    while (where != head && Node(where)->time <= n->time) where = where->next;
    InsertBefore(n, where);
    return 1;
}

int Listener::DelayPendingEvent(const Event &ev, float delay) {
    int number = ev.number;
    return DelayNode(FirstNode(this, [number](EventQueueNode *n) { return n->event->number == number; }), delay);
}

int Listener::DelayAnyPendingEvent(float delay) {
    return DelayNode(FirstNode(this, [](EventQueueNode *) { return true; }), delay);
}

// ---------------------------------------------------------------- processing

// Takes a due node out and runs its event on its target.
static void Dispatch(EventQueueNode *n) {
    UnlinkNode(n);
    Listener *target = n->target.get();
    Event *ev = n->event;
    n->event = nullptr;
    FreeNode(n);
    if (target)
        target->ProcessEvent(ev);
    else
        delete ev;
}

void Events_ProcessPending(void) {
    int now = Events_Time();
    EventQueueLinks *head = Head();
    while (head->next != head && Node(head->next)->time <= now) Dispatch(Node(head->next));
}

bool Listener::ProcessPendingEvents(void) {
    int now = Events_Time();
    EventQueueLinks *head = Head();
    // A handler may delete this listener; its nodes then go with it. (On
    // the heap: the listener's list may not hold the address of a local.)
    std::unique_ptr<SafePtr<Listener>> self(new SafePtr<Listener>(this));
    bool ran = false;
    EventQueueLinks *p = head->next;
    while (p != head && Node(p)->time <= now && self->get()) {
        if (Node(p)->target.get() != this) {
            p = p->next;
            continue;
        }
        Dispatch(Node(p));
        ran = true;
        p = head->next;
    }
    return ran;
}

void Events_ClearQueue(void) {
    EventQueueLinks *head = Head();
    for (EventQueueLinks *p = head->next, *next; p != head; p = next) {
        next = p->next;
        FreeNode(Node(p));
    }
    Events_ResetQueue();
    EventPool.FreeAll();
}

void Events_ResetQueue(void) { eq_state.head.next = eq_state.head.prev = &eq_state.head; }

int Events_NumPending(void) {
    EventQueueLinks *head = Head();
    int n = 0;
    for (EventQueueLinks *p = head->next; p != head; p = p->next) n++;
    return n;
}

void Events_ShowPending(const char *prefix) {
    EventQueueLinks *head = Head();
    int count = 0;
    int len = prefix ? (int)strlen(prefix) : 0;
    for (EventQueueLinks *p = head->next; p != head; p = p->next) {
        if (!len || !Q_stricmpn(Node(p)->event->GetName().c_str(), prefix, len)) count++;
    }
    Com_Printf("%d pending events as of %.2f\n", count, Events_Time() / 1000.0f);
}

void Events_ShowPending_f(void) { Events_ShowPending(Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr); }
