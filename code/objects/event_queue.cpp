// The event queue and the posting, cancelling and delaying operations of
// listeners.
//
// The queue's sentinel is a bare pair of links, constant-initialized, so the
// queue is usable (and a listener's destructor can walk it) at any point of
// the process, static destruction included. The list is the queue: its
// order alone decides what runs when, and every operation but the search
// for a new node's place walks it as before.
//
// That search would walk the list from its start, which is slow with many
// events waiting. While the list is in time order (always, unless a negative
// delay has put a node before smaller times) an index of its runs of equal
// time, each by its first node, answers it in a logarithmic step: the place
// is the start of the first run at or after the time. Every link and unlink
// keeps a count of neighbours out of order; when the count leaves zero the
// index is dropped and searches walk the list, until the list is in order
// again and the index is rebuilt once.

#include "objects/event_queue.h"

#include <climits>
#include <cstring>
#include <map>
#include <memory>

#include "core/cmd.h"
#include "core/strutil.h"
#include "objects/event_pool.h"

namespace {

// Index entries come and go with every event; freed ones are kept for the
// next instead of going back to the heap.
template <class T>
struct RecyclingAllocator {
    using value_type = T;
    RecyclingAllocator() = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U> &) {}
    struct FreeCell {
        FreeCell *next;
    };
    static inline FreeCell *freeCells = nullptr;
    T *allocate(size_t n) {
        static_assert(sizeof(T) >= sizeof(FreeCell));
        if (n == 1 && freeCells) {
            FreeCell *c = freeCells;
            freeCells = c->next;
            return reinterpret_cast<T *>(c);
        }
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n) {
        if (n != 1) {
            ::operator delete(p);
            return;
        }
        FreeCell *c = reinterpret_cast<FreeCell *>(p);
        c->next = freeCells;
        freeCells = c;
    }
    template <class U>
    bool operator==(const RecyclingAllocator<U> &) const { return true; }
};

}  // namespace

// time -> first node of that time
typedef std::map<int, EventQueueNode *, std::less<int>, RecyclingAllocator<std::pair<const int, EventQueueNode *>>>
    RunIndex;

static struct {
    EventQueueLinks head;  // null links read as an empty queue
    int disorder;          // neighbouring nodes whose times fall
    bool indexed;          // runs holds every run of the list
    RunIndex *runs;        // on the heap and never freed: static destruction may still walk the queue
} eq_state;

/* -------------------------------------------------------------- helpers */

static EventQueueLinks *Head(void) {
    if (!eq_state.head.next) {
        eq_state.head.next = eq_state.head.prev = &eq_state.head;
        eq_state.disorder = 0;
        eq_state.indexed = false;
    }
    return &eq_state.head;
}

static EventQueueNode *Node(EventQueueLinks *l) { return static_cast<EventQueueNode *>(l); }

static RunIndex &Runs(void) {
    if (!eq_state.runs) eq_state.runs = new RunIndex;
    return *eq_state.runs;
}

// 1 when a and b, neighbours in that order, are out of time order.
static int Falls(EventQueueLinks *a, EventQueueLinks *b) {
    EventQueueLinks *head = &eq_state.head;
    return a != head && b != head && Node(a)->time > Node(b)->time ? 1 : 0;
}

static void RebuildIndex(void) {
    RunIndex &runs = Runs();
    runs.clear();
    EventQueueLinks *head = Head();
    for (EventQueueLinks *p = head->next; p != head; p = p->next) {
        if (p->prev == head || Node(p->prev)->time != Node(p)->time) runs.emplace_hint(runs.end(), Node(p)->time, Node(p));
    }
    eq_state.indexed = true;
}

// The index, when the list is in order; null when searches must walk.
static RunIndex *Index(void) {
    if (eq_state.disorder) return nullptr;
    if (!eq_state.indexed) RebuildIndex();
    return eq_state.runs;
}

