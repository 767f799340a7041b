// The connection to a server: the "connect" family of commands, the
// challenge and connect handshake repeated every 3000 ms, the dispatch of
// every packet that reaches the client, the connectionless packets it
// understands, user-info updates, the time-out, "rcon" and the commands that
// show the connection.
//
// Packets are outside input from anyone who knows the client's port. What
// changes the connection (a challenge answer, a drop, a disconnect) is taken
// only from the server the client is talking to, so a stranger on the
// network can neither take the connection over nor end it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "client/ui/ui_client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/filter.h"
#include "core/strutil.h"
#include "net/netchan.h"
#include "server/server.h"

static constexpr int RESEND_MSEC = 3000;
static constexpr int PROTOCOL_VERSION = 8;

static struct {
    // When the packet before the current one arrived: the disconnect
    // packet's test needs it, as every packet moves clc.lastPacketTime.
    int previousPacketTime;
    cvar_t *cl_timeout;
} conn;

static cvar_t *TimeoutCvar(void) {
    if (!conn.cl_timeout) conn.cl_timeout = Cvar_Get("cl_timeout", "200", 0);
    return conn.cl_timeout;
}

/* ---------------------------------------------------------- connecting */

int CL_ConnectStartTime(void) { return clc.connectStartTime; }

void CL_Connect(const char *server) {
    Cvar_Set("ui_singlePlayerActive", "0");
    if (Cvar_VariableIntegerValue("cl_motd")) CL_RequestMotd();
    clc.serverMessage[0] = 0;

    if (com_sv_running && com_sv_running->integer && !strcmp(server, "localhost")) SV_Shutdown("Server quit\n");
    // A listen server of this process stops before the client leaves it.
    Cvar_Set("sv_killserver", "1");
    SV_Frame(0);

    CL_Disconnect(qtrue);
    UI_CloseConsole();

    Q_strncpyz(cls.servername, server, sizeof(cls.servername));
    if (!NET_StringToAdr(cls.servername, &clc.serverAddress)) {
        Com_Printf("Bad server address\n");
        cls.state = CA_DISCONNECTED;
        return;
    }
    if (clc.serverAddress.port == 0) clc.serverAddress.port = BigShort(PORT_SERVER);
    Com_Printf("%s resolved to %i.%i.%i.%i:%i\n", cls.servername, clc.serverAddress.ip[0], clc.serverAddress.ip[1],
               clc.serverAddress.ip[2], clc.serverAddress.ip[3], (uint16_t)BigShort(clc.serverAddress.port));

    cls.state = NET_IsLocalAddress(clc.serverAddress) ? CA_CHALLENGING : CA_CONNECTING;
    clc.connectTime = -99999;  // the first request goes out at once
    // From now: measured from 0, a connect made after the first 15 s of the
    // program would be timed out by the connecting screen at once.
    clc.connectStartTime = cls.realtime;
    clc.connectPacketCount = 0;
    Cvar_Set("cl_currentServerAddress", server);
}

static void SendConnectRequest(void) {
    char info[MAX_INFO_STRING];
    Q_strncpyz(info, Cvar_InfoString(CVAR_USERINFO), sizeof(info));
    Info_SetValueForKey(info, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(info, "qport", va("%i", Cvar_VariableIntegerValue("net_qport")));
    Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));

    // "connect", a blank and the info string in quotes; the terminator is
    // not sent. info is at most 1349 characters, so this fits.
    char data[MAX_INFO_STRING + 10];
    int len = snprintf(data, sizeof(data), "connect \"%s\"", info);
    NET_OutOfBandData(NS_CLIENT, clc.serverAddress, (const byte *)data, len);
    // The server now has the fresh user info.
    cvar_modifiedFlags &= ~CVAR_USERINFO;
}

void CL_CheckForResend(void) {
    if (clc.demoplaying) return;
    if (cls.state != CA_CONNECTING && cls.state != CA_CHALLENGING) return;
    if (cls.realtime - clc.connectTime < RESEND_MSEC) return;

    clc.connectTime = cls.realtime;
    clc.connectPacketCount++;
    if (cls.state == CA_CONNECTING) {
        NET_OutOfBandPrint(NS_CLIENT, clc.serverAddress, "getchallenge");
    } else {
        SendConnectRequest();
    }
}

void CL_CheckUserinfo(void) {
    if (cls.state < CA_CHALLENGING) return;
    if (CL_CheckPaused()) return;
    if (!(cvar_modifiedFlags & CVAR_USERINFO)) return;
    cvar_modifiedFlags &= ~CVAR_USERINFO;
    CL_AddReliableCommand(va("userinfo \"%s\"", Cvar_InfoString(CVAR_USERINFO)));
}

