// The server browser's back end: the LAN scan ("localservers"), the master
// server's list ("globalservers"), single pings and status queries, the
// message of the day and "fastconnect". Requests go out as connectionless
// packets; the answers come back through the connection's dispatch and fill
// the lists the UI shows.
//
// Every answer is outside input from anyone who knows the client's port, so
// each is taken only while a request to its sender is pending: the master's
// list from the master asked, a ping answer into the slot of its address, a
// status into the slot of its address, the MOTD with the challenge sent.
#include "client/cl_browser.h"

#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/netchan.h"

// Static storage starts this zeroed, so every ping slot has port 0 and counts as free, and an
// untouched status slot has start time 0 and counts as the oldest.
clientBrowser_t clb;

// The test is age > 499, so a ping still waiting gives up its slot from 500 ms on.
static constexpr int PING_STALE_MSEC = 499;
static constexpr int FASTCONNECT_MSEC = 10000;
static constexpr int PROTOCOL_VERSION = 8;
static const int kLanPorts[] = {12203, 12204, 12205, 12206};

/* ----------------------------------------------------------- the entries */

static void ClearEntry(serverInfo_t *e, netadr_t adr) {
    // The visible flag belongs to the UI, so it is carried across the memset. The ping becomes -1
    // rather than 0 because 0 is what CL_Ping_f stores while a ping is under way.
    int visible = e->visible;
    memset(e, 0, sizeof(*e));
    e->adr = adr;
    e->ping = -1;
    e->visible = visible;
}

// With a null info only the ping changes and the descriptive fields keep their last values;
// CL_Ping_f relies on this. Numbers go through atoi, so text that isn't a number becomes 0.
static void SetServerInfo(serverInfo_t *e, const char *info, int ping) {
    if (info) {
        e->clients = atoi(Info_ValueForKey(info, "clients"));
        Q_strncpyz(e->hostName, Info_ValueForKey(info, "hostname"), sizeof(e->hostName));
        Q_strncpyz(e->mapName, Info_ValueForKey(info, "mapname"), sizeof(e->mapName));
        e->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
        Q_strncpyz(e->game, Info_ValueForKey(info, "game"), sizeof(e->game));
        e->gameType = atoi(Info_ValueForKey(info, "gametype"));
        e->netType = atoi(Info_ValueForKey(info, "nettype"));
        e->minPing = atoi(Info_ValueForKey(info, "minping"));
        e->maxPing = atoi(Info_ValueForKey(info, "maxping"));
    }
    e->ping = ping;
}

// Walks the array's whole capacity, not the number of entries in use, and doesn't stop at the
// first match, so duplicates of an address are all updated.
static void SetListByAddress(serverInfo_t *list, int count, netadr_t from, const char *info, int ping) {
    for (int i = 0; i < count; i++)
        if (NET_CompareAdr(from, list[i].adr)) SetServerInfo(&list[i], info, ping);
}

void CL_SetServerInfoByAddress(netadr_t from, const char *info, int ping) {
    SetListByAddress(clb.localServers, MAX_OTHER_SERVERS, from, info, ping);
    SetListByAddress(clb.mplayerServers, MAX_OTHER_SERVERS, from, info, ping);
    SetListByAddress(clb.globalServers, MAX_GLOBAL_SERVERS, from, info, ping);
    SetListByAddress(clb.favoriteServers, MAX_OTHER_SERVERS, from, info, ping);
}

/* ------------------------------------------------------------ LAN scan */

void CL_LocalServers_f(void) {
    const char *text = "Scanning for servers on the local network...\n";
    Com_Printf("%s", text);
    Cvar_Set("cl_langamerefreshstatus", text);
    // The count and the source are set before the broadcast: CL_ServerInfoPacket adds unrequested
    // answers to this list only while the source is AS_LOCAL, and it appends at the count.
    clb.numlocalservers = 0;
    clb.pingUpdateSource = AS_LOCAL;
    netadr_t none = {};
    // Entries past the count are still searched by CL_SetServerInfoByAddress, so the addresses of
    // the previous scan have to go as well.
    for (serverInfo_t &e : clb.localServers) ClearEntry(&e, none);

    // Twice, against loss; the text is sent without its terminator.
    for (int round = 0; round < 2; round++) {
        for (int port : kLanPorts) {
            netadr_t to = {};
            to.type = NA_BROADCAST;
            to.port = BigShort((uint16_t)port);
            NET_OutOfBandPrint(NS_CLIENT, to, "getinfo xxx");
        }
    }
}

