// The event loop and the journal.
//
// Everything the engine hears from outside arrives as a system event: keys,
// characters, mouse and joystick motion, console lines and datagrams. The
// loop takes them from a small ring of pushed-back events, then from the
// platform, or, when replaying, from the journal instead of the platform.
// Since the engine's clock is the time stamped on events (the empty event
// that ends each drain carries the current time), a replay reproduces the
// run's timing as well as its input.
//
// A journal record is a fixed 32-byte little-endian layout rather than the
// in-memory struct, so the file does not depend on padding or pointer size;
// a replayed record is checked against what the file still holds before any
// payload is allocated or read.
#include "core/events.h"

#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/msg.h"
#include "net/net.h"

#define MAX_PUSHED_EVENTS 1024
#define MASK_PUSHED_EVENTS (MAX_PUSHED_EVENTS - 1)
#define MAX_QUEUED_EVENTS 256
#define MASK_QUEUED_EVENTS (MAX_QUEUED_EVENTS - 1)

static_assert(sizeof(netadr_t) == 20, "a packet event's payload begins with a 20-byte address");
static_assert(sizeof(sysEventType_t) == sizeof(int32_t), "event types travel as int32");

static struct {
    // Events put back for Com_GetEvent.
    sysEvent_t pushed[MAX_PUSHED_EVENTS];
    int pushedHead, pushedTail;
    bool pushedWarned;

    // The unused second source.
    sysEvent_t queued[MAX_QUEUED_EVENTS];
    int queuedHead, queuedTail;

    cvar_t *journal;
    int journalMode;            // 0 off, 1 record, 2 replay; fixed at start-up
    fileHandle_t eventFile;
    fileHandle_t dataFile;
    long long replayLeft;       // bytes of the event file not yet replayed

    uint32_t dropSeed;          // packet-drop simulation
} ev;

/* ------------------------------------------------------ journal records */

static void PutInt32(byte *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (byte)(v >> (8 * i));
}

