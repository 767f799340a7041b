// Packets from programs that are not connected: status and information
// queries, challenges, connecting and the remote console.
//
// Anyone can send these, from any address they like to claim, so nothing
// here trusts the sender: challenges are drawn from the system's random
// source, one address can hold only a few challenge entries, replies are
// rate-limited per address and overall so the server amplifies nothing,
// and the remote console keeps its time limit per sender, bounds the
// senders it checks at once, and compares its password in constant time
// without ever printing it.
#include <sys/random.h>

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/events.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/huffman.h"
#include "server/sv_local.h"

#define PROTOCOL_VERSION 8
#define MAX_CHALLENGES_PER_ADDRESS 8  // a flood from one address evicts only its own
#define RCON_MSEC 500
#define RCON_SENDERS 64
#define QUERY_SENDERS 256
#define QUERY_CHALLENGE_MAX 128
// Queries answered per sender: a burst, then one every QUERY_SENDER_MSEC.
#define QUERY_SENDER_BURST 8
#define QUERY_SENDER_MSEC 250
// Queries answered by the whole server: a burst, then one a millisecond.
#define QUERY_TOTAL_BURST 512
#define QUERY_TOTAL_MSEC 1
#define REDIRECT_SIZE 1008

// One sender of rcon requests or queries, remembered for its limit.
struct SenderSlot {
    netadr_t adr;
    int32_t last;    // time of the last accepted request, or the bucket's refill
    int32_t tokens;  // queries the sender may still send at once
    bool used;
};

// One sender of rcon requests whose window is running, or who gave the
// right password once (an operator's entry is never handed to another).
struct RconSlot {
    netadr_t adr;
    int32_t last;  // time of the last checked request
    bool used;
    bool trusted;
};

static struct {
    RconSlot rcon[RCON_SENDERS];
    int32_t rconOverflowLast;  // the one window shared when every slot is busy
    bool rconOverflowUsed;
    SenderSlot query[QUERY_SENDERS];
    int32_t totalTokens;
    int32_t totalLast;
    bool totalStarted;
    char redirectBuffer[REDIRECT_SIZE];
} sc;

/* ---------------------------------------------------------- private helpers */

static int CvarInt(const char *name) { return Cvar_VariableIntegerValue(name); }

static bool SinglePlayer(void) { return !sv_gametype->integer || CvarInt("ui_singlePlayerActive"); }

static int MaxClients(void) {
    int n = sv_maxclients ? sv_maxclients->integer : 0;
    return n < svs.numClients ? n : svs.numClients;
}

static int32_t RandomChallenge(void) {
    int32_t value = 0;
    if (getrandom(&value, sizeof(value), 0) != (ssize_t)sizeof(value))
        value = (Sys_Milliseconds() << 16) ^ (int32_t)(intptr_t)&value ^ svs.time;
    return value;
}

// The slot of this sender (address without the port), or the one unused
// longest, which it takes over.
static SenderSlot *FindSender(SenderSlot *table, int count, netadr_t from, int now, bool *fresh) {
    SenderSlot *oldest = &table[0];
    for (int i = 0; i < count; i++) {
        SenderSlot *s = &table[i];
        if (s->used && NET_CompareBaseAdr(s->adr, from)) {
            *fresh = false;
            return s;
        }
        if (!s->used) {
            if (oldest->used) oldest = s;
        } else if (oldest->used && s->last - oldest->last < 0) {
            oldest = s;
        }
    }
    *fresh = true;
    *oldest = SenderSlot{};
    oldest->adr = from;
    oldest->used = true;
    oldest->last = now;
    return oldest;
}

static void Refill(int32_t *tokens, int32_t *last, int now, int msec, int burst) {
    const int elapsed = now - *last;
    if (elapsed < 0) {
        *last = now;
        return;
    }
    const int gained = elapsed / msec;
    if (gained <= 0) return;
    *tokens = gained >= burst - *tokens ? burst : *tokens + gained;
    *last += gained * msec;
    if (*tokens == burst) *last = now;
}