/* ------------------------------------------------------- master server */

void CL_GlobalServers_f(void) {
    if (Cmd_Argc() < 2) {
        Com_Printf("usage: globalservers <master# 0-1> <protocol> [keywords]\n");
        return;
    }
    clb.masterNum = atoi(Cmd_Argv(1));
    Com_Printf("Requesting servers from the master...\n");
    netadr_t to;
    // An unresolved name leaves the list counts, the ping source and any earlier pending request
    // as they were; only masterNum has changed by then.
    if (!NET_StringToAdr(Cvar_VariableString("cl_master"), &to)) return;
    // Type and port are forced, so whatever port the cvar's text gave is replaced by PORT_MASTER.
    to.type = NA_IP;
    to.port = BigShort(PORT_MASTER);
    if (clb.masterNum == 1) {
        // The -1 keeps the entries in place but marks the list as awaiting an answer; the first
        // accepted packet turns it into 0, and later packets of the same answer append.
        clb.nummplayerservers = -1;
        clb.pingUpdateSource = AS_MPLAYER;
    } else {
        clb.numglobalservers = -1;
        clb.pingUpdateSource = AS_GLOBAL;
    }
    clb.masterAddress = to;
    clb.masterPending = qtrue;

    // The arguments after the master number are passed on joined by blanks: "globalservers 0 8
    // full empty" sends "getservers 8 full empty".
    std::string command = std::string("getservers ") + Cmd_Argv(2);
    for (int i = 3; i < Cmd_Argc(); i++) command += std::string(" ") + Cmd_Argv(i);
    // The command goes through "%s" because typed keywords may contain percent signs.
    NET_OutOfBandPrint(NS_CLIENT, to, "%s", command.c_str());
}

// Works in two passes: the records are first parsed into a local array, then stored in the list
// that masterNum selects. An answer may span several packets, since the request stays pending
// until the end mark is seen.
void CL_ServersResponsePacket(netadr_t from, msg_t *msg) {
    // Only the master asked, and only until its list has ended.
    if (!clb.masterPending || !NET_CompareAdr(from, clb.masterAddress)) {
        Com_DPrintf("getserversResponse from %s, not the master asked.  Ignored.\n", NET_AdrToString(from));
        return;
    }
    Com_Printf("CL_ServersResponsePacket\n");
    if (clb.numglobalservers == -1) {
        clb.numglobalservers = 0;
        clb.numGlobalServerAddresses = 0;
    }
    if (clb.nummplayerservers == -1) clb.nummplayerservers = 0;

    serverAddress_t found[MAX_SERVERSPERPACKET];
    int count = 0;
    const byte *p = msg->data;
    const byte *end = msg->data + msg->cursize;
    while (p < end && count < MAX_SERVERSPERPACKET) {
        while (p < end && *p != '\\') p++;
        // a record: '\', four address bytes, two port bytes, '\'
        if (end - p < 8 || p[7] != '\\') break;
        serverAddress_t &a = found[count++];
        memcpy(a.ip, p + 1, 4);
        // Copied bytewise because the field may be unaligned in the packet. The debug print builds
        // the number from the bytes instead: 0x2F and 0xAB give 47 * 256 + 171 = 12203 on any
        // host.
        memcpy(&a.port, p + 5, 2);  // stays in network order
        Com_DPrintf("server: %d ip: %d.%d.%d.%d:%d\n", count, a.ip[0], a.ip[1], a.ip[2], a.ip[3],
                    (p[5] << 8) | p[6]);
        // A record takes 8 bytes but the step is 7, since its closing backslash also opens the
        // next record. The scan thus lands on separators, and an address or port byte that happens
        // to be a backslash isn't mistaken for one.
        p += 7;
        if (end - p >= 4 && p[1] == 'E' && p[2] == 'O' && p[3] == 'T') {
            clb.masterPending = qfalse;
            break;
        }
    }

    bool mplayer = clb.masterNum == 1;
    // The master number chosen at the request decides the list, its counter and its capacity
    // together; they must stay matched or the bound below would guard the wrong array.
    serverInfo_t *list = mplayer ? clb.mplayerServers : clb.globalServers;
    int32_t *listCount = mplayer ? &clb.nummplayerservers : &clb.numglobalservers;
    int room = mplayer ? MAX_OTHER_SERVERS : MAX_GLOBAL_SERVERS;
    for (int i = 0; i < count; i++) {
        netadr_t adr = {};
        adr.type = NA_IP;
        memcpy(adr.ip, found[i].ip, 4);
        adr.port = found[i].port;
        // Once the global list holds its 2048 entries, further servers are kept as bare addresses,
        // up to 2048 more. The AS_MPLAYER list has no such overflow, so its surplus is dropped.
        if (*listCount < room) {
            serverInfo_t *e = &list[(*listCount)++];
            memset(e, 0, sizeof(*e));
            e->adr = adr;
            e->ping = -1;
        } else if (!mplayer && clb.numGlobalServerAddresses < MAX_GLOBAL_SERVERS) {
            clb.globalServerAddresses[clb.numGlobalServerAddresses++] = found[i];
        }
    }
    int total = *listCount + (mplayer ? 0 : clb.numGlobalServerAddresses);
    Com_Printf("%d servers parsed (total %d)\n", count, total);
}