void CL_CheckTimeout(void) {
    bool silent = (!CL_CheckPaused() || !Cvar_VariableIntegerValue("paused")) && cls.state >= CA_CONNECTED &&
                  cls.state != CA_CINEMATIC && cls.realtime - clc.lastPacketTime > TimeoutCvar()->value * 1000;
    if (!silent) {
        cl.timeoutcount = 0;
        return;
    }
    if (++cl.timeoutcount > 5) {
        Com_Printf("\nServer connection timed out.\n");
        Cbuf_AddText("pushmenu servertimeout\n");
        CL_Disconnect(qtrue);
    }
}

/* ----------------------------------------------- connectionless packets */

// The server this client is talking to: the channel's peer once connected,
// the address it resolved before.
static bool FromServer(netadr_t from) {
    if (cls.state >= CA_CONNECTED) return NET_CompareAdr(from, clc.netchan.remoteAddress);
    return NET_CompareAdr(from, clc.serverAddress);
}

void CL_DisconnectPacket(netadr_t from) {
    if (cls.state < CA_CONNECTING) return;
    // Before the connect answer there is no channel, so no server to match.
    if (cls.state < CA_CONNECTED || !NET_CompareAdr(from, clc.netchan.remoteAddress)) return;
    // The server sends these as it drops a client; one that came while the
    // server was still talking (packets in the last 3000 ms) is stale.
    if (cls.realtime - conn.previousPacketTime < RESEND_MSEC) return;
    Com_Printf("Server disconnected for unknown reason\n");
    Cvar_Set("com_errorMessage", "Server disconnected for unknown reason\n");
    CL_Disconnect(qtrue);
}

static void ChallengeResponse(netadr_t from) {
    if (cls.state != CA_CONNECTING) {
        Com_Printf("Unwanted challenge response received.  Ignored.\n");
        return;
    }
    // Only the server asked: whoever else answers would take the connection.
    if (!NET_CompareAdr(from, clc.serverAddress)) {
        Com_DPrintf("challengeResponse from %s, not the server.  Ignored.\n", NET_AdrToString(from));
        return;
    }
    clc.challenge = atoi(Cmd_Argv(1));
    cls.state = CA_CHALLENGING;
    clc.connectPacketCount = 0;
    clc.connectTime = -99999;
    clc.serverAddress = from;
    Com_DPrintf("challengeResponse: %d\n", clc.challenge);
}

static void ConnectResponse(netadr_t from) {
    if (cls.state >= CA_CONNECTED) {
        Com_Printf("Dup connect received.  Ignored.\n");
        return;
    }
    if (cls.state != CA_CHALLENGING) {
        Com_Printf("connectResponse packet while not connecting.  Ignored.\n");
        return;
    }
    if (!NET_CompareBaseAdr(from, clc.serverAddress)) {
        Com_Printf("connectResponse from a different address.  Ignored.\n");
        std::string sender = NET_AdrToString(from);
        Com_Printf("%s should have been %s\n", sender.c_str(), NET_AdrToString(clc.serverAddress));
        return;
    }
    Netchan_Setup(NS_CLIENT, &clc.netchan, from, Cvar_VariableIntegerValue("net_qport"));
    cls.state = CA_CONNECTED;
    clc.lastPacketSentTime = -9999;  // the first user-command packet goes at once
}

void CL_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // the -1
    MSG_ReadByte(msg);  // the direction

    const char *s = MSG_ReadStringLine(msg);
    Cmd_TokenizeString(s);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("CL packet %s: %s\n", NET_AdrToString(from), c);

    if (!Q_stricmp(c, "challengeResponse")) {
        ChallengeResponse(from);
    } else if (!Q_stricmp(c, "connectResponse")) {
        ConnectResponse(from);
    } else if (!Q_stricmp(c, "infoResponse")) {
        CL_ServerInfoPacket(from, msg);
    } else if (!Q_stricmp(c, "statusResponse")) {
        CL_ServerStatusResponse(from, msg);
    } else if (!Q_stricmp(c, "disconnect")) {
        CL_DisconnectPacket(from);
    } else if (!Q_stricmp(c, "echo")) {
        NET_OutOfBandPrint(NS_CLIENT, from, "%s", Cmd_Argv(1));
    } else if (!Q_stricmp(c, "motd")) {
        CL_MotdPacket(from);
    } else if (!Q_stricmp(c, "print")) {
        s = MSG_ReadString(msg);
        Q_strncpyz(clc.serverMessage, s, sizeof(clc.serverMessage));
        Com_Printf("%s", s);
    } else if (!strncmp(c, "getserversResponse", 18)) {
        CL_ServersResponsePacket(from, msg);
    } else if (!Q_stricmp(c, "droperror")) {
        // Anyone could send it: only the server's own ends the connection.
        if (cls.state < CA_CONNECTING || !FromServer(from)) {
            Com_DPrintf("droperror from %s, not the server.  Ignored.\n", NET_AdrToString(from));
            return;
        }
        s = MSG_ReadString(msg);
        Com_Printf("Server dropped connection. Reason: %s", s);
        Cvar_Set("com_errorMessage", s);
        CL_Disconnect(qtrue);
    } else {
        Com_DPrintf("Unknown connectionless packet command: \"%s\".\n", c);
    }
}

