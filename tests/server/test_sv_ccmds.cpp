// The operator commands built so far: the map commands and "status".
#include "core/cmd.h"
#include "server/server_fixture.h"

namespace {

std::string Console(const char *command) {
    tw::PrintCapture cap;
    Cmd_ExecuteString(command);
    return cap.text();
}

}  // namespace

TEST_F(ServerTest, StatusListsEveryTakenSlotInColumns) {
    Spawn("room");
    client_t *a = Occupy(0, CS_CONNECTED);
    Q_strncpyz(a->name, "Ada", sizeof(a->name));
    client_t *b = Occupy(2, CS_ZOMBIE);
    Q_strncpyz(b->name, "TwentyCharacterName!", sizeof(b->name));
    client_t *c = Occupy(5, CS_ACTIVE);
    Q_strncpyz(c->name, "Bo", sizeof(c->name));
    c->ping = 12345;
    c->rate = 5000;
    c->netchan.qport = 77;
    c->lastPacketTime = svs.time - 40;
    a->lastPacketTime = svs.time - 1234567;
    b->lastPacketTime = svs.time;
    const std::string out = Console("status");
    std::string address = NET_AdrToString(c->netchan.remoteAddress);
    address += std::string(22 - address.size(), ' ');
    EXPECT_EQ(out, "map: room\n"
                   "num score ping name            lastmsg address               qport rate\n"
                   "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                   "  0     0 CNCT Ada^7" + std::string(13, ' ') + "1234567 " + address + "    0     0\n" +
                   "  2     0 ZMBI TwentyCharacterName!^7      0 " + address + "    0     0\n" +
                   "  5     0 9999 Bo^7                   40 " + address + "   77  5000\n"
                   "\n");
}

TEST_F(ServerTest, MapCommandsCheckTheirArgumentsAndTheMapFile) {
    struct {
        const char *command, *printed;
    } cases[] = {
        {"map", "USAGE: map <map>\n"},
        {"map a b", "USAGE: map <map>\n"},
        {"map nowhere", "Can't find map maps/nowhere.bsp\n"},
        {"devmap nowhere$spawn2", "Can't find map maps/nowhere.bsp\n"},
        {"status", "Server is not running.\n"},
    };
    for (auto c : cases) EXPECT_EQ(Console(c.command), c.printed) << c.command;
    EXPECT_EQ(sv.state, SERVER_DEAD);
}

TEST_F(ServerTest, DevmapOnAManySlotServerSetsCheatsToALeadingBlankOne) {
    Cvar_Set("sv_maxclients", "8");
    Console("devmap room");
    EXPECT_NE(sv.state, SERVER_DEAD);
    EXPECT_STREQ(Cvar_VariableString("cheats"), " 1");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "room");
    Console("map tworooms");
    EXPECT_STREQ(Cvar_VariableString("cheats"), "0");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms");
}
