// The system event queue: a ring of 256 events that producers append to and
// the common event loop drains through Sys_GetEvent. When the ring is empty,
// Sys_GetEvent polls the console for a typed line and the sockets for one
// datagram, so one drain of the event loop takes everything waiting.
//
// Producers may run on another thread, so the counters and slots are only
// touched under one lock. The counters only grow; their difference, taken in
// unsigned arithmetic, is the number of queued events even after they wrap.
//
// The client program's window layer installs a message pump, run first
// when the ring is empty, so window and device messages become events before
// the console and the sockets are polled; the dedicated server has none.
//
// Sys_WaitEvents is how a program waits between frames: on the sockets,
// taking each datagram into the queue as it comes, so the kernel's buffer
// does not overflow while the program sleeps. It stops taking datagrams
// while the queue is nearly full (the frame empties it), so the wait never
// pushes an event out.
#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/common.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/msg.h"
#include "net/net.h"
#include "win32/sys_console.h"
#include "win32/sys_posix.h"

#define MAX_QUED_EVENTS 256
#define MASK_QUED_EVENTS (MAX_QUED_EVENTS - 1)
#define WAIT_RESERVE 16  // slots the wait leaves to other producers

static struct {
    std::mutex lock;
    sysEvent_t ring[MAX_QUED_EVENTS];
    uint32_t head;  // events ever queued
    uint32_t tail;  // events ever taken
    byte packetBuf[MAX_MSGLEN];
    void (*pump)(void);  // the window layer's message dispatch, or null
} evq;

/* -------------------------------------------------------------- queueing */

void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr) {
    std::lock_guard<std::mutex> guard(evq.lock);
    sysEvent_t *ev = &evq.ring[evq.head & MASK_QUED_EVENTS];
    if (evq.head - evq.tail >= MAX_QUED_EVENTS) {
        // The oldest event gives way; the new one is always kept.
        Com_Printf("Sys_QueEvent: overflow\n");
        if (ev->evPtr) Z_Free(ev->evPtr);
        evq.tail++;
    }
    evq.head++;
    if (time == 0) time = Sys_Milliseconds();
    ev->evTime = time;
    ev->evType = type;
    ev->evValue = value;
    ev->evValue2 = value2;
    ev->evPtrLength = ptrLength;
    ev->evPtr = ptr;
}

static bool Sys_TakeEvent(sysEvent_t *out) {
    std::lock_guard<std::mutex> guard(evq.lock);
    if (evq.head == evq.tail) return false;
    *out = evq.ring[evq.tail & MASK_QUED_EVENTS];
    evq.tail++;
    return true;
}

/* --------------------------------------------------------------- polling */

// Queues the console's pending text as one console line. The text always
// ends in the newline the console added, which the bounded copy drops.
static void Sys_PollConsole(void) {
    const char *s = Sys_ConsoleInput();
    if (!s) return;
    size_t len = strlen(s);
    char *b = (char *)Z_Malloc(len + 1);
    Q_strncpyz(b, s, len);
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, (int)len + 1, b);
}

// Queues one received datagram: the sender's address followed by the bytes
// from the read position on, so a relay's header never reaches the engine.
static bool Sys_PollNetwork(void) {
    msg_t netmsg;
    MSG_Init(&netmsg, evq.packetBuf, sizeof(evq.packetBuf));
    netadr_t adr;
    if (!NET_GetPacket(&adr, &netmsg)) return false;
    size_t dataLen = netmsg.cursize - (size_t)netmsg.readcount;
    size_t len = sizeof(netadr_t) + dataLen;
    byte *b = (byte *)Z_Malloc(len);
    memcpy(b, &adr, sizeof(netadr_t));
    memcpy(b + sizeof(netadr_t), netmsg.data + netmsg.readcount, dataLen);
    Sys_QueEvent(0, SE_PACKET, 0, 0, (int)len, b);
    return true;
}

static uint32_t Sys_QueuedEvents(void) {
    std::lock_guard<std::mutex> guard(evq.lock);
    return evq.head - evq.tail;
}

static int64_t MonotonicNanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

// The wait ends on the very millisecond the clock's counter reaches the
// due value, not a whole millisecond later as a wait in milliseconds from a
// point inside one would: a frame paced by it keeps its length.
void Sys_WaitEventsUntil(int rawMilliseconds) {
    const int64_t start = MonotonicNanoseconds();
    // The counter is the clock's milliseconds cut to 32 bits: the wait is
    // the difference, taken in that arithmetic.
    const int32_t msec = (int32_t)((uint32_t)rawMilliseconds - (uint32_t)(start / 1000000));
    if (msec <= 0) return;
    const int64_t due = (start / 1000000 + msec) * 1000000;
    for (;;) {
        int64_t left = due - MonotonicNanoseconds();
        if (left <= 0) return;
        struct timespec wait = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
        if (Sys_QueuedEvents() >= MAX_QUED_EVENTS - WAIT_RESERVE) {
            while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
            }
            continue;
        }
        NET_SleepTimespec(&wait);
        while (Sys_QueuedEvents() < MAX_QUED_EVENTS - WAIT_RESERVE && Sys_PollNetwork()) {
        }
    }
}

void Sys_WaitEvents(int msec) {
    if (msec > 0) Sys_WaitEventsUntil(Sys_RawMilliseconds() + msec);
}

/* ------------------------------------------------------------- draining */

void Sys_SetMessagePump(void (*pump)(void)) { evq.pump = pump; }

sysEvent_t Sys_GetEvent(void) {
    sysEvent_t ev;
    if (Sys_TakeEvent(&ev)) return ev;

    if (evq.pump) evq.pump();
    Sys_PollConsole();
    Sys_PollNetwork();

    if (Sys_TakeEvent(&ev)) return ev;

    memset(&ev, 0, sizeof(ev));
    ev.evTime = Sys_RawMilliseconds();
    return ev;
}