static uint32_t GetInt32(const byte *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void EncodeRecord(const sysEvent_t *e, byte rec[JOURNAL_RECORD_SIZE]) {
    std::memset(rec, 0, JOURNAL_RECORD_SIZE);
    PutInt32(rec, (uint32_t)e->evTime);
    PutInt32(rec + 4, (uint32_t)e->evType);
    PutInt32(rec + 8, (uint32_t)e->evValue);
    PutInt32(rec + 12, (uint32_t)e->evValue2);
    PutInt32(rec + 16, (uint32_t)(e->evPtr ? e->evPtrLength : 0));  // low half of the uint64
    // The pointer's bytes mean nothing on replay; zero keeps journals of
    // the same run identical and no addresses on disk.
}

static void JournalWrite(const void *data, int len) {
    if (FS_Write(data, len, ev.eventFile) != len) Com_Error(ERR_FATAL, "Error writing to journal file");
}

static void JournalRead(void *data, int len) {
    if (len > ev.replayLeft || FS_Read(data, len, ev.eventFile) != len)
        Com_Error(ERR_FATAL, "Error reading from journal file");
    ev.replayLeft -= len;
}

static sysEvent_t ReplayEvent(void) {
    byte rec[JOURNAL_RECORD_SIZE];
    JournalRead(rec, JOURNAL_RECORD_SIZE);

    sysEvent_t e;
    std::memset(&e, 0, sizeof(e));
    e.evTime = (int32_t)GetInt32(rec);
    uint32_t type = GetInt32(rec + 4);
    if (type > SE_PACKET) Com_Error(ERR_FATAL, "Error reading from journal file: bad event type %u", type);
    e.evType = (sysEventType_t)type;
    e.evValue = (int32_t)GetInt32(rec + 8);
    e.evValue2 = (int32_t)GetInt32(rec + 12);
    uint64_t length = (uint64_t)GetInt32(rec + 16) | ((uint64_t)GetInt32(rec + 20) << 32);

    if (length) {
        // A corrupt length must not become an allocation or a read past the
        // file: it is checked against the bytes left and a sane ceiling.
        if (length > (uint64_t)JOURNAL_MAX_PAYLOAD || length > (uint64_t)ev.replayLeft) {
            Com_Error(ERR_FATAL, "Error reading from journal file: corrupt payload length %llu (%lld bytes left)",
                      (unsigned long long)length, ev.replayLeft);
        }
        // One byte more, always zero, so text payloads are terminated even
        // when the file's are not.
        byte *payload = (byte *)Z_Malloc((size_t)length + 1);
        JournalRead(payload, (int)length);
        payload[length] = 0;
        e.evPtr = payload;
        e.evPtrLength = (int32_t)length;
    }
    return e;
}

static void RecordEvent(const sysEvent_t *e) {
    byte rec[JOURNAL_RECORD_SIZE];
    EncodeRecord(e, rec);
    JournalWrite(rec, JOURNAL_RECORD_SIZE);
    if (e->evPtr && e->evPtrLength > 0) JournalWrite(e->evPtr, e->evPtrLength);
}

/* -------------------------------------------------------- journal files */

static void CloseJournalFiles(void) {
    if (ev.eventFile) FS_FCloseFile(ev.eventFile);
    if (ev.dataFile) FS_FCloseFile(ev.dataFile);
    ev.eventFile = ev.dataFile = 0;
}

void Com_InitJournaling(void) {
    Com_ApplyStartupSets("journal");
    ev.journal = Cvar_Get("journal", "0", CVAR_INIT);
    ev.journalMode = ev.journal->integer;
    if (!ev.journalMode) return;

    if (ev.journalMode == 1) {
        Com_Printf("Journaling events\n");
        ev.eventFile = FS_FOpenFileWrite(JOURNAL_EVENT_FILE);
        ev.dataFile = FS_FOpenFileWrite(JOURNAL_DATA_FILE);
    } else if (ev.journalMode == 2) {
        Com_Printf("Replaying journaled events\n");
        int length = FS_FOpenFileRead(JOURNAL_EVENT_FILE, &ev.eventFile, qtrue, qtrue);
        FS_FOpenFileRead(JOURNAL_DATA_FILE, &ev.dataFile, qtrue, qtrue);
        ev.replayLeft = length > 0 ? length : 0;
    }

    if (!ev.eventFile || !ev.dataFile) {
        CloseJournalFiles();
        Cvar_Set2("journal", "0", qtrue);
        ev.journalMode = 0;
        Com_Printf("Couldn't open journal files\n");
    }
    FS_SetJournal(ev.journalMode, ev.dataFile);
}

void Com_ShutdownJournaling(void) {
    CloseJournalFiles();
    ev.journalMode = 0;
    ev.replayLeft = 0;
    FS_SetJournal(0, 0);
}

// The event file ends with the log; the data file stays for the whole run.
void Com_CloseJournal(void) {
    if (ev.eventFile) {
        FS_FCloseFile(ev.eventFile);
        ev.eventFile = 0;
    }
}

/* -------------------------------------------------------- taking events */

sysEvent_t Com_GetRealEvent(void) {
    if (ev.journalMode == 2) {
        if (!ev.eventFile) Com_Error(ERR_FATAL, "Error reading from journal file");
        return ReplayEvent();
    }
    sysEvent_t e = Sys_GetEvent();
    if (ev.journalMode == 1 && ev.eventFile) RecordEvent(&e);
    return e;
}

void Com_WaitForEvents(int due) {
    if (ev.journalMode == 2 || ev.pushedHead > ev.pushedTail) return;
    Sys_WaitEventsUntil(due);
}

void Com_PushEvent(const sysEvent_t *event) {
    sysEvent_t *slot = &ev.pushed[ev.pushedHead & MASK_PUSHED_EVENTS];
    if (ev.pushedHead - ev.pushedTail >= MAX_PUSHED_EVENTS) {
        // Full: the oldest event gives way to the new one.
        if (!ev.pushedWarned) {
            Com_Printf("WARNING: Com_PushEvent overflow\n");
            ev.pushedWarned = true;
        }
        if (slot->evPtr) Z_Free(slot->evPtr);
        ev.pushedTail++;
    } else {
        ev.pushedWarned = false;
    }
    *slot = *event;
    ev.pushedHead++;
}

void Com_ClearPushedEvents(void) {
    std::memset(ev.pushed, 0, sizeof(ev.pushed));
    ev.pushedHead = ev.pushedTail = 0;
}

sysEvent_t Com_GetEvent(void) {
    if (ev.pushedHead > ev.pushedTail) {
        ev.pushedTail++;
        return ev.pushed[(ev.pushedTail - 1) & MASK_PUSHED_EVENTS];
    }
    return Com_GetRealEvent();
}

// The type as stored, read without trusting it to be one of the enum's
// values.
static int32_t EventType(const sysEvent_t *e) {
    int32_t type;
    std::memcpy(&type, &e->evType, sizeof(type));
    return type;
}

int Com_Milliseconds(void) {
    sysEvent_t e;
    for (;;) {
        e = Com_GetRealEvent();
        if (EventType(&e) == SE_NONE) break;
        Com_PushEvent(&e);
    }
    if (e.evPtr) Z_Free(e.evPtr);  // only a corrupt journal gives an empty event a payload
    return e.evTime;
}

/* ------------------------------------------------------------- dispatch */

static bool CvarOn(const cvar_t *cv) { return cv && cv->integer; }

// A packet goes to the server while a server runs, else to the client.
static void DeliverToServer(netadr_t from, msg_t *msg) { com_server.PacketEvent(&from, msg); }

static void DeliverToClient(netadr_t from, msg_t *msg) { com_client.PacketEvent(&from, msg); }

void Com_ServerPacketTimed(netadr_t from, msg_t *msg) {
    int t0 = 0;
    bool timed = CvarOn(com_speeds);
    if (timed) t0 = Sys_Milliseconds();
    DeliverToServer(from, msg);
    if (timed && com_speeds->integer == 3) Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - t0);
}

