// The operator commands typed at the server console.
#include <arpa/inet.h>

#include <cstring>

#include "core/cmd.h"
#include "core/filter.h"
#include "server/server_fixture.h"

namespace {

// Runs operator command lines through the engine's own Cmd_ExecuteString and checks what they
// print and what they change: client states, cvars, the server state and the calls the game double
// records. Console() keeps a print capture open for one command and returns the text it collected.
// A typical test spawns a map, fills slots with Occupy, runs a command and reads the slots back.
// The server structures and cvars are global, so tables that start servers shut them down or spawn
// afresh between cases, and OperatorTest puts the shared cvars back afterwards.
std::string Console(const char *command) {
    tw::PrintCapture cap;
    Cmd_ExecuteString(command);
    return cap.text();
}

// The map commands change the game type and the slots, which outlive a
// test; each test here leaves the defaults behind.
class OperatorTest : public ServerTest {
protected:
    // The base teardown goes first, so these values are the last ones written. The third argument
    // forces each write, so a flag on the cvar cannot hold the default back.
    void TearDown() override {
        ServerTest::TearDown();
        Cvar_Set2("g_gametype", "0", qtrue);
        Cvar_Set2("sv_maxclients", "8", qtrue);
        Cvar_Set2("cheats", "0", qtrue);
    }
};

}  // namespace

// Slots 0, 2 and 5 are taken and the rest stay free, so the row numbers must be slot numbers and
// not a running count.
TEST_F(ServerTest, StatusListsEveryTakenSlotInColumns) {
    Spawn("room");
    client_t *a = Occupy(0, CS_CONNECTED);
    Q_strncpyz(a->name, "Ada", sizeof(a->name));
    client_t *b = Occupy(2, CS_ZOMBIE);
    Q_strncpyz(b->name, "TwentyCharacterName!", sizeof(b->name));
    client_t *c = Occupy(5, CS_ACTIVE);
    Q_strncpyz(c->name, "Bo", sizeof(c->name));
    // The ping column is four characters wide, so 12345 has to come out as 9999.
    c->ping = 12345;
    c->rate = 5000;
    c->netchan.qport = 77;
    // The lastmsg column shows svs.time minus this value, here 40. The 1234567 of the next line
    // fills the seven-character column exactly, and slot 2 gives 0.
    c->lastPacketTime = svs.time - 40;
    a->lastPacketTime = svs.time - 1234567;
    b->lastPacketTime = svs.time;
    const std::string out = Console("status");
    std::string address = NET_AdrToString(c->netchan.remoteAddress);
    // Pads to the 21-character address column plus one blank. The subtraction is unsigned, so the
    // address may not be longer than 22 characters. One string serves the three rows because the
    // slots are expected to share their address.
    address += std::string(22 - address.size(), ' ');
    // The ping column holds CNCT or ZMBI for clients that are not active. Names are padded to 15
    // characters plus a blank, without counting the ^7 that resets the colour: "Ada" gets 16 - 3 =
    // 13 blanks. The 20-character name is neither cut nor followed by a blank, so the seven-wide
    // lastmsg field starts right after its ^7.
    EXPECT_EQ(out, "map: room\n"
                   "num score ping name            lastmsg address               qport rate\n"
                   "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                   "  0     0 CNCT Ada^7" + std::string(13, ' ') + "1234567 " + address + "    0     0\n" +
                   "  2     0 ZMBI TwentyCharacterName!^7      0 " + address + "    0     0\n" +
                   "  5     0 9999 Bo^7                   40 " + address + "   77  5000\n"
                   "\n");
}

TEST_F(ServerTest, MapCommandsCheckTheirArgumentsAndTheMapFile) {
    // For "nowhere$spawn2" the message names maps/nowhere.bsp, so the text from the $ on is split
    // off before the file is looked for. The status case comes last to show that none of the
    // failed map commands left a server running.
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
    // Eight slots keep the single-player rule out of the way. With one slot and game type 0 a
    // plain map command turns cheats on by itself, and the "0" expected below would not come.
    Cvar_Set("sv_maxclients", "8");
    Console("devmap room");
    EXPECT_NE(sv.state, SERVER_DEAD);
    // Compared as text on purpose: a numeric read skips the blank and could not tell " 1" from
    // "1".
    EXPECT_STREQ(Cvar_VariableString("cheats"), " 1");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "room");
    // A plain map command must clear the cheats the devmap before it left on.
    Console("map tworooms");
    EXPECT_STREQ(Cvar_VariableString("cheats"), "0");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms");
}

/* ------------------------------------------------------------- kicking */