/* ---------------------------------------------------------------- pings */

static ping_t *FreePingSlot(void) {
    // Picks a slot without claiming it; the caller must fill it in. A free or stale slot is taken
    // first, otherwise the one sent earliest is overwritten even if still waiting.
    for (ping_t &p : clb.pings) {
        if (!p.adr.port) return &p;
        // For an answered ping the age is its round trip, not the time since: one answered in 41
        // ms is never stale and goes only when it is the oldest, while one answered in 600 ms can
        // be replaced at once.
        int age = p.time ? p.time : cls.realtime - p.start;
        if (age > PING_STALE_MSEC) {
            p.adr.port = 0;
            return &p;
        }
    }
    ping_t *oldest = &clb.pings[0];
    for (ping_t &p : clb.pings)
        if (p.start < oldest->start) oldest = &p;
    return oldest;
}

void CL_Ping_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: ping [server]\n");
        return;
    }
    netadr_t to;
    if (!NET_StringToAdr(Cmd_Argv(1), &to)) return;
    // Must come before the slot is filled, because a port of 0 would mark the slot as free and the
    // answer would be ignored.
    if (!to.port) to.port = BigShort(PORT_SERVER);
    ping_t *slot = FreePingSlot();
    memset(slot, 0, sizeof(*slot));
    slot->adr = to;
    slot->start = cls.realtime;
    slot->time = 0;
    // The null info keeps the names already listed for this address and only sets its ping to 0
    // until the answer arrives.
    CL_SetServerInfoByAddress(to, nullptr, 0);
    // The escape ends at the "g", which is no hex digit, so one byte of value 2 precedes the word.
    NET_OutOfBandPrint(NS_CLIENT, to, "\x02getinfo");
}

// An answer is first matched to a waiting ping, which updates the lists and ends there. Only an
// answer no ping was waiting for can add a server to the LAN list.
void CL_ServerInfoPacket(netadr_t from, msg_t *msg) {
    char info[MAX_INFO_STRING];
    Q_strncpyz(info, MSG_ReadString(msg), sizeof(info));
    int protocol = atoi(Info_ValueForKey(info, "protocol"));
    // A missing protocol key reads as 0 and is refused like any other version.
    if (protocol != PROTOCOL_VERSION) {
        Com_DPrintf("Different protocol info packet: %s\n", info);
        return;
    }

    for (ping_t &p : clb.pings) {
        if (!p.adr.port || p.time || !NET_CompareAdr(from, p.adr)) continue;
        // The extra 1 keeps the time nonzero, since 0 means still waiting: sent at 1000 and
        // answered at 1040 gives 41, and an answer within the same frame gives 1.
        p.time = cls.realtime - p.start + 1;
        Com_DPrintf("ping time %dms from %s\n", p.time, NET_AdrToString(from));
        Q_strncpyz(p.info, info, sizeof(p.info));
        const char *nettype = (from.type == NA_BROADCAST || from.type == NA_IP) ? "1" : "0";
        // Overwrites whatever nettype the server sent, so the listed value comes from the address
        // the packet arrived from.
        Info_SetValueForKey(p.info, "nettype", nettype);
        CL_SetServerInfoByAddress(from, p.info, p.time);
        return;
    }

    if (clb.pingUpdateSource != AS_LOCAL) return;
    // The scan is broadcast twice, so a server normally answers twice; the second answer stops
    // here.
    for (int i = 0; i < clb.numlocalservers; i++)
        if (NET_CompareAdr(from, clb.localServers[i].adr)) return;
    if (clb.numlocalservers == MAX_OTHER_SERVERS) {
        Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
        return;
    }
    serverInfo_t *e = &clb.localServers[clb.numlocalservers++];
    // The new entry holds just its address and type, with ping -1; names and player counts arrive
    // through CL_SetServerInfoByAddress once a ping to it is answered.
    ClearEntry(e, from);
    e->netType = from.type;

    const char *extra = MSG_ReadString(msg);
    if (extra[0]) {
        size_t n = strlen(extra);
        Com_Printf("%s: %s%s", NET_AdrToString(from), extra, extra[n - 1] == '\n' ? "" : "\n");
    }
}