// Whether a status or info query from this sender gets an answer.
static bool AllowQuery(netadr_t from) {
    const int now = Sys_Milliseconds();
    if (!sc.totalStarted) {
        sc.totalStarted = true;
        sc.totalTokens = QUERY_TOTAL_BURST;
        sc.totalLast = now;
    }
    Refill(&sc.totalTokens, &sc.totalLast, now, QUERY_TOTAL_MSEC, QUERY_TOTAL_BURST);
    bool fresh;
    SenderSlot *s = FindSender(sc.query, QUERY_SENDERS, from, now, &fresh);
    if (fresh) s->tokens = QUERY_SENDER_BURST;
    Refill(&s->tokens, &s->last, now, QUERY_SENDER_MSEC, QUERY_SENDER_BURST);
    if (s->tokens <= 0 || sc.totalTokens <= 0) return false;
    s->tokens--;
    sc.totalTokens--;
    return true;
}

void SV_ResetQueryLimits(void) { memset(&sc, 0, sizeof(sc)); }

/* ------------------------------------------------------------- challenges */

void SV_GetChallenge(netadr_t from) {
    if (SinglePlayer()) return;

    challenge_t *match = nullptr, *oldest = nullptr, *oldestOwn = nullptr;
    int own = 0;
    for (challenge_t &c : svs.challenges) {
        if (!c.connected && NET_CompareAdr(from, c.adr)) {
            match = &c;
            break;
        }
        if (!oldest || c.time < oldest->time) oldest = &c;
        if (!c.connected && c.adr.type != NA_BOT && NET_CompareBaseAdr(from, c.adr)) {
            own++;
            if (!oldestOwn || c.time < oldestOwn->time) oldestOwn = &c;
        }
    }
    if (!match) {
        // An address at its limit renews its own oldest entry rather than
        // pushing out someone else's.
        match = own >= MAX_CHALLENGES_PER_ADDRESS ? oldestOwn : oldest;
        match->challenge = RandomChallenge();
        match->adr = from;
        match->firstTime = svs.time;
        match->time = svs.time;
        match->connected = qfalse;
    }
    match->pingTime = svs.time;
    NET_OutOfBandPrint(NS_SERVER, from, "challengeResponse %i", match->challenge);
}

/* ------------------------------------------------------------- connecting */

static client_t *FindReconnect(netadr_t from, int qport) {
    for (int i = 0; i < MaxClients(); i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        if (NET_CompareBaseAdr(from, cl->netchan.remoteAddress) &&
            (cl->netchan.qport == qport || from.port == cl->netchan.remoteAddress.port))
            return cl;
    }
    return nullptr;
}

// A free slot from the start index on, or for a local sender the last one
// when only bots hold them; null when the server is full.
static client_t *ChooseSlot(netadr_t from, int start) {
    for (int i = start; i < MaxClients(); i++) {
        if (svs.clients[i].state == CS_FREE) return &svs.clients[i];
    }
    if (!NET_IsLocalAddress(from)) return nullptr;
    for (int i = start; i < MaxClients(); i++) {
        if (svs.clients[i].netchan.remoteAddress.type != NA_BOT) return nullptr;
    }
    if (MaxClients() <= start) return nullptr;
    client_t *last = &svs.clients[MaxClients() - 1];
    SV_DropClient(last, "only bots on server");
    return last;
}