TEST_F(OperatorTest, KickAllKeepsTheHostAndAllbotsTakesOnlyBots) {
    struct Case {
        const char *command;
        bool botGone, playerGone;
    } cases[] = {{"kick allbots", true, false}, {"kick ALL", true, true}};
    for (const Case &c : cases) {
        // Spawned again for each case, since the first command leaves the bot a zombie and the
        // second needs it active.
        Spawn("room");
        client_t *host = Occupy(0, CS_ACTIVE, NA_LOOPBACK);
        client_t *bot = Occupy(1, CS_ACTIVE, NA_BOT);
        client_t *player = Occupy(2, CS_ACTIVE, NA_IP);
        // Moves the clock on after the slots are filled, so the packet time checked below can only
        // match if the kick itself wrote it.
        svs.time += 500;
        const std::string out = Console(c.command);
        EXPECT_NE(out.find("is not on the server"), std::string::npos) << "no player has that name first";
        EXPECT_EQ(host->state, CS_ACTIVE) << c.command;
        EXPECT_EQ(bot->state == CS_ZOMBIE, c.botGone) << c.command;
        EXPECT_EQ(player->state == CS_ZOMBIE, c.playerGone) << c.command;
        if (c.playerGone) {
            EXPECT_EQ(player->lastPacketTime, svs.time);
        }
    }
}

// The lookup ignores case and colour codes: "redbaron" has to find "^1Red^7Baron", and "host"
// finds "Host". The host is refused because of its loopback address, whatever its slot or name.
TEST_F(OperatorTest, KickByNameFindsColouredNamesAndRefusesTheHost) {
    Spawn("room");
    client_t *host = Occupy(0, CS_ACTIVE, NA_LOOPBACK);
    Q_strncpyz(host->name, "Host", sizeof(host->name));
    client_t *other = Occupy(3, CS_ACTIVE, NA_IP);
    Q_strncpyz(other->name, "^1Red^7Baron", sizeof(other->name));
    Console("kick host");
    EXPECT_EQ(host->state, CS_ACTIVE);
    const std::vector<std::string> told = {"print \"Cannot kick host player\n\""};
    EXPECT_EQ(Commands(host), told);
    EXPECT_EQ(Commands(other), told) << "every client is told";
    Console("kick redbaron");
    EXPECT_EQ(other->state, CS_ZOMBIE);
}

TEST_F(OperatorTest, ClientKickAndDumpUserCheckTheirSlot) {
    struct Case {
        const char *command, *printed;
    } notRunning[] = {
        {"kick x", "Server is not running.\n"},     {"clientkick 1", "Server is not running.\n"},
        {"dumpuser x", "Server is not running.\n"}, {"restart", "Server is not running.\n"},
    };
    sv.serverId = Com_FrameTime() - 1;  // no restart in this frame yet
    for (const Case &c : notRunning) EXPECT_EQ(Console(c.command), c.printed) << c.command;
    Cvar_Set("sv_maxclients", "8");
    Spawn("room");
    client_t *cl = Occupy(2, CS_ACTIVE, NA_IP);
    Q_strncpyz(cl->name, "Ada", sizeof(cl->name));
    Q_strncpyz(cl->userinfo, "\\name\\Ada\\rate\\5000", sizeof(cl->userinfo));
    // With eight slots the valid numbers are 0 to 7, so 8 is the first one past the end. 1x is
    // refused for its letter before any range check, 99999999999 does not fit an int and is
    // reported as -1, and 3 is in range but free.
    Case running[] = {
        {"kick", "Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n"},
        {"clientkick", "Usage: kicknum <client number>\n"},
        {"clientkick 1x", "Bad slot number: 1x\n"},
        {"clientkick 8", "Bad client slot: 8\n"},
        {"clientkick 99999999999", "Bad client slot: -1\n"},
        {"clientkick 3", "Client 3 is not active\n"},
        {"dumpuser", "Usage: info <userid>\n"},
        {"dumpuser Bob", "Player Bob is not on the server\n"},
    };
    for (const Case &c : running) EXPECT_EQ(Console(c.command), c.printed) << c.command;
    std::string listing;
    {
        // Info_Print makes the expected listing itself, so this test fixes only the heading and
        // which user info is shown, not the layout of the pairs.
        tw::PrintCapture cap;
        Info_Print(cl->userinfo);
        listing = cap.text();
    }
    // The argument may be a slot number or a name in any case; both must give the same dump. The
    // kick has to stay after the dumps, because dropping a client empties its user info.
    EXPECT_EQ(Console("dumpuser 2"), "userinfo\n--------\n" + listing);
    EXPECT_EQ(Console("dumpuser ada"), "userinfo\n--------\n" + listing);
    EXPECT_EQ(Console("clientkick 2"), "");
    EXPECT_EQ(cl->state, CS_ZOMBIE);
}