/* -------------------------------------------------------- server status */

static serverStatus_t *StatusSlot(netadr_t from) {
    // The order matters: a slot already holding this address is reused first, then one whose
    // answer was printed, then the one started earliest.
    for (serverStatus_t &s : clb.statuses)
        if (NET_CompareAdr(from, s.address)) return &s;
    for (serverStatus_t &s : clb.statuses)
        if (s.retrieved) return &s;
    serverStatus_t *oldest = &clb.statuses[0];
    for (serverStatus_t &s : clb.statuses)
        if (s.startTime < oldest->startTime) oldest = &s;
    return oldest;
}

void CL_ServerStatus_f(void) {
    netadr_t to;
    const char *server;
    if (Cmd_Argc() != 2) {
        // Without an argument the current server is asked, which needs a live connection; a demo
        // has no server behind it.
        if (cls.state != CA_ACTIVE || clc.demoplaying) {
            Com_Printf("Not connected to a server.\n");
            Com_Printf("Usage: serverstatus [server]\n");
            return;
        }
        server = cls.servername;
    } else {
        server = Cmd_Argv(1);
    }
    if (!NET_StringToAdr(server, &to)) return;
    if (!to.port) to.port = BigShort(PORT_SERVER);
    NET_OutOfBandPrint(NS_CLIENT, to, "getstatus");
    serverStatus_t *s = StatusSlot(to);
    s->address = to;
    s->print = qtrue;
    s->pending = qtrue;
    s->startTime = Sys_Milliseconds();
}

// Appends within the text's bound: an answer may run to a whole packet.
static void StatusAppend(serverStatus_t *s, const char *text) { Q_strcat(s->string, sizeof(s->string), text); }

void CL_ServerStatusResponse(netadr_t from, msg_t *msg) {
    serverStatus_t *s = nullptr;
    for (serverStatus_t &slot : clb.statuses)
        if (NET_CompareAdr(from, slot.address)) s = &slot;
    if (!s) return;

    const char *line = MSG_ReadStringLine(msg);
    Q_strncpyz(s->string, line, sizeof(s->string));
    if (s->print) {
        Com_Printf("Server settings:\n");
        const char *p = line;
        char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
        while (*p) {
            Info_NextPair(&p, key, value);
            // An empty key ends the list even if text remains, so malformed settings can't keep
            // the loop running.
            if (!key[0]) break;
            Com_Printf("%-24s", key);
            Com_Printf("%s\n", value);
        }
    }
    StatusAppend(s, "\\");
    if (s->print) {
        Com_Printf("\nPlayers:\n");
        Com_Printf("num: score: ping: name:\n");
    }
    for (int i = 0;; i++) {
        line = MSG_ReadStringLine(msg);
        // An empty line ends the players, as does the end of the message.
        if (!line[0]) break;
        StatusAppend(s, "\\");
        StatusAppend(s, line);
        if (s->print) {
            int score = 0, ping = 0;
            score = atoi(line);
            const char *blank = strchr(line, ' ');
            if (blank) ping = atoi(blank + 1);
            const char *name = blank ? strchr(blank + 1, ' ') : nullptr;
            Com_Printf("%-2d   %-3d    %-3d   %s\n", i, score, ping, name ? name + 1 : "unknown");
        }
    }
    StatusAppend(s, "\\");
    s->time = Sys_Milliseconds();
    s->pending = qfalse;
    if (s->print) s->retrieved = qtrue;
}

/* ------------------------------------------------------ message of the day */

void CL_ClearMotdInfo(void) { clb.updateInfoString[0] = 0; }