/* -------------------------------------------------------- every packet */

void CL_PacketEvent(netadr_t from, msg_t *msg) {
    conn.previousPacketTime = clc.lastPacketTime;
    clc.lastPacketTime = cls.realtime;

    int32_t head = 0;
    if (msg->cursize >= 4) memcpy(&head, msg->data, 4);
    if (msg->cursize >= 4 && head == -1) {
        CL_ConnectionlessPacket(from, msg);
        return;
    }
    if (cls.state < CA_CONNECTED) return;  // a late packet of an old connection
    if (msg->cursize < 4) {
        Com_Printf("%s: Runt packet\n", NET_AdrToString(from));
        return;
    }
    if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) {
        Com_DPrintf("%s:sequenced packet without connection\n", NET_AdrToString(from));
        return;
    }
    if (!CL_Netchan_Process(&clc.netchan, msg)) return;  // old, duplicated or a fragment

    int headerBytes = msg->readcount;
    int32_t sequence;
    memcpy(&sequence, msg->data, 4);
    clc.serverMessageSequence = LittleLong(sequence);
    clc.lastPacketTime = cls.realtime;
    CL_ParseServerMessage(msg);

    if (clc.demorecording && !clc.demowaiting) CL_WriteDemoMessage(msg, headerBytes);
}

/* --------------------------------------------------------------- commands */

void CL_Connect_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: connect [server]\n");
        return;
    }
    CL_Connect(Cmd_Argv(1));
}

void CL_MenuConnect_f(void) {
    if (Cmd_Argc() != 2) return;
    // The cvar's text is copied: connecting sets cvars.
    std::string server = Cvar_VariableString(Cmd_Argv(1));
    CL_Connect(server.c_str());
}

void CL_Reconnect_f(void) {
    if (!cls.servername[0] || !strcmp(cls.servername, "localhost")) {
        Com_Printf("Can't reconnect to localhost.\n");
        return;
    }
    Cvar_Set("ui_singlePlayerActive", "0");
    Cbuf_AddText(va("connect %s\n", cls.servername));
}

void CL_Disconnect_f(void) {
    SCR_StopCinematic();
    Cvar_Set("ui_singlePlayerActive", "0");
    if (cls.state != CA_DISCONNECTED && cls.state != CA_CINEMATIC)
        Com_Error(ERR_DISCONNECT, "Disconnected from server");
}

void CL_ForwardToServer_f(void) {
    if (cls.state != CA_ACTIVE || clc.demoplaying) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    if (Cmd_Argc() > 1) CL_AddReliableCommand(Cmd_Args());
}

void CL_Rcon_f(void) {
    const char *password = Cvar_VariableString("rconPassword");
    if (!password[0]) {
        Com_Printf("You must set 'rconpassword' before\nissuing an rcon command.\n");
        return;
    }
    netadr_t to;
    if (cls.state >= CA_CONNECTED) {
        to = clc.netchan.remoteAddress;
    } else {
        const char *address = Cvar_VariableString("rconAddress");
        if (!address[0]) {
            Com_Printf("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
            return;
        }
        if (!NET_StringToAdr(address, &to)) {
            Com_Printf("Bad server address\n");
            return;
        }
        if (to.port == 0) to.port = BigShort(PORT_SERVER);
    }
    // Everything typed after "rcon ".
    const char *typed = Cmd_Cmd();
    const char *command = strlen(typed) > 5 ? typed + 5 : "";
    NET_OutOfBandPrint(NS_CLIENT, to, "rcon %s %s", password, command);
}

void CL_Configstrings_f(void) {
    if (cls.state != CA_ACTIVE) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    for (int i = 0; i < CL_MAX_CONFIGSTRINGS; i++) {
        int ofs = cl.gameState.stringOffsets[i];
        if (!ofs) continue;
        Com_Printf("%4i: %s\n", i, cl.gameState.stringData + ofs);
    }
}

// The user info as it is sent, with the password's value hidden: the
// screen, the console log and anyone looking on need not see it.
static std::string MaskedUserinfo(void) {
    const char *s = Cvar_InfoString(CVAR_USERINFO);
    std::string out;
    char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
    while (*s) {
        Info_NextPair(&s, key, value);
        if (!key[0]) break;
        out += '\\';
        out += key;
        out += '\\';
        out += (!Q_stricmp(key, "password") && value[0]) ? "********" : value;
    }
    return out;
}

void CL_Clientinfo_f(void) {
    Com_Printf("--------- Client Information ---------\n");
    Com_Printf("state: %i\n", cls.state);
    Com_Printf("Server: %s\n", cls.servername);
    Com_Printf("User info settings:\n");
    Info_Print(MaskedUserinfo().c_str());
    Com_Printf("--------------------------------------\n");
}
