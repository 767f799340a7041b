// The query-and-reporting protocol: heartbeats to the master, the query
// reader and parser, reply packets and the "validate" proof.
//
// Everything runs in the server frame on the main thread, except the look-up
// of the master's host name, which runs on a thread of its own: a name
// server that takes seconds to answer must not hold up the frame, so until
// the answer comes, heartbeats wait in the record.
//
// Replies leave room for the query id they end with, so no packet is longer
// than QUERY_PACKET_MAX. A sender gets a burst of answers and then one per
// refill interval: a short query can ask for several full packets, and the
// sender's address is not proven.
#include "server/sv_query.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/common.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/net.h"

// "\\queryid\\" and two 32-bit numbers with their signs and the dot.
#define QUERYID_ROOM 32
#define QUERY_TEXT_MAX (QUERY_PACKET_MAX - QUERYID_ROOM)
// Datagrams read per frame at most, so a flood cannot hold the frame.
#define QUERY_READS_PER_FRAME 64
#define QUERY_DEFAULT_BURST 8
#define QUERY_DEFAULT_REFILL_MSEC 250

struct masterLookup_s {
    std::atomic<int> state{0};  // 0 running, 1 found, 2 not found
    uint32_t address = 0;
};

static masterReport_t staticRecord;

/* ------------------------------------------------------- private helpers */

static uint32_t Tick(void) { return (uint32_t)Sys_RawMilliseconds(); }

static uint32_t AddressOf(const netadr_t &a) {
    return ((uint32_t)a.ip[0] << 24) | ((uint32_t)a.ip[1] << 16) | ((uint32_t)a.ip[2] << 8) | a.ip[3];
}

static bool IsDotted(const char *s) { return s[0] >= '0' && s[0] <= '9'; }

// A name the platform can take as an IPv4 address (a look-up unless it is
// dotted); false when it names none.
static bool ResolveIPv4(const char *name, uint32_t *address) {
    netadr_t a;
    if (!Sys_StringToAdr(name, &a) || a.type != NA_IP) return false;
    *address = AddressOf(a);
    return true;
}

static void SocketSink(masterReport_t *rec, const char *data, int length, uint32_t address, int port) {
    Sys_PlainSocketSend(rec->sock, data, length, address, port);  // a lost reply is the browser's to retry
}

/* ---------------------------------------------------------- the master */

static void StartMasterLookup(masterReport_t *rec, const char *master) {
    Q_strncpyz(rec->masterName, master ? master : "", sizeof(rec->masterName));
    rec->masterPort = MASTER_DEFAULT_PORT;
    std::string host = rec->masterName;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        int port = atoi(host.c_str() + colon + 1);
        if (port > 0 && port < 65536) rec->masterPort = port;
        host.resize(colon);
    }
    rec->masterState = 2;
    rec->lookup.reset();
    if (host.empty()) return;
    if (IsDotted(host.c_str())) {
        if (ResolveIPv4(host.c_str(), &rec->masterAddress)) rec->masterState = 1;
        return;
    }
    rec->masterState = 0;
    auto lookup = std::make_shared<masterLookup_s>();
    rec->lookup = lookup;
    std::thread([lookup, host] {
        uint32_t address = 0;
        bool found = ResolveIPv4(host.c_str(), &address);
        lookup->address = address;
        lookup->state.store(found ? 1 : 2, std::memory_order_release);
    }).detach();
}

static void SendHeartbeatNow(masterReport_t *rec, int state) {
    char text[256];
    if (state)
        Com_sprintf(text, sizeof(text), "\\heartbeat\\%d\\gamename\\%s\\statechanged\\%d",
                    rec->reportedPort, rec->gameName, state);
    else
        Com_sprintf(text, sizeof(text), "\\heartbeat\\%d\\gamename\\%s", rec->reportedPort, rec->gameName);
    Sys_PlainSocketSend(rec->sock, text, (int)strlen(text), rec->masterAddress, rec->masterPort);
}

// Takes the look-up's answer when it has come; a heartbeat held for it
// goes out then.
static void PollMasterLookup(masterReport_t *rec) {
    if (rec->masterState != 0 || !rec->lookup) return;
    int state = rec->lookup->state.load(std::memory_order_acquire);
    if (state == 0) return;
    rec->masterAddress = rec->lookup->address;
    rec->masterState = state;
    rec->lookup.reset();
    if (state == 2) {
        Com_Printf("Master server %s not found; no heartbeats are sent\n", rec->masterName);
        rec->heldHeartbeat = -1;
        return;
    }
    if (rec->heldHeartbeat >= 0) SendHeartbeatNow(rec, rec->heldHeartbeat);
    rec->heldHeartbeat = -1;
}