// From the system's random source: a guessable challenge would let anyone
// answer in the update server's name.
static int32_t MotdChallenge(void) {
    int32_t value = 0;
    // A short read counts as a failure too, so a partly filled value is never used.
    if (getrandom(&value, sizeof(value), 0) != (ssize_t)sizeof(value))
        value = (Sys_Milliseconds() << 16) ^ (int32_t)(intptr_t)&value;
    return value;
}

void CL_RequestMotd(void) {
    if (!Cvar_VariableIntegerValue("cl_motd")) return;
    // No update server runs for this engine yet: the default names none.
    const char *host = Cvar_Get("cl_updateServer", "update.tarnwheel.invalid", 0)->string;
    Com_Printf("Resolving %s\n", host);
    if (!NET_StringToAdr(host, &clb.updateServer)) {
        Com_Printf("Couldn't resolve address\n");
        return;
    }
    clb.updateServer.port = BigShort(PORT_UPDATE);
    const byte *ip = clb.updateServer.ip;
    Com_Printf("%s resolved to %i.%i.%i.%i:%i\n", host, ip[0], ip[1], ip[2], ip[3], PORT_UPDATE);

    // Stored before the request leaves, since CL_MotdPacket accepts only an answer that repeats
    // this text.
    Com_sprintf(clb.updateChallenge, sizeof(clb.updateChallenge), "%i", MotdChallenge());
    char info[MAX_INFO_STRING] = "";
    Info_SetValueForKey(info, "challenge", clb.updateChallenge);
    Info_SetValueForKey(info, "renderer", (const char *)cls.glconfig.renderer_string);
    Info_SetValueForKey(info, "version", Cvar_VariableString("version"));
    // The quotes make the info string a single argument when the receiver splits the line into
    // tokens.
    NET_OutOfBandPrint(NS_CLIENT, clb.updateServer, "getmotd \"%s\"\n", info);
}

// Expects the packet's command line to be tokenized already, with the info string as argument 1.
// Sender and challenge must both match before anything is stored.
void CL_MotdPacket(netadr_t from) {
    if (!NET_CompareAdr(from, clb.updateServer)) return;
    const char *info = Cmd_Argv(1);
    // The first test matters before any request: an absent challenge key would otherwise compare
    // equal to the still empty stored one.
    if (!clb.updateChallenge[0] || strcmp(Info_ValueForKey(info, "challenge"), clb.updateChallenge)) return;
    Q_strncpyz(clb.updateInfoString, info, sizeof(clb.updateInfoString));
    Cvar_Set2("cl_motdString", Info_ValueForKey(clb.updateInfoString, "motd"), qtrue);
}

/* ---------------------------------------------------------- fastconnect */

void CL_FastConnect_f(void) {
    // Runs as a poll: each call either connects, starts a scan or queues itself again, so the
    // client keeps running frames in between. A list left by an earlier scan connects at once, to
    // its first entry.
    if (clb.numlocalservers) {
        Com_Printf("Done.\n Connecting To Server\n");
        for (int i = 0; i < clb.numlocalservers; i++)
            Com_Printf("Server %i - '%s'\n", i, clb.localServers[i].hostName);
        clb.fastconnectSearching = qfalse;
        // The address: the host name is only what the server calls itself.
        std::string address = NET_AdrToString(clb.localServers[0].adr);
        CL_Connect(address.c_str());
        Cbuf_AddText("popmenu 0 ; wait 500 ; popmenu 0 ; wait 500 ; popmenu 0\n");
        return;
    }
    if (!clb.fastconnectSearching) {
        clb.fastconnectSearching = qtrue;
        // Fixed once per search: started at realtime 20000, it gives up on the first call at 30000
        // or later.
        clb.fastconnectDeadline = cls.realtime + FASTCONNECT_MSEC;
        // Empties the LAN list, so the next call finds only servers that answered this scan.
        CL_LocalServers_f();
        Com_Printf("Searching...");
        Com_Printf(".");
        Cbuf_AddText("wait 500 ; fastconnect\n");
        return;
    }
    if (cls.realtime < clb.fastconnectDeadline) {
        Com_Printf(".");
        Cbuf_AddText("wait 500 ; fastconnect\n");
        return;
    }
    Com_Printf("Done. !Server Not Found!\n");
    // Cleared so that the next "fastconnect" starts a new scan with a new deadline.
    clb.fastconnectSearching = qfalse;
}
