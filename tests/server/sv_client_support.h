// What the client, frame and connectionless tests share: a spawned
// multiplayer server, clients connected the way a real connect leaves
// them, client messages written as a client writes them, and the packets
// the server sent over the loopback.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "net/delta.h"
#include "net/huffman.h"
#include "net/netchan.h"
#include "server/server_fixture.h"
#include "support/loopback.h"

class ClientTest : public ServerTest {
public:
    static netadr_t Address(netadrtype_t type, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, uint8_t d = 0,
                            int port = 27960) {
        netadr_t adr = {};
        adr.type = type;
        adr.ip[0] = a;
        adr.ip[1] = b;
        adr.ip[2] = c;
        adr.ip[3] = d;
        adr.port = (uint16_t)port;
        return adr;
    }

protected:
    void SetUp() override {
        ServerTest::SetUp();
        Cvar_Set("g_gametype", "1");
        Cvar_Set("sv_maxclients", "8");
        Cvar_Set("dedicated", "1");
        com_dedicated = Cvar_Get("dedicated", "1", 0);
        Netchan_Init(0x1d2);
        Spawn("tworooms");
        SV_ServerLoaded();
        tw::DrainLoop(NS_CLIENT);
        game_double::calls.clear();
    }
    void TearDown() override {
        tw::DrainLoop(NS_CLIENT);
        tw::DrainLoop(NS_SERVER);
        Cvar_Set("dedicated", "0");
        ServerTest::TearDown();
    }

    // A slot as a successful connect leaves it, in the given state.
    client_t *Connected(int slot, int state, netadr_t adr, const char *userinfo = "\\name\\tester") {
        client_t *cl = &svs.clients[slot];
        SV_ReleaseClientSlot(cl);
        memset(cl, 0, sizeof(*cl));
        Netchan_Setup(NS_SERVER, &cl->netchan, adr, 100 + slot);
        SV_Netchan_ClearQueue(cl);
        cl->gentity = SV_GameEntityForNum(slot);
        cl->gentity->s.number = slot;
        Q_strncpyz(cl->userinfo, userinfo, sizeof(cl->userinfo));
        SV_ApplyUserinfo(cl);
        cl->state = state;
        cl->gamestateSequence = -1;
        cl->deltaBaseMessage = -1;
        cl->lastPacketTime = svs.time;
        return cl;
    }

    // The head of a client message; the caller adds operations.
    struct ClientMessage {
        byte data[MAX_MSGLEN];
        msg_t msg;
        ClientMessage(int serverId, int messageAck, int reliableAck) {
            MSG_Init(&msg, data, sizeof(data));
            MSG_Bitstream(&msg);
            MSG_WriteLong(&msg, serverId);
            MSG_WriteLong(&msg, messageAck);
            MSG_WriteLong(&msg, reliableAck);
        }
        ClientMessage &Command(int seq, const char *text) {
            MSG_WriteByte(&msg, 4);
            MSG_WriteLong(&msg, seq);
            MSG_WriteString(&msg, text);
            return *this;
        }
        // Moves keyed as the server expects them from this client.
        ClientMessage &Moves(const client_t *cl, const std::vector<usercmd_t> &cmds, bool delta = false) {
            MSG_WriteByte(&msg, delta ? 2 : 3);
            MSG_WriteByte(&msg, (int)cmds.size());
            const int key =
                sv.checksumFeed ^ cl->messageAcknowledge ^
                Com_HashKey(cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], 32);
            usereyes_t eyes{};
            MSG_WriteDeltaEyeInfo(&msg, &eyes, &eyes);
            usercmd_t from{};
            for (const usercmd_t &c : cmds) {
                MSG_WriteDeltaUsercmdKey(&msg, key, &from, &c);
                from = c;
            }
            return *this;
        }
        msg_t *End() {
            MSG_WriteByte(&msg, 5);
            MSG_BeginReading(&msg);
            return &msg;
        }
    };

    // Runs a message of the current server id for the client.
    void Execute(client_t *cl, ClientMessage &m) { SV_ExecuteClientMessage(cl, m.End()); }

    static usercmd_t Cmd(int time, int forward = 0) {
        usercmd_t c{};
        c.serverTime = time;
        c.forwardmove = (int8_t)forward;
        return c;
    }

    // The texts of the connectionless packets the server sent to the client side.
    static std::vector<std::string> Replies() {
        std::vector<std::string> out;
        for (const auto &p : tw::DrainLoop(NS_CLIENT)) {
            if (p.size() >= 5 && p[0] == 0xff && p[1] == 0xff && p[2] == 0xff && p[3] == 0xff)
                out.emplace_back((const char *)p.data() + 5, p.size() - 5);
        }
        return out;
    }

    // A connectionless packet as it arrives from a client.
    static void Connectionless(netadr_t from, const std::string &text) {
        static byte buf[MAX_MSGLEN];
        msg_t m;
        MSG_InitOOB(&m, buf, sizeof(buf));
        buf[0] = buf[1] = buf[2] = buf[3] = 0xff;
        buf[4] = 2;
        memcpy(buf + 5, text.data(), text.size());
        m.cursize = 5 + text.size();
        if (text.compare(0, 7, "connect") == 0 && m.cursize > 13) Huff_Compress(&m, 13);
        SV_PacketEvent(from, &m);
    }
};