static void Heartbeat(masterReport_t *rec, int state) {
    rec->lastHeartbeat = Tick();
    PollMasterLookup(rec);
    if (rec->masterState == 1) {
        SendHeartbeatNow(rec, state);
    } else if (rec->masterState == 0 && state >= rec->heldHeartbeat) {
        rec->heldHeartbeat = state;  // a state change outranks a plain heartbeat
    }
}

static void HeartbeatTimer(masterReport_t *rec) {
    if (rec->sock == -1) return;
    PollMasterLookup(rec);
    const uint32_t now = Tick();
    if (rec->lastHeartbeat == 0 || now < rec->lastHeartbeat ||
        now - rec->lastHeartbeat > QUERY_HEARTBEAT_MSEC) {
        Heartbeat(rec, 0);
    } else if (rec->firstHeartbeats > 0 && now - rec->lastHeartbeat > QUERY_FIRST_HEARTBEATS_MSEC) {
        Heartbeat(rec, 0);
        if (++rec->firstHeartbeats > 10) rec->firstHeartbeats = 0;
    }
}

/* ------------------------------------------------------ the rate limit */

static bool AllowReply(masterReport_t *rec, uint32_t address) {
    if (rec->replyRefillMsec <= 0) return true;
    const uint32_t now = Tick();
    const uint32_t full = (uint32_t)rec->replyBurst * (uint32_t)rec->replyRefillMsec;
    querySender_t *slot = nullptr, *oldest = &rec->senders[0];
    for (querySender_t &s : rec->senders) {
        if (s.used && s.address == address) {
            slot = &s;
            break;
        }
        if (!s.used) {
            if (oldest->used) oldest = &s;
        } else if (oldest->used && now - s.lastSeen > now - oldest->lastSeen) {
            oldest = &s;
        }
    }
    if (!slot) {
        slot = oldest;
        slot->used = qtrue;
        slot->address = address;
        slot->credit = full;
    } else {
        uint32_t gained = now - slot->lastSeen;
        slot->credit = gained >= full - slot->credit ? full : slot->credit + gained;
    }
    slot->lastSeen = now;
    if (slot->credit < (uint32_t)rec->replyRefillMsec) return false;
    slot->credit -= (uint32_t)rec->replyRefillMsec;
    return true;
}

/* ------------------------------------------------------------- replies */

static void Flush(masterReport_t *rec) {
    if (!rec->replyLength) return;
    char tail[QUERYID_ROOM + 1];
    Com_sprintf(tail, sizeof(tail), "\\queryid\\%d.%d", rec->queryId, rec->packetNumber);
    memcpy(rec->reply + rec->replyLength, tail, strlen(tail) + 1);
    rec->packetNumber++;
    rec->sink(rec, rec->reply, (int)strlen(rec->reply), rec->replyAddress, rec->replyPort);
    rec->replyLength = 0;
    rec->reply[0] = 0;
}

// A text that fits the reply joins it; one that fits a packet starts the
// next; a longer one is cut before a key (a backslash with an even number
// of backslashes before it) and goes out piece by piece.
static void AddPiece(masterReport_t *rec, const char *text, int length) {
    if (rec->replyLength + length > QUERY_TEXT_MAX) Flush(rec);
    memcpy(rec->reply + rec->replyLength, text, (size_t)length);
    rec->replyLength += length;
    rec->reply[rec->replyLength] = 0;
}

static void AddText(masterReport_t *rec, const char *text) {
    int length = (int)strlen(text);
    while (length > QUERY_TEXT_MAX) {
        int cut = 0, backslashes = 0;
        for (int i = 0; i <= QUERY_TEXT_MAX; i++) {
            if (text[i] != '\\') continue;
            if (i > 0 && backslashes % 2 == 0) cut = i;
            backslashes++;
        }
        if (!cut) return;  // nothing to cut at: the rest is dropped
        AddPiece(rec, text, cut);
        text += cut;
        length -= cut;
    }
    if (length) AddPiece(rec, text, length);
}

static void AddBuilder(masterReport_t *rec, MasterReport_Builder build) {
    char out[QUERY_BUILDER_SIZE];
    memset(out, 0, sizeof(out));
    if (build) build(out, (int)sizeof(out), rec->user);
    out[sizeof(out) - 1] = 0;
    AddText(rec, out);
}

/* ------------------------------------------------------ query parsing */