void SVC_DirectConnect(netadr_t from) {
    Com_DPrintf("SVC_DirectConnect ()\n");
    char userinfo[MAX_INFO_STRING];
    Q_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));

    const int version = atoi(Info_ValueForKey(userinfo, "protocol"));
    if (version != PROTOCOL_VERSION) {
        NET_OutOfBandPrint(NS_SERVER, from, "print\nServer uses protocol version %i.\n", PROTOCOL_VERSION);
        Com_DPrintf("    rejected connect from version %i\n", version);
        return;
    }
    const int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
    const int qport = atoi(Info_ValueForKey(userinfo, "qport"));

    client_t *reconnect = FindReconnect(from, qport);
    if (reconnect && svs.time - reconnect->lastConnectTime < 1000 * CvarInt("sv_reconnectlimit")) {
        Com_DPrintf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
        return;
    }

    char ip[64];
    Q_strncpyz(ip, NET_IsLocalAddress(from) ? "localhost" : NET_AdrToString(from), sizeof(ip));
    if (strlen(userinfo) + strlen(ip) + 4 >= MAX_INFO_STRING) {
        NET_OutOfBandPrint(NS_SERVER, from,
                           "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
        return;
    }
    Info_SetValueForKey(userinfo, "ip", ip);

    if (!NET_IsLocalAddress(from)) {
        challenge_t *entry = nullptr;
        int index = 0;
        for (int i = 0; i < MAX_CHALLENGES; i++) {
            if (NET_CompareAdr(from, svs.challenges[i].adr) && svs.challenges[i].challenge == challenge) {
                entry = &svs.challenges[i];
                index = i;
                break;
            }
        }
        if (!entry) {
            NET_OutOfBandPrint(NS_SERVER, from, "print\nNo or bad challenge for address.\n");
            return;
        }
        const int ping = svs.time - entry->pingTime;
        Com_Printf("Client %i connecting with %i challenge ping\n", index, ping);
        entry->connected = qtrue;
        if (!Sys_IsLANAddress(from)) {
            const int minPing = CvarInt("sv_minPing"), maxPing = CvarInt("sv_maxPing");
            if (minPing && ping < minPing) {
                NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is for high pings only\n");
                Com_DPrintf("Client %i rejected on a too low ping\n", index);
                entry->adr.port = 0;
                return;
            }
            if (maxPing && ping > maxPing) {
                NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is for low pings only\n");
                Com_DPrintf("Client %i rejected on a too high ping\n", index);
                return;
            }
        }
    }

    client_t *cl;
    if (reconnect) {
        Com_Printf("%s:reconnect\n", NET_AdrToString(from));
        cl = reconnect;
    } else {
        const char *password = Info_ValueForKey(userinfo, "password");
        const int start = !strcmp(password, Cvar_VariableString("sv_privatePassword")) ? 0
                                                                                        : CvarInt("sv_privateClients");
        cl = ChooseSlot(from, start < 0 ? 0 : start);
        // A full server refuses even its own local player; ending the whole
        // program over it would take every other client down with it.
        if (!cl) {
            NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is full.\n");
            Com_DPrintf("Rejected a connection.\n");
            return;
        }
    }

    // The old occupant's download and queued messages go before the slot
    // is cleared, or they would leak.
    SV_ReleaseClientSlot(cl);
    memset(cl, 0, sizeof(*cl));
    const int slot = (int)(cl - svs.clients);
    cl->gentity = SV_GameEntityForNum(slot);
    cl->challenge = challenge;
    Netchan_Setup(NS_SERVER, &cl->netchan, from, qport);
    SV_Netchan_ClearQueue(cl);
    Q_strncpyz(cl->userinfo, userinfo, sizeof(cl->userinfo));

    const char *denied;
    {
        SV_GameCall call;
        denied = ge->ClientConnect(slot, qtrue);
        SV_GameErrorCheck();
    }
    if (denied) {
        NET_OutOfBandPrint(NS_SERVER, from, "print\n%s\n", denied);
        Com_DPrintf("Game rejected a connection: %s.\n", denied);
        cl->gentity = nullptr;
        return;
    }

    SV_ApplyUserinfo(cl);
    if (cl->state == CS_ZOMBIE) return;  // the user info did not fit
    NET_OutOfBandPrint(NS_SERVER, from, "connectResponse");
    Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", cl->name);
    cl->state = CS_CONNECTED;
    cl->nextSnapshotTime = svs.time;
    cl->lastPacketTime = svs.time;
    cl->lastConnectTime = svs.time;
    cl->gamestateSequence = -1;
    cl->deltaBaseMessage = -1;
    for (clientSnapshot_t &frame : cl->frames) frame.messageAcked = -1;

    int connected = 0;
    for (int i = 0; i < MaxClients(); i++)
        if (svs.clients[i].state >= CS_CONNECTED) connected++;
    if (connected == 1 || connected == MaxClients()) svs.nextHeartbeatTime = -9999;
}