static void DispatchPacket(const sysEvent_t *e, msg_t *buf) {
    if (com_dropsim && com_dropsim->value > 0.0f && RandomUnit(&ev.dropSeed) < com_dropsim->value) return;

    const size_t addrSize = sizeof(netadr_t);
    if (!e->evPtr || e->evPtrLength < (int32_t)addrSize) {
        Com_Printf("Com_EventLoop: packet event without an address\n");
        return;
    }
    size_t length = (size_t)e->evPtrLength - addrSize;
    if (length > buf->maxsize) {
        Com_Printf("Com_EventLoop: oversize packet\n");
        return;
    }
    netadr_t from;
    std::memcpy(&from, e->evPtr, addrSize);
    MSG_Init(buf, buf->data, buf->maxsize);
    std::memcpy(buf->data, (const byte *)e->evPtr + addrSize, length);
    buf->cursize = length;
    if (CvarOn(com_sv_running)) {
        Com_ServerPacketTimed(from, buf);
    } else {
        DeliverToClient(from, buf);
    }
}

static void DispatchConsole(const sysEvent_t *e) {
    if (!e->evPtr || e->evPtrLength <= 0) return;
    // The text ends at its terminator or at the end of the payload,
    // whichever comes first.
    const char *text = (const char *)e->evPtr;
    size_t len = strnlen(text, (size_t)e->evPtrLength);
    if (len == (size_t)e->evPtrLength) {
        std::string bounded(text, len);
        Cbuf_AddText(bounded.c_str());
    } else {
        Cbuf_AddText(text);
    }
    Cbuf_AddText("\n");
}