// The value of "\\key\\" in the query, or null when the key is absent.
static const char *QueryValue(masterReport_t *rec, const char *query, const char *key) {
    char pattern[32];
    Com_sprintf(pattern, sizeof(pattern), "\\%s\\", key);
    const char *at = strstr(query, pattern);
    if (!at) return nullptr;
    at += strlen(pattern);
    char *value = rec->values[rec->valueTurn];
    rec->valueTurn ^= 1;
    size_t n = 0;
    while (at[n] && at[n] != '\\' && n < sizeof(rec->values[0]) - 1) {
        value[n] = at[n];
        n++;
    }
    value[n] = 0;
    return value;
}

static void ParseQuery(masterReport_t *rec, const char *query, uint32_t address, int port) {
    if (query[0] == ';') return;
    rec->queryId = (int32_t)((uint32_t)rec->queryId + 1);  // wraps, never overflows
    rec->packetNumber = 0;
    if (rec->firstHeartbeats > 0) rec->firstHeartbeats = 0;
    rec->replyLength = 0;
    rec->reply[0] = 0;
    rec->replyAddress = address;
    rec->replyPort = port;

    const bool basic = QueryValue(rec, query, "basic") != nullptr;
    const bool info = QueryValue(rec, query, "info") != nullptr;
    const bool rules = QueryValue(rec, query, "rules") != nullptr;
    const bool players = QueryValue(rec, query, "players") != nullptr;
    const bool status = QueryValue(rec, query, "status") != nullptr;
    const bool packets = QueryValue(rec, query, "packets") != nullptr;
    const char *echo = QueryValue(rec, query, "echo");
    char challenge[sizeof(rec->values[0])];
    const char *secure = QueryValue(rec, query, "secure");
    if (secure) Q_strncpyz(challenge, secure, sizeof(challenge));

    if (basic) AddBuilder(rec, rec->basic);
    if (info) AddBuilder(rec, rec->info);
    if (rules) AddBuilder(rec, rec->rules);
    if (players) AddBuilder(rec, rec->players);
    if (status) {
        AddBuilder(rec, rec->basic);
        AddBuilder(rec, rec->info);
        AddBuilder(rec, rec->rules);
        AddBuilder(rec, rec->players);
    }
    if (packets) {
        AddBuilder(rec, rec->basic);
        Flush(rec);
        AddBuilder(rec, rec->info);
        Flush(rec);
        AddBuilder(rec, rec->rules);
        Flush(rec);
        AddBuilder(rec, rec->players);
    }
    if (echo && strlen(echo) <= QUERY_ECHO_MAX) {
        char text[QUERY_ECHO_MAX + 32];
        Com_sprintf(text, sizeof(text), "\\echoresponse\\%s", echo);
        AddText(rec, text);
    }

    // An empty key proves nothing, so it gets no proof.
    const int keyLength = (int)strlen(rec->secretKey);
    if (secure && keyLength && strlen(challenge) <= QUERY_CHALLENGE_MAX) {
        unsigned char data[QUERY_CHALLENGE_MAX];
        const int length = (int)strlen(challenge);
        memcpy(data, challenge, (size_t)length);
        MasterReport_Encrypt(rec->secretKey, data, length);
        char text[32 + (QUERY_CHALLENGE_MAX + 2) / 3 * 4];
        const int n = (int)strlen("\\validate\\");
        memcpy(text, "\\validate\\", (size_t)n);
        MasterReport_Encode(data, length, text + n);
        AddText(rec, text);
    }
    AddText(rec, "\\final\\");
    Flush(rec);
}

/* ------------------------------------------------- the cipher and code */

void MasterReport_Encrypt(const char *key, unsigned char *data, int length) {
    const int keyLength = (int)strlen(key);
    if (!keyLength) return;
    unsigned char table[256];
    for (int i = 0; i < 256; i++) table[i] = (unsigned char)i;
    unsigned j = 0;
    for (int i = 0; i < 256; i++) {
        j = (j + (unsigned char)key[i % keyLength] + table[i]) & 255;
        unsigned char t = table[i];
        table[i] = table[j];
        table[j] = t;
    }
    unsigned x = 0, y = 0;
    for (int n = 0; n < length; n++) {
        x = (x + data[n] + 1) & 255;
        y = (y + table[x]) & 255;
        unsigned char t = table[x];
        table[x] = table[y];
        table[y] = t;
        data[n] ^= table[(table[x] + table[y]) & 255];
    }
}