/* ---------------------------------------------------------------- queries */

void SVC_Status(netadr_t from) {
    if (!sv_gametype->integer) return;
    // The reply is up to ~200 times the request: a long challenge or a
    // flood of requests would make the server an amplifier.
    if (strlen(Cmd_Argv(1)) > QUERY_CHALLENGE_MAX) return;
    if (!AllowQuery(from)) return;

    static char infostring[BIG_INFO_STRING];
    Q_strncpyz(infostring, Cvar_InfoString(CVAR_SERVERINFO), sizeof(infostring));
    Info_SetValueForKey_Big(infostring, "challenge", Cmd_Argv(1));

    static char status[MAX_MSGLEN];
    size_t length = 0;
    status[0] = 0;
    for (int i = 0; i < MaxClients(); i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED) continue;
        char line[128];
        const int n = snprintf(line, sizeof(line), "%i %i \"%s\"\n", 0, cl->ping, cl->name);
        if (n < 0 || length + (size_t)n >= MAX_MSGLEN) break;
        memcpy(status + length, line, (size_t)n + 1);
        length += (size_t)n;
    }
    NET_OutOfBandPrint(NS_SERVER, from, "statusResponse\n%s\n%s", infostring, status);
}

void SVC_Info(netadr_t from) {
    if (SinglePlayer()) return;
    if (strlen(Cmd_Argv(1)) > QUERY_CHALLENGE_MAX) return;
    if (!AllowQuery(from)) return;

    const int privateClients = CvarInt("sv_privateClients");
    int count = 0;
    for (int i = privateClients < 0 ? 0 : privateClients; i < svs.numClients; i++)
        if (svs.clients[i].state >= CS_CONNECTED) count++;

    char info[MAX_INFO_STRING];
    info[0] = 0;
    Info_SetValueForKey(info, "challenge", Cmd_Argv(1));
    Info_SetValueForKey(info, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(info, "hostname", Cvar_VariableString("sv_hostname"));
    Info_SetValueForKey(info, "mapname", Cvar_VariableString("mapname"));
    Info_SetValueForKey(info, "clients", va("%i", count));
    Info_SetValueForKey(info, "sv_maxclients", va("%i", svs.numClients - privateClients));
    Info_SetValueForKey(info, "gametype", va("%i", sv_gametype->integer));
    Info_SetValueForKey(info, "gametypestring", Cvar_VariableString("g_gametypestring"));
    Info_SetValueForKey(info, "pure", va("%i", CvarInt("sv_pure")));
    if (CvarInt("sv_minPing")) Info_SetValueForKey(info, "minPing", va("%i", CvarInt("sv_minPing")));
    if (CvarInt("sv_maxPing")) Info_SetValueForKey(info, "maxPing", va("%i", CvarInt("sv_maxPing")));
    const char *game = Cvar_VariableString("fs_game");
    if (game[0]) Info_SetValueForKey(info, "game", game);
    NET_OutOfBandPrint(NS_SERVER, from, "infoResponse\n%s", info);
}

/* --------------------------------------------------------- remote console */

void SV_FlushRedirect(char *outputbuf) {
    NET_OutOfBandPrint(NS_SERVER, svs.redirectAddress, "print\n%s", outputbuf);
}

// Every byte compared whatever the first difference, so the time taken
// tells nothing of how much of a guess was right.
static bool SamePassword(const char *given, const char *password) {
    const size_t a = strlen(given), b = strlen(password);
    unsigned diff = (unsigned)(a ^ b);
    for (size_t i = 0; i < b; i++) diff |= (unsigned char)password[i] ^ (unsigned char)(i < a ? given[i] : 0);
    return diff == 0;
}

// Past one word of the line as the tokenizer reads it: a quoted one ends
// at its closing quote.
static const char *SkipWord(const char *p) {
    while (*p == ' ') p++;
    if (*p == '"') {
        p++;
        while (*p && *p != '"') p++;
        if (*p == '"') p++;
    } else {
        while (*p && *p != ' ') p++;
    }
    while (*p == ' ') p++;
    return p;
}

// The received line after "rcon", its password and the blanks around
// them; quoted or not, nothing of the password is left in the command.
static const char *CommandAfterPassword(const char *line) { return SkipWord(SkipWord(line)); }

// Whether an rcon request from this sender is checked now. Each sender
// gets one check per window. A slot is taken over only once its window
// has ended, never an operator's, so a guesser rotating through more
// addresses than there are slots gains nothing: when every slot is busy
// the senders without one share a single window. At most RCON_SENDERS + 1
// checks per window, however many addresses are used.
static bool RconAllowed(netadr_t from, int now, RconSlot **slot) {
    RconSlot *spare = nullptr;
    for (RconSlot &s : sc.rcon) {
        if (s.used && NET_CompareBaseAdr(s.adr, from)) {
            if (now - s.last < RCON_MSEC) return false;
            s.last = now;
            *slot = &s;
            return true;
        }
        if (!s.used) {
            if (!spare || spare->used) spare = &s;
        } else if (!s.trusted && now - s.last >= RCON_MSEC && (!spare || (spare->used && s.last - spare->last < 0))) {
            spare = &s;
        }
    }
    if (spare) {
        *spare = RconSlot{from, now, true, false};
        *slot = spare;
        return true;
    }
    if (sc.rconOverflowUsed && now - sc.rconOverflowLast < RCON_MSEC) return false;
    sc.rconOverflowUsed = true;
    sc.rconOverflowLast = now;
    *slot = nullptr;
    return true;
}

void SVC_RemoteCommand(netadr_t from, msg_t *msg) {
    (void)msg;
    // One sender's flood holds back only that sender, never the operator.
    const int now = Com_Milliseconds();
    RconSlot *sender;
    if (!RconAllowed(from, now, &sender)) return;

    const char *password = Cvar_VariableString("rconPassword");
    const bool valid = password[0] && SamePassword(Cmd_Argv(1), password);
    if (valid && sender) sender->trusted = true;
    if (valid) Com_Printf("Rcon from %s:\n%s\n", NET_AdrToString(from), Cmd_Argv(2));
    else Com_Printf("Bad rcon from %s:\n%s\n", NET_AdrToString(from), Cmd_Argv(2));

    svs.redirectAddress = from;
    Com_BeginRedirect(sc.redirectBuffer, sizeof(sc.redirectBuffer), SV_FlushRedirect);
    if (!password[0]) {
        Com_Printf("No rconpassword set on the server.\n");
    } else if (!valid) {
        Com_Printf("Bad rconpassword.\n");
    } else {
        char command[1024];
        Q_strncpyz(command, CommandAfterPassword(Cmd_Cmd()), sizeof(command));
        Cmd_ExecuteString(command);
    }
    Com_EndRedirect();
}

/* ------------------------------------------------------------- dispatch */

void SV_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    // The marker, then the byte that says which way the packet goes.
    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);
    MSG_ReadByte(msg);
    if (msg->cursize >= 12 && !strncmp("connect", (const char *)msg->data + 5, 7)) Huff_Decompress(msg, 13);

    const char *line = MSG_ReadStringLine(msg);
    Cmd_TokenizeString(line);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);

    if (!Q_stricmp(c, "getstatus")) SVC_Status(from);
    else if (!Q_stricmp(c, "getinfo")) SVC_Info(from);
    else if (!Q_stricmp(c, "getchallenge")) SV_GetChallenge(from);
    else if (!Q_stricmp(c, "connect")) SVC_DirectConnect(from);
    else if (!Q_stricmp(c, "rcon")) SVC_RemoteCommand(from, msg);
    else if (!Q_stricmp(c, "disconnect")) return;
    else Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), line);
}