// Packets between a client and a server of this process.
static void DrainLoopback(msg_t *buf) {
    netadr_t from;
    while (NET_GetLoopPacket(NS_CLIENT, &from, buf)) DeliverToClient(from, buf);
    while (NET_GetLoopPacket(NS_SERVER, &from, buf)) {
        if (CvarOn(com_sv_running)) Com_ServerPacketTimed(from, buf);
    }
}

int Com_EventLoop(void) {
    byte bufData[MAX_MSGLEN];
    msg_t buf;
    MSG_Init(&buf, bufData, sizeof(bufData));

    for (;;) {
        NET_FlushPacketQueue();
        sysEvent_t e = Com_GetEvent();
        int32_t type = EventType(&e);
        if (type == SE_NONE) {
            if (e.evPtr) Z_Free(e.evPtr);
            DrainLoopback(&buf);
            return e.evTime;
        }

        switch (type) {
        case SE_KEY: com_client.KeyEvent(e.evValue, e.evValue2, e.evTime); break;
        case SE_CHAR: com_client.CharEvent(e.evValue); break;
        case SE_MOUSE: com_client.MouseEvent(e.evValue, e.evValue2, e.evTime); break;
        case SE_JOYSTICK_AXIS: com_client.JoystickEvent(e.evValue, e.evValue2, e.evTime); break;
        case SE_CONSOLE: DispatchConsole(&e); break;
        case SE_PACKET: DispatchPacket(&e, &buf); break;
        default:
            if (e.evPtr) Z_Free(e.evPtr);
            Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", type);
        }
        if (e.evPtr) Z_Free(e.evPtr);
    }
}

/* ---------------------------------------------- the second event source */

void Com_QueueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr) {
    sysEvent_t *slot = &ev.queued[ev.queuedHead & MASK_QUEUED_EVENTS];
    if (ev.queuedHead - ev.queuedTail >= MAX_QUEUED_EVENTS) {
        Com_Printf("Com_QueueEvent: overflow\n");
        if (slot->evPtr) Z_Free(slot->evPtr);
        ev.queuedTail++;
    }
    ev.queuedHead++;
    if (time == 0) time = Sys_Milliseconds();
    slot->evTime = time;
    slot->evType = type;
    slot->evValue = value;
    slot->evValue2 = value2;
    slot->evPtrLength = ptrLength;
    slot->evPtr = ptr;
}

sysEvent_t Com_GetSystemEvent(void) {
    if (ev.queuedHead > ev.queuedTail) {
        ev.queuedTail++;
        return ev.queued[(ev.queuedTail - 1) & MASK_QUEUED_EVENTS];
    }
    if (const char *line = Sys_ConsoleInput()) {
        size_t len = std::strlen(line) + 1;
        char *copy = (char *)Z_Malloc(len);
        std::memcpy(copy, line, len);
        Com_QueueEvent(0, SE_CONSOLE, 0, 0, (int)len, copy);
    }
    byte data[MAX_MSGLEN];
    msg_t msg;
    netadr_t from;
    MSG_Init(&msg, data, sizeof(data));
    if (NET_GetPacket(&from, &msg)) {
        size_t len = sizeof(netadr_t) + msg.cursize;
        byte *payload = (byte *)Z_Malloc(len);
        std::memcpy(payload, &from, sizeof(netadr_t));
        std::memcpy(payload + sizeof(netadr_t), msg.data, msg.cursize);
        Com_QueueEvent(0, SE_PACKET, 0, 0, (int)len, payload);
    }
    if (ev.queuedHead > ev.queuedTail) {
        ev.queuedTail++;
        return ev.queued[(ev.queuedTail - 1) & MASK_QUEUED_EVENTS];
    }
    sysEvent_t none;
    std::memset(&none, 0, sizeof(none));
    none.evTime = Sys_Milliseconds();
    return none;
}