/* ------------------------------------------------------ settings, state */

TEST_F(OperatorTest, InfoListingsHeartbeatAndDifficulty) {
    // Registering with the flag is what puts the cvar in the listing. Cvar_Get does not replace
    // the value of a cvar that already exists, so the value is set separately.
    Cvar_Get("sv_hostname", "x", CVAR_SERVERINFO);
    Cvar_Set("sv_hostname", "Tarn Test");
    const std::string server = Console("serverinfo");
    EXPECT_EQ(server.rfind("Server info settings:\n", 0), 0u) << server;
    EXPECT_NE(server.find("Tarn Test"), std::string::npos) << server;
    Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO);
    const std::string system = Console("systeminfo");
    EXPECT_EQ(system.rfind("System info settings:\n", 0), 0u) << system;
    EXPECT_NE(system.find("sv_pure"), std::string::npos) << system;

    // Any value other than the expected one will do. The command moves the time far into the past,
    // so the next heartbeat is due at once.
    svs.nextHeartbeatTime = 12345;
    Console("heartbeat");
    EXPECT_EQ(svs.nextHeartbeatTime, -9999999);

    struct Case {
        const char *command, *health, *skill, *printed;
    } cases[] = {
        {"difficultyHard", "250", "2", "You are now setup for hard mode.\n"},
        {"difficultyMedium", "750", "1", "You are now setup for medium mode.\n"},
        {"difficultyEasy", "1500", "0", "You are now setup for easy mode.\n"},
    };
    Cvar_Get("skill", "0", CVAR_ROM);  // forced past any flag
    // From skill 0 the cases go to 2, 1 and 0, so each command has to change the value and none
    // can pass on what was there before.
    for (const Case &c : cases) {
        EXPECT_EQ(Console(c.command), c.printed);
        EXPECT_STREQ(Cvar_VariableString("g_maxplayerhealth"), c.health) << c.command;
        EXPECT_STREQ(Cvar_VariableString("skill"), c.skill) << c.command;
    }
}

TEST_F(OperatorTest, RestartRespawnsTheSameMapOncePerFrame) {
    Spawn("room");
    EXPECT_EQ(sv.serverId, Com_FrameTime());
    const int spawns = game_double::CountCalls("SpawnEntities");
    Console("restart");
    EXPECT_EQ(game_double::CountCalls("SpawnEntities"), spawns) << "the map started in this very frame";
    // The guard compares the server id, which is the frame time of the last spawn, with the
    // current frame time. Setting the id back stands in for a later frame. The restart that
    // follows stamps the current time again, which is why the third one is held back.
    sv.serverId = Com_FrameTime() - 100;  // a later frame
    Console("restart");
    EXPECT_EQ(game_double::CountCalls("SpawnEntities"), spawns + 1);
    EXPECT_STREQ(Cvar_VariableString("mapname"), "room");
    Console("restart");
    EXPECT_EQ(game_double::CountCalls("SpawnEntities"), spawns + 1) << "a second restart in the same frame";
}

TEST_F(OperatorTest, KillserverStopsTheServer) {
    Spawn("room");
    Console("killserver");
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
    EXPECT_EQ(sv.state, SERVER_DEAD);
}

/* -------------------------------------------------------- map commands */

TEST_F(OperatorTest, MapCommandsFollowTheGameTypeRules) {
    // Both maps have the same content, so only the directory in the name can decide whether a game
    // type accepts them.
    WriteMap("obj/fort", mapgen::BoxRoom());
    WriteMap("dm/arena", mapgen::BoxRoom());
    struct Case {
        const char *gametype, *command, *printed;
        bool starts;
    } cases[] = {
        {"4", "spmap obj/fort", "Can't load objective map in non-objective game type\n", false},
        {"4", "map dm/arena", "Can't load regular dm map in objective game type\n", false},
        {"1", "map obj/fort", "Can't load objective map in non-objective game type\n", false},
        {"4", "map obj/fort", "", true},
        {"1", "map DM/arena", "", true},
    };
    for (const Case &c : cases) {
        // Without this a server started by an earlier case would keep sv_running at 1 and spoil
        // the check of a refused map.
        SV_Shutdown("next case");
        Cvar_Set("g_gametype", c.gametype);
        const std::string out = Console(c.command);
        // An empty text is found in any output, so the two cases that start a server rest on the
        // sv_running check below.
        EXPECT_EQ(out.find(c.printed) != std::string::npos, true) << c.command << ": " << out;
        EXPECT_EQ(Cvar_VariableIntegerValue("sv_running") == 1, c.starts) << c.command;
    }
}