static void UnlinkNode(EventQueueLinks *n) {
    EventQueueLinks *prev = n->prev, *next = n->next;
    eq_state.disorder += Falls(prev, next) - Falls(prev, n) - Falls(n, next);
    if (eq_state.indexed && eq_state.disorder == 0) {
        RunIndex &runs = Runs();
        auto it = runs.begin();  // the queue's head, as dispatching takes it, is the first run
        if (it == runs.end() || it->second != n) it = runs.find(Node(n)->time);
        if (it != runs.end() && it->second == n) {
            if (next != &eq_state.head && Node(next)->time == Node(n)->time) it->second = Node(next);
            else runs.erase(it);
        }
    } else {
        eq_state.indexed = false;
    }
    prev->next = next;
    next->prev = prev;
    n->prev = n->next = nullptr;
}

// `hint`, when given, is the index entry of the first run at or after n's time.
static void InsertBefore(EventQueueLinks *n, EventQueueLinks *where, const RunIndex::iterator *hint = nullptr) {
    EventQueueLinks *prev = where->prev;
    eq_state.disorder += Falls(prev, n) + Falls(n, where) - Falls(prev, where);
    n->next = where;
    n->prev = prev;
    prev->next = n;
    where->prev = n;
    if (eq_state.indexed && eq_state.disorder == 0) {
        int time = Node(n)->time;
        if (prev == &eq_state.head || Node(prev)->time != time) {
            RunIndex &runs = Runs();
            if (!hint) runs[time] = Node(n);
            else if (*hint != runs.end() && (*hint)->first == time) (*hint)->second = Node(n);
            else runs.emplace_hint(*hint, time, Node(n));
        }
    } else {
        eq_state.indexed = false;
    }
}

// The first node at or after the entry's time in a list in order, or the sentinel.
static EventQueueLinks *RunStart(RunIndex &runs, RunIndex::iterator it) {
    return it == runs.end() ? &eq_state.head : it->second;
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

// The clock's owner (the client) hands it in; without one time stands at 0.
static int (*events_clock)(void);

void Events_SetClock(int (*clock)(void)) { events_clock = clock; }

int Events_Time(void) { return events_clock ? events_clock() : 0; }

/* -------------------------------------------------------------- posting */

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

    // Before the first node, from the start, at or after the due time.
    EventQueueLinks *head = Head(), *where;
    if (RunIndex *runs = Index()) {
        RunIndex::iterator at = runs->lower_bound(n->time);
        InsertBefore(n, RunStart(*runs, at), &at);
    } else {
        for (where = head->next; where != head && Node(where)->time < n->time;) where = where->next;
        InsertBefore(n, where);
    }
    return n;
}

EventQueueNode *Listener::PostEvent(const Event &ev, float delay, int flags) {
    return PostEvent(new Event(ev), delay, flags);
}

/* ---------------------------------------------- inspecting and changing */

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
    int oldTime = n->time, time = DueTime(delay, n->time);
    // In an ordered list nothing before the old successor is later than a
    // time not below the old one: the place is the start of the first later
    // run. (A node out of order may have later nodes before it.)
    bool ordered = eq_state.disorder == 0;
    UnlinkNode(n);
    n->time = time;
    RunIndex *runs = ordered && time >= oldTime ? Index() : nullptr;
    if (runs && time < INT_MAX) {
        RunIndex::iterator at = runs->lower_bound(time + 1);
        InsertBefore(n, RunStart(*runs, at), &at);
    } else {
        while (where != head && Node(where)->time <= time) where = where->next;
        InsertBefore(n, where);
    }
    return 1;
}

int Listener::DelayPendingEvent(const Event &ev, float delay) {
    int number = ev.number;
    return DelayNode(FirstNode(this, [number](EventQueueNode *n) { return n->event->number == number; }), delay);
}

int Listener::DelayAnyPendingEvent(float delay) {
    return DelayNode(FirstNode(this, [](EventQueueNode *) { return true; }), delay);
}

/* ----------------------------------------------------------- processing */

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

void Events_ResetQueue(void) {
    eq_state.head.next = eq_state.head.prev = &eq_state.head;
    eq_state.disorder = 0;
    eq_state.indexed = false;
}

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