int MasterReport_Encode(const unsigned char *data, int length, char *out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int n = 0;
    for (int i = 0; i < length; i += 3) {
        unsigned char g[3] = {data[i], 0, 0};
        if (i + 1 < length) g[1] = data[i + 1];
        if (i + 2 < length) g[2] = data[i + 2];
        out[n++] = alphabet[g[0] >> 2];
        out[n++] = alphabet[((g[0] & 3) << 4) | (g[1] >> 4)];
        out[n++] = alphabet[((g[1] & 15) << 2) | (g[2] >> 6)];
        out[n++] = alphabet[g[2] & 63];
    }
    out[n] = 0;
    return n;
}

/* ---------------------------------------------------------- public calls */

masterReport_t *MasterReport_Record(void) { return &staticRecord; }

int MasterReport_Init(masterReport_t **out, const char *bindAddress, int basePort,
                      const char *gameName, const char *secretKey, const char *master,
                      MasterReport_Builder basic, MasterReport_Builder info,
                      MasterReport_Builder rules, MasterReport_Builder players, void *user) {
    int sock = Sys_PlainSocketOpen();
    if (sock == -1) return MASTERREPORT_NO_SOCKET;

    // "localhost" is the default, and as for the engine's own socket it
    // means every interface; a loopback address asked for by number or by
    // another name binds the loopback alone.
    uint32_t address = 0;
    if (bindAddress && *bindAddress && Q_stricmp(bindAddress, "localhost") &&
        !ResolveIPv4(bindAddress, &address)) {
        Sys_PlainSocketClose(sock);
        return MASTERREPORT_NO_PORT;
    }
    int bound = -1;
    for (int i = 0; i < 100 && bound == -1; i++) {
        const int port = basePort ? basePort + i : 0;
        if (port > 65535) break;
        if (Sys_PlainSocketBind(sock, address, port)) bound = port;
        if (!basePort) break;
    }
    if (bound == -1 || !Sys_PlainSocketName(sock, nullptr, &bound)) {
        Sys_PlainSocketClose(sock);
        return MASTERREPORT_NO_PORT;
    }

    masterReport_t *rec = out ? new masterReport_t() : &staticRecord;
    if (!out) *rec = masterReport_t();
    rec->allocated = out ? qtrue : qfalse;
    Q_strncpyz(rec->gameName, gameName ? gameName : "", sizeof(rec->gameName));
    Q_strncpyz(rec->secretKey, secretKey ? secretKey : "", sizeof(rec->secretKey));
    rec->basic = basic;
    rec->info = info;
    rec->rules = rules;
    rec->players = players;
    rec->user = user;
    rec->reportedPort = bound;
    rec->sock = sock;
    rec->queryId = 1;
    rec->packetNumber = 0;
    rec->firstHeartbeats = 1;
    rec->lastHeartbeat = 0;
    rec->replyBurst = QUERY_DEFAULT_BURST;
    rec->replyRefillMsec = QUERY_DEFAULT_REFILL_MSEC;
    rec->sink = SocketSink;
    StartMasterLookup(rec, master);
    if (out) *out = rec;
    return MASTERREPORT_OK;
}

void MasterReport_SendStateChanged(masterReport_t *rec) {
    if (!rec || rec->sock == -1) return;
    Heartbeat(rec, 1);
}

void MasterReport_HandleDatagram(masterReport_t *rec, const void *data, int length, uint32_t address,
                                 int port) {
    if (length < 0) return;
    char query[QUERY_RECEIVE_MAX + 1];
    if (length > QUERY_RECEIVE_MAX) length = QUERY_RECEIVE_MAX;
    memcpy(query, data, (size_t)length);
    query[length] = 0;
    if (!AllowReply(rec, address)) return;
    ParseQuery(rec, query, address, port);
}

void MasterReport_ProcessQueries(masterReport_t *rec) {
    if (!rec || rec->sock == -1) return;
    HeartbeatTimer(rec);
    for (int n = 0; n < QUERY_READS_PER_FRAME && Sys_PlainSocketReadable(rec->sock); n++) {
        char buf[QUERY_RECEIVE_MAX];
        uint32_t address = 0;
        int port = 0;
        int length = Sys_PlainSocketReceive(rec->sock, buf, (int)sizeof(buf), &address, &port);
        if (length < 0) continue;
        MasterReport_HandleDatagram(rec, buf, length, address, port);
    }
}

// The platform's sockets are the engine's too, so there is nothing
// process-wide to tear down here: only this socket closes.
void MasterReport_Shutdown(masterReport_t *rec) {
    if (!rec) return;
    Sys_PlainSocketClose(rec->sock);
    rec->sock = -1;
    rec->lastHeartbeat = 0;
    rec->lookup.reset();  // a look-up still running finishes on its own
    rec->heldHeartbeat = -1;
    if (rec->allocated) delete rec;
}