TEST_F(OperatorTest, MapTextWithParentStepsOrAbsolutePathsIsRefused) {
    // The map really exists outside the map directory, so the refusal cannot come from a missing
    // file. The commands below cover both kinds of slash, a drive letter, a leading slash and
    // parent steps in the middle of a name.
    WriteMap("../outside", mapgen::BoxRoom());
    for (const char *command : {"map ../outside", "map /tmp/x", "devmap ..\\outside", "spmap c:/x", "gamemap ../outside",
                                "map room/../../outside"}) {
        const std::string out = Console(command);
        EXPECT_EQ(out.rfind("Bad map name: ", 0), 0u) << command << ": " << out;
        EXPECT_EQ(sv.state, SERVER_DEAD) << command;
    }
}

TEST_F(OperatorTest, CheatsComeOnByThemselvesOnlyInSinglePlayer) {
    struct Case {
        // Both conditions are needed: game type 0 with one slot gives cheats, while changing only
        // the type to 1 or only the slots to 8 leaves them off.
        const char *gametype, *slots, *cheats;
    } cases[] = {{"0", "1", "1"}, {"1", "1", "0"}, {"0", "8", "0"}};
    for (const Case &c : cases) {
        Cvar_Set("g_gametype", c.gametype);
        Cvar_Set("sv_maxclients", c.slots);
        Console("map room");  // allocates the slots
        Console("map room");
        EXPECT_STREQ(Cvar_VariableString("cheats"), c.cheats) << c.gametype << " " << c.slots;
        SV_Shutdown("next case");
    }
}

TEST_F(OperatorTest, GamemapCarriesThePersistentDataIntoARunningGame) {
    // The command is tried on a server that has just spawned and on one that SV_ServerLoaded has
    // moved on into the game; both must end the same way.
    for (bool inGame : {false, true}) {
        Spawn("room");
        if (inGame) SV_ServerLoaded();
        // A wrong name put in beforehand shows that gamemap itself writes "current".
        Q_strncpyz(svs.saveName, "elsewhere", sizeof(svs.saveName));
        Console("gamemap tworooms");
        EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms");
        EXPECT_STREQ(svs.saveName, "current");
        EXPECT_EQ(svs.autosavePending, 1);
        EXPECT_EQ(Console("gamemap"), "USAGE: gamemap <map>\n");
        SV_Shutdown("next case");
    }
}

/* ---------------------------------------------------------------- rcon */

TEST_F(OperatorTest, RconRunsTheOperatorCommands) {
    Cvar_Set("rconPassword", "opensesame");
    Spawn("room");
    client_t *cl = Occupy(3, CS_ACTIVE, NA_IP);
    netadr_t from = {};
    from.type = NA_IP;
    from.ip[0] = 127;
    from.ip[3] = 1;
    from.port = htons(27999);
    // Four 0xff bytes, a sequence number of -1, mark a packet outside any connection. One more
    // byte comes before the command text.
    const std::string line = std::string("\xff\xff\xff\xff\x02") + "rcon opensesame clientkick 3";
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    // MSG_Init leaves the message empty, so the bytes are copied straight into its buffer and the
    // size is set by hand.
    memcpy(data, line.data(), line.size());
    msg.cursize = (int)line.size();
    SV_PacketEvent(from, &msg);
    EXPECT_EQ(cl->state, CS_ZOMBIE) << "kicked over rcon";

    // A wrong password runs nothing; the right one from a third sender
    // (clear of the others' flood limit) does.
    client_t *other = Occupy(2, CS_ACTIVE, NA_IP);
    // Sends from 127.0.0.host, so each call can come from a new address. It reuses the buffer,
    // message and port from above.
    auto send = [&](int host, const std::string &text) {
        const std::string oob = std::string("\xff\xff\xff\xff\x02") + text;
        MSG_Init(&msg, data, sizeof(data));
        memcpy(data, oob.data(), oob.size());
        msg.cursize = (int)oob.size();
        from.ip[3] = (byte)host;
        SV_PacketEvent(from, &msg);
    };
    send(2, "rcon guess clientkick 2");
    EXPECT_EQ(other->state, CS_ACTIVE) << "not kicked with a wrong password";
    send(3, "rcon opensesame clientkick 2");
    EXPECT_EQ(other->state, CS_ZOMBIE);
}
