// Server start-up, map spawning, client slots and shutdown, driven through
// a game module of the test's own on generated maps.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "core/files_fixture.h"
#include "core/filter.h"
#include "server/server_fixture.h"
#include "support/loopback.h"
#include "core/sys.h"
#include "core/sys.h"

using game_double::calls;
using game_double::CallsStartingWith;
using game_double::CountCalls;

namespace {

// Index of the first call equal to line, or -1.
int CallIndex(const std::string &line) {
    // The whole line must match, arguments included, and the first match wins. Tests that compare
    // positions after a second spawn therefore clear the calls before it.
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i] == line) return (int)i;
    }
    return -1;
}

// A null entry reads as "(null)", which keeps it apart from an empty string and avoids building a
// std::string from a null pointer.
std::string Configstring(int index) { return sv.configstrings[index] ? sv.configstrings[index] : "(null)"; }

}  // namespace

/* ----------------------------------------------------------- first map */

TEST_F(ServerTest, FirstMapStartsTheServerAndRunsTheWholeSpawn) {
    // Capturing starts before the spawn, because the banner checked below is printed during it.
    tw::PrintCapture cap;
    Spawn("room");
    const std::string out = cap.text();

    EXPECT_TRUE(svs.initialized);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
    EXPECT_EQ(svs.numClients, 8);
    EXPECT_EQ(svs.numSnapshotEntities, 2048) << "single player keeps one ring of 2048";
    EXPECT_EQ(sv.state, SERVER_LOADED) << "game type 0 waits for the client's end of load";

    const size_t head = out.find("------ Server Initialization ------\n");
    const size_t name = out.find("Server: room\n");
    const size_t done = out.find("------ Server Initialization Complete ------ ");
    // Asserted before the positions are compared, since npos is the largest value and would make
    // the order checks meaningless.
    ASSERT_NE(head, std::string::npos) << out;
    ASSERT_NE(name, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos) << out;
    EXPECT_LT(head, name);
    EXPECT_LT(name, done);
    // The search starts at the closing banner, so an earlier "seconds" elsewhere in the output
    // does not count.
    EXPECT_NE(out.find(" seconds\n", done), std::string::npos) << out;

    // The module's side of a full load, in order.
    const std::vector<std::string> expected = {
        "Init 0", "Cleanup 0", "SetTime 0 0", "SetMap room", "Precache", "SpawnEntities 0",
        "RunFrame 0 100", "RunFrame 100 100", "RunFrame 200 100"};
    // ClientConnect lines are left out of the comparison, so the expected list fixes the order of
    // the other calls only.
    std::vector<std::string> seen;
    for (const std::string &c : calls) {
        if (c.rfind("ClientConnect", 0) != 0) seen.push_back(c);
    }
    EXPECT_EQ(seen, expected);
    // The three settle frames start at 0, 100 and 200 and last 100 ms each, which leaves both
    // clocks at 300.
    EXPECT_EQ(svs.time, 300);
    EXPECT_EQ(svs.levelTime, 300);

    // Published state.
    EXPECT_EQ(Cvar_VariableString("mapname"), std::string("room"));
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_serverid"), sv.serverId);
    // The expected checksum comes from generating the room again, so the test holds no fixed
    // number that a change to the generator would break.
    EXPECT_EQ(Cvar_VariableString("sv_mapChecksum"), std::string(va("%i", mapgen::BoxRoom().checksum)));
    EXPECT_EQ(Configstring(CS_SPAWNED_MARK), "none");
    EXPECT_EQ(Info_ValueForKey(sv.configstrings[CS_SERVERINFO], "mapname"), std::string("room"));
    EXPECT_EQ(Info_ValueForKey(sv.configstrings[CS_SERVERINFO], "sv_maxclients"), std::string("8"));
    EXPECT_EQ(Info_ValueForKey(sv.configstrings[CS_SYSTEMINFO], "sv_serverid"),
              std::string(va("%i", sv.serverId)));
    // Both infos have just been written to their configstrings, so neither flag may remain to
    // report a change still pending.
    EXPECT_FALSE(cvar_modifiedFlags & (CVAR_SERVERINFO | CVAR_SYSTEMINFO));
    EXPECT_EQ(Configstring(100), "") << "every other entry is a fresh empty string";
    EXPECT_EQ(svs.nextHeartbeatTime, -9999) << "a heartbeat is due at once";
}

TEST_F(ServerTest, MultiplayerGameTypeEntersTheGameAtOnce) {
    // Set before the spawn, which takes both the final server state and the size of the snapshot
    // ring from it.
    Cvar_Set("g_gametype", "1");
    int fixed = 0;
    // Registers the address from inside the module's entity spawn, so the fixup is already waiting
    // when the server enters the game at the end of the same load. The variable starts at 0, which
    // differs from the server time after the settle frames.
    game_double::onSpawn = [&] { SV_AddSvsTimeFixup(&fixed); };
    Spawn("room");
    EXPECT_EQ(sv.state, SERVER_GAME);
    EXPECT_EQ(svs.numSnapshotEntities, 2048 * 8) << "2048 per slot in multiplayer";
    EXPECT_EQ(CountCalls("ServerSpawned"), 1);
    // The module hears of the finished spawn last, after the three settle frames counted below.
    EXPECT_EQ(calls.back(), "ServerSpawned");
    EXPECT_EQ(fixed, svs.time) << "the fixups take the server time on entering the game";
    EXPECT_EQ(SV_NumSvsTimeFixups(), 0);
    EXPECT_EQ(CountCalls("RunFrame"), 3);
}

TEST_F(ServerTest, DollarSuffixNamesTheMapByThePartBeforeIt) {
    // The part before the dollar sign picks the map to load, while the mapname cvar and the module
    // get the full name, suffix included.
    Spawn("tworooms$door_side");
    EXPECT_STREQ(svs.mapName, "tworooms");
    EXPECT_STREQ(svs.fullMapName, "tworooms$door_side");
    EXPECT_EQ(Cvar_VariableString("mapname"), std::string("tworooms$door_side"));
    EXPECT_GE(CallIndex("SetMap tworooms$door_side"), 0);
    // The inline models are numbered 0 and 1. Number 1 is published as "*1" at CS_MODELS + 1.
    EXPECT_EQ(CM_NumInlineModels(), 2) << "the two-room map was loaded";
    EXPECT_EQ(Configstring(CS_MODELS + 1), "*1") << "inline models take model indices";
}

TEST_F(ServerTest, ModuleErrorTextBecomesADropErrorAndIsCleared) {
    struct Case {
        const char *call;
    } cases[] = {{"SpawnEntities"}, {"RunFrame"}};
    // The first case fails while entities spawn, the second in a settle frame. Both must stop the
    // load with the module's own text.
    for (const Case &c : cases) {
        game_double::failIn = c.call;
        game_double::failText = std::string("bad thing in ") + c.call;
        EXPECT_EQ(tw::DropError([&] { Spawn("room"); }), game_double::failText) << c.call;
        // The pointer must be null again after the drop. A text left in place could be reported a
        // second time by the next load, and the second case spawns right after the first.
        EXPECT_EQ(game_double::exports.errorMessage, nullptr) << c.call;
    }
}

TEST_F(ServerTest, BaselinesAreTheStatesOfEntitiesLinkedAtSpawn) {
    // Entities 3 and 7 stay linked, while 5 is linked and then unlinked, so it has a state but no
    // place in the world when baselines are taken.
    game_double::onSpawn = [] {
        for (int n : {3, 5, 7}) {
            gentity_t *e = SV_GameEntityForNum(n);
            V(e->s.origin, 10.0f * n, 0, 64);
            V(e->r.mins, -4, -4, -4);
            V(e->r.maxs, 4, 4, 4);
            e->r.solidType = SOLID_BBOX;
            // The model index repeats the entity number, which shows below whose state a baseline
            // was copied from.
            e->s.modelindex = n;
            // Linking comes after the origin and bounds are set, since it works out the entity's
            // place in the world from them.
            SV_LinkEntity(e);
        }
        SV_UnlinkEntity(SV_GameEntityForNum(5));
    };
    // The settle frames move entity 7 before the baselines are taken.
    game_double::onRunFrame = [](int) { SV_GameEntityForNum(7)->s.origin[2] += 1; };
    Spawn("room");
    EXPECT_EQ(sv.svEntities[3].baseline.number, 3);
    EXPECT_EQ(sv.svEntities[3].baseline.modelindex, 3);
    // The origin was set to 10 * 3 = 30 for this entity.
    EXPECT_FLOAT_EQ(sv.svEntities[3].baseline.origin[0], 30);
    EXPECT_EQ(sv.svEntities[5].baseline.modelindex, 0) << "not linked, no baseline";
    // It starts at height 64 and each of the three settle frames adds 1, giving 67. A baseline
    // taken before the frames would still read 64.
    EXPECT_FLOAT_EQ(sv.svEntities[7].baseline.origin[2], 67);
}

TEST_F(ServerTest, EverySpawnResetsTheAreaPortals) {
    Spawn("tworooms");
    CM_AdjustAreaPortalState(0, 1, qtrue);
    // An assertion, because without an open portal the checks that a spawn closes it would pass
    // for no reason.
    ASSERT_TRUE(CM_AreasConnected(0, 1));
    // The third argument asks for a restart of the running map. That path does not load the map
    // again, so the portals have to be reset on their own.
    Spawn("tworooms", false, true);
    EXPECT_FALSE(CM_AreasConnected(0, 1)) << "a restart closes them again";
    CM_AdjustAreaPortalState(0, 1, qtrue);
    Spawn("tworooms");
    EXPECT_FALSE(CM_AreasConnected(0, 1));
}

TEST_F(ServerTest, MissingMapIsTheCollisionLoadersError) {
    // The comparison is exact: the loader's text arrives with nothing added by the server.
    EXPECT_EQ(tw::DropError([&] { Spawn("nosuchmap"); }), "Couldn't load maps/nosuchmap.bsp");
}

/* ------------------------------------------------------ reuse and reload */

TEST_F(ServerTest, RestartOfTheRunningMapReusesTheModuleAndPutsClientsBackInTheWorld) {
    Spawn("room");
    // A client that has its gamestate but is not in the world yet. The restart must carry it on to
    // CS_ACTIVE.
    client_t *cl = Occupy(1, CS_PRIMED);
    const int oldId = sv.serverId;
    // Taken before the restart, to be compared with the values after it.
    const int feed = sv.checksumFeed;
    const std::string checksum = Cvar_VariableString("sv_mapChecksum");
    // Change the file on disk: a reuse must not read it again.
    mapgen::Bsp other = mapgen::BoxRoom();
    // A different checksum on disk tells a reuse from a load: the cvar keeps its old value after
    // the restart and reads 4321 after the full load.
    other.checksum = 4321;
    WriteMap("room", other);
    // Emptied so that the positions below count from the restart: Restart at 0 and Cleanup at 1.
    calls.clear();

    Spawn("room", false, true);
    EXPECT_EQ(CountCalls("Init"), 0);
    EXPECT_EQ(CountCalls("Shutdown"), 0);
    EXPECT_EQ(CallIndex("Restart"), 0);
    EXPECT_EQ(CallIndex("Cleanup 1"), 1) << "developer 0 cleans up on a reuse";
    EXPECT_EQ(CountCalls("Precache"), 0) << "no precache after a clean-up";
    EXPECT_EQ(Cvar_VariableString("sv_mapChecksum"), checksum) << "the map was not loaded again";
    // The restart gets a new server id and keeps the previous one here.
    EXPECT_EQ(sv.restartedServerId, oldId);
    EXPECT_EQ(sv.checksumFeed, feed) << "a reuse keeps the map's key";
    EXPECT_EQ(cl->state, CS_ACTIVE);
    EXPECT_GT(CallIndex("ClientBegin 1"), CallIndex("ClientConnect 1 0"));

    // "map" of the same name is a full load.
    calls.clear();
    // Read before the spawn, because the settle frames move the clock on and the module is
    // expected to start at the earlier time.
    const int now = svs.time;
    Spawn("room");
    EXPECT_EQ(CallIndex("Shutdown"), 0);
    EXPECT_EQ(CallIndex(va("Init %i", now)), 2) << "the module starts at the level's start time";
    EXPECT_EQ(Cvar_VariableString("sv_mapChecksum"), std::string("4321"));
}

TEST_F(ServerTest, EachFullLoadGetsAFreshChecksumFeed) {
    // A set keeps equal values once, so four loads leave four entries only if all the feeds
    // differ.
    std::set<int> feeds;
    for (int i = 0; i < 4; i++) {
        // The maps alternate, tworooms first. A feed derived from the map alone would repeat and
        // leave two entries.
        Spawn(i % 2 ? "room" : "tworooms");
        EXPECT_NE(sv.checksumFeed, 0);
        feeds.insert(sv.checksumFeed);
    }
    EXPECT_EQ(feeds.size(), 4u);
}

TEST_F(ServerTest, FullLoadOffersConnectedClientsToTheModuleAgain) {
    // Needed for the bot's case: the expectation that bots leave applies to a multiplayer map
    // change.
    Cvar_Set("g_gametype", "1");
    Spawn("room");
    client_t *kept = Occupy(0, CS_ACTIVE);
    client_t *refused = Occupy(1, CS_PRIMED);
    client_t *bot = Occupy(2, CS_ACTIVE, NA_BOT);
    client_t *zombie = Occupy(3, CS_ZOMBIE);
    // A text refuses the client and a null pointer accepts it, so only slot 1 is turned away.
    game_double::onClientConnect = [](int slot) { return slot == 1 ? "server is full" : nullptr; };
    // Dropped so that the list at the end holds only the connects of the second load.
    calls.clear();
    Spawn("tworooms");
    EXPECT_EQ(kept->state, CS_CONNECTED) << "it gets a new gamestate";
    EXPECT_EQ(refused->state, CS_ZOMBIE);
    EXPECT_EQ(bot->state, CS_ZOMBIE) << "bots leave at a multiplayer map change";
    EXPECT_EQ(zombie->state, CS_ZOMBIE);
    // Slots 2 and 3 are absent: neither the bot nor the zombie is offered to the module.
    EXPECT_EQ(CallsStartingWith("ClientConnect"),
              (std::vector<std::string>{"ClientConnect 0 0", "ClientConnect 1 0"}));
}

TEST_F(ServerTest, SecondMapAfterShutdownLoadsCleanly) {
    Spawn("room");
    Occupy(0, CS_ACTIVE);
    SV_Shutdown("changing");
    EXPECT_FALSE(svs.initialized);
    EXPECT_EQ(svs.clients, nullptr);
    // The configstrings are released as well, so the next spawn has to fill every entry anew
    // before the server can use them.
    EXPECT_EQ(sv.configstrings[0], nullptr);
    Spawn("tworooms");
    EXPECT_EQ(sv.state, SERVER_LOADED);
    // The client that was active before the shutdown leaves no trace in the new slots.
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
    EXPECT_EQ(Configstring(CS_SPAWNED_MARK), "none");
    // A second round that returns to the first map, so anything a shutdown leaves behind has two
    // chances to disturb a load.
    SV_Shutdown("again");
    Spawn("room");
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
}

/* ---------------------------------------------------------- client slots */

TEST_F(ServerTest, MaxClientsIsClampedBetweenOneAndSixtyFour) {
    struct Case {
        const char *set;
        // Both limits with their neighbours: 0 and -5 rise to 1, 64 stays, 65 and 1000 drop to 64.
        int slots;
    } cases[] = {{"0", 1}, {"-5", 1}, {"1", 1}, {"8", 8}, {"64", 64}, {"65", 64}, {"1000", 64}};
    for (const Case &c : cases) {
        Cvar_Set("sv_maxclients", c.set);
        Spawn("room");
        EXPECT_EQ(svs.numClients, c.slots) << c.set;
        // The cvar itself is corrected too, so code that reads it agrees with the number of slots.
        EXPECT_EQ(sv_maxclients->integer, c.slots) << c.set;
        // Each case starts from a stopped server, so the count is chosen afresh and not by
        // resizing the slots of the case before.
        SV_Shutdown("next case");
    }
}

TEST_F(ServerTest, ResizingKeepsEveryConnectedClientInItsSlot) {
    Spawn("room");
    client_t *a = Occupy(2, CS_ACTIVE);
    // The name marks the client, so the checks after each resize can tell that its data moved
    // along with its slot.
    Q_strncpyz(a->name, "second", sizeof(a->name));
    Occupy(5, CS_CONNECTED);
    // Fewer slots than the highest connected one: the count stops there.
    Cvar_Set("sv_maxclients", "3");
    // Raised by hand, so the resize at the restart does not depend on what Cvar_Set did to the
    // flag.
    sv_maxclients->modified = qtrue;
    Spawn("room", false, true);
    // Three slots were asked for, but the highest connected client sits in slot 5, so 5 + 1 = 6
    // remain.
    EXPECT_EQ(svs.numClients, 6);
    EXPECT_STREQ(svs.clients[2].name, "second");
    // Occupied as CS_CONNECTED, this client was also put in the world by the restart.
    EXPECT_EQ(svs.clients[5].state, CS_ACTIVE);

    Cvar_Set("sv_maxclients", "20");
    sv_maxclients->modified = qtrue;
    Spawn("room", false, true);
    // Growing from 6 to 20 adds slots 6 to 19. The last of them is checked for being free.
    EXPECT_EQ(svs.numClients, 20);
    EXPECT_STREQ(svs.clients[2].name, "second");
    EXPECT_EQ(svs.clients[19].state, CS_FREE);
}

// The ring is written at every snapshot; after the slot count grows on a
// restart it must hold the new count's entries (ASan watches the writes).
TEST_F(ServerTest, RestartAfterMoreSlotsGrowsTheSnapshotRing) {
    // The ring's size depends on the slot count only in multiplayer: here it goes from 2048 * 8 =
    // 16384 entries to 2048 * 32 = 65536.
    Cvar_Set("g_gametype", "1");
    Spawn("room");
    // Pretends that snapshots have already been written, so the restart has a running position to
    // carry over.
    svs.nextSnapshotEntities = 5000;
    Cvar_Set("sv_maxclients", "32");
    sv_maxclients->modified = qtrue;
    Spawn("room", false, true);
    // Asserted because the loop below writes this many entries.
    ASSERT_EQ(svs.numSnapshotEntities, 2048 * 32);
    for (int i = 0; i < svs.numSnapshotEntities; i++) {
        // The position only ever counts up and the remainder picks the entry. One full turn from
        // any start touches each entry once.
        entityState *e = &svs.snapshotEntities[(svs.nextSnapshotEntities + i) % svs.numSnapshotEntities];
        memset(e, 0, sizeof(*e));
        // Keeps the number between 0 and 1023.
        e->number = i & 1023;
    }
    // With the position at 5000, it must reach at least 5000 + 65536 = 70536. Entries more than
    // one ring behind count as overwritten, so every frame from before the restart falls out of
    // reach.
    EXPECT_GE(svs.nextSnapshotEntities, 5000 + svs.numSnapshotEntities)
        << "no old frame may serve as a delta base into the new ring";
}

/* -------------------------------------------------------------- system info */

TEST_F(ServerTest, ReferencedPakListsReachClientsAsSystemInfo) {
    // The system info is gathered from cvars with this flag, so a list without it would not reach
    // a client.
    for (const char *name : {"sv_referencedPaks", "sv_referencedPakNames", "sv_paks", "sv_pure", "sv_serverid"})
        EXPECT_TRUE(Cvar_Flags(name) & CVAR_SYSTEMINFO) << name;
    // A map read from a pk3 makes the pk3 one the client must have.
    tw::StopFileSystem();
    tw::TempDir scratch;
    // The archive is written while the file system is stopped, so that the start below finds it in
    // the game directory.
    fstest::MakeZip(scratch, base_.file(std::string(BASEGAME) + "/pak0.pk3"),
                    {{"maps/packed.bsp", mapgen::BoxRoom().Serialize()}});
    tw::StartFileSystemIn(base_);
    Cvar_Set("sv_pure", "1");
    // This map exists only inside the pk3, so loading it has to mark the pak as referenced.
    Spawn("packed");
    const char *info = sv.configstrings[CS_SYSTEMINFO];
    // Checked for being non-empty first: two empty strings would satisfy the comparison that
    // follows.
    EXPECT_NE(Info_ValueForKey(info, "sv_referencedPaks"), std::string("")) << info;
    EXPECT_EQ(Info_ValueForKey(info, "sv_referencedPaks"), std::string(FS_ReferencedPakChecksums())) << info;
    EXPECT_NE(std::string(Info_ValueForKey(info, "sv_referencedPakNames")).find("pak0"), std::string::npos)
        << info;
    EXPECT_EQ(Info_ValueForKey(info, "sv_pure"), std::string("1"));
}

TEST_F(ServerTest, SystemInfoThatDoesNotFitIsRefusedNotCut) {
    // Cvar values are short, so several long ones together.
    for (int i = 0; i < 8; i++) {
        // Eight values of 200 characters come to 1600, past the limit of 1349 although each one is
        // short enough for a cvar.
        Cvar_Get(va("sv_longlist%d", i), "", CVAR_SYSTEMINFO);
        Cvar_Set(va("sv_longlist%d", i), std::string(200, 'p').c_str());
    }
    const std::string error = tw::DropError([&] { Spawn("room"); });
    // Finding the text at position 0 makes this a prefix test. The length the message goes on to
    // name is left open.
    EXPECT_EQ(error.rfind("SV_SpawnServer: the system info is ", 0), 0u) << error;
    EXPECT_NE(error.find("more than the 1349 a client reads"), std::string::npos) << error;
}

/* ------------------------------------------------------- time and autosave */

TEST_F(ServerTest, TimeFixupListIsBoundedAndAppliedOnce) {
    std::vector<int> values(300, -1);
    tw::PrintCapture cap;
    // The list stores addresses, so the values must stay where they are until they are applied or
    // cleared. The vector is full-sized from the start and never grows.
    for (int &v : values) SV_AddSvsTimeFixup(&v);
    EXPECT_EQ(SV_NumSvsTimeFixups(), 256);
    EXPECT_NE(cap.text().find("more than 256 server-time fixups"), std::string::npos);
    // A value unlike the initial -1, so written and unwritten entries can be told apart.
    svs.time = 777;
    SV_ApplySvsTimeFixups();
    EXPECT_EQ(values[0], 777);
    // The last address that fitted: indices 0 to 255 make 256.
    EXPECT_EQ(values[255], 777);
    EXPECT_EQ(values[256], -1) << "past the bound nothing was kept";
    EXPECT_EQ(SV_NumSvsTimeFixups(), 0);
    SV_AddSvsTimeFixup(&values[0]);
    // Clearing empties the list without an apply, which matters when the registered addresses are
    // about to go away.
    SV_ClearSvsTimeFixups();
    EXPECT_EQ(SV_NumSvsTimeFixups(), 0);
}

namespace {

// At file scope, so the array outlives the spawn callback that hands its address to the server.
gclient_t autosaveClients[1];
// Takes the place of the module's level writer. Five bytes are enough for the test to see that a
// save file exists.
void WriteSomeLevel(const char *path, qboolean) { FS_WriteFile(path, "level", 5); }

}  // namespace

TEST_F(ServerTest, AutosaveOnEnteringTheGameIsSkippedOnCredits) {
    struct Case {
        const char *map;
        bool saved;
    } cases[] = {{"room", true}, {"credits", false}};
    // The same geometry as the other map, so only the name can explain a different outcome.
    WriteMap("credits", mapgen::BoxRoom());
    // A single-player game with a client program and a living player.
    Cvar_Set2("cl_running", "1", qtrue);
    // Runs at each spawn, so both maps get the writer and the client array.
    game_double::onSpawn = [] {
        game_double::exports.WriteLevel = WriteSomeLevel;
        SV_LocateGameData(game_double::entities, game_double::kEntities, sizeof(gentity_t), autosaveClients,
                          sizeof(gclient_t));
    };
    for (const Case &c : cases) {
        Spawn(c.map);
        // Set after the spawn, which in single player stops at SERVER_LOADED. SV_ServerLoaded then
        // finds the request while entering the game.
        svs.autosavePending = 1;
        tw::PrintCapture cap;
        SV_ServerLoaded();
        EXPECT_EQ(sv.state, SERVER_GAME);
        const std::string name = std::string(c.map) + "0000";
        // Compares presence with the expectation, so one line covers both cases: the message must
        // appear for the room and be missing for the credits.
        EXPECT_EQ(cap.text().find("Saving to " + name) != std::string::npos, c.saved) << cap.text();
        EXPECT_EQ(FS_ReadFileEx(Com_SaveGameFileName(name.c_str(), "ssv"), nullptr, qtrue) > 0, c.saved) << cap.text();
        // The request is used up even when the save is skipped, so it cannot fire on a later map.
        EXPECT_EQ(svs.autosavePending, 0);
        EXPECT_EQ(calls.back(), "ServerSpawned");
    }
    // The cvar outlives this test, so it is set back for whatever runs next.
    Cvar_Set2("cl_running", "0", qtrue);
}

TEST_F(ServerTest, ServerLoadedKeepsTheLevelTimeAcrossTheWait) {
    Spawn("room");
    svs.time = 5300;  // the client took five seconds to load
    SV_ServerLoaded();
    // The level had reached 300 when the load ended. Moving the start to 5300 - 300 = 5000 keeps
    // it there, however long the client took.
    EXPECT_EQ(svs.startTime, 5000);
    // The module is given the new times just before the last call, so it enters the game with a
    // matching clock.
    EXPECT_EQ(calls[calls.size() - 2], "SetTime 5000 5300");
    calls.clear();
    SV_ServerLoaded();
    EXPECT_TRUE(calls.empty()) << "a second call does nothing";
}

/* -------------------------------------------------------------- shutdown */

TEST_F(ServerTest, ShutdownSendsTheFinalMessageThenClearsEverything) {
    Spawn("room");
    client_t *cl = Occupy(0, CS_ACTIVE, NA_LOOPBACK);
    // Sets the channel up again on the same loopback address, so the shutdown's messages have a
    // channel to go out on.
    Netchan_Setup(NS_SERVER, &cl->netchan, cl->netchan.remoteAddress, 0);
    // Throws away what is already queued, so the count further down covers the shutdown alone.
    tw::DrainLoop(NS_CLIENT);
    std::string out;
    {
        tw::PrintCapture cap;
        SV_Shutdown("Server quit");
        out = cap.text();
    }
    EXPECT_NE(out.find("----- Server Shutdown (Server quit) -----\n"), std::string::npos) << out;
    EXPECT_NE(out.find("---------------------------\n"), std::string::npos) << out;
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("ui_singlePlayerActive"), 0);
    EXPECT_EQ(CountCalls("Shutdown"), 1);
    // The module is unloaded only after its own Shutdown has run.
    EXPECT_EQ(calls.back(), "(unloaded)");
    EXPECT_FALSE(svs.initialized);
    EXPECT_EQ(svs.clients, nullptr);
    EXPECT_EQ(sv.state, SERVER_DEAD);
    EXPECT_EQ(sv.configstrings[CS_SERVERINFO], nullptr);
    // The last heartbeats going out before reporting stops is checked
    // against a master of the test's own, in test_sv_master.cpp.
    const int sent = (int)tw::DrainLoop(NS_CLIENT).size();
    EXPECT_EQ(sent, 2) << "the client's snapshot in each of the two passes";

    // A second shutdown finds no running server and prints nothing.
    tw::PrintCapture again;
    SV_Shutdown("twice");
    EXPECT_EQ(again.text(), "");
}

TEST_F(ServerTest, FinalMessageQueuesPrintAndDisconnectTwice) {
    Spawn("room");
    struct Case {
        int slot;
        int state;
        netadrtype_t type;
        // True where the reliable queue must end up with the commands. The loopback client in slot
        // 5 is active and still gets none.
        bool told;
    } cases[] = {
        {0, CS_ACTIVE, NA_BOT, true},     {1, CS_PRIMED, NA_BOT, true},
        // A client still loading reads no reliable commands: the queue
        // keeps none for it.
        {2, CS_CONNECTED, NA_BOT, false}, {3, CS_ZOMBIE, NA_BOT, false},
        {4, CS_FREE, NA_BOT, false},      {5, CS_ACTIVE, NA_LOOPBACK, false},
    };
    for (const Case &c : cases) Occupy(c.slot, c.state, c.type);
    // Makes two passes. Each queues a print and a disconnect, so a told client holds four
    // commands, and each sends one message, which takes the outgoing sequence from 1 to 3.
    SV_SendFinalMessage("Server quit");
    for (const Case &c : cases) {
        const std::vector<std::string> expected =
            c.told ? std::vector<std::string>{"print \"Server quit\n\"\n", "disconnect \"Server quit\"",
                                              "print \"Server quit\n\"\n", "disconnect \"Server quit\""}
                   : std::vector<std::string>{};
        EXPECT_EQ(Commands(&svs.clients[c.slot]), expected) << "slot " << c.slot;
    }
    // Each slot at least connected (the loopback one included) was sent a
    // message in each of the two passes; the others nothing.
    for (const Case &c : cases)
        EXPECT_EQ(svs.clients[c.slot].netchan.outgoingSequence, c.state >= CS_CONNECTED ? 3 : 1) << "slot " << c.slot;
}

// A client still loading reads no server messages: it also gets the
// connectionless "disconnect", over a real socket here.
TEST_F(ServerTest, ClientsStillLoadingAlsoGetAConnectionlessDisconnect) {
    // One plain UDP socket plays all three clients, so packets are counted in total and not by
    // client.
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one. getsockname below reads it back
    // for the clients' addresses.
    ASSERT_EQ(bind(peer, (sockaddr *)&addr, sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(peer, (sockaddr *)&addr, &len);

    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", "0");
    // Opens the engine's own socket before the spawn. The messages to real addresses leave through
    // it.
    NET_Init();
    Spawn("room");
    struct Case {
        int slot;
        int state;
    } cases[] = {{0, CS_CONNECTED}, {1, CS_PRIMED}, {2, CS_ACTIVE}};
    for (const Case &c : cases) {
        client_t *cl = Occupy(c.slot, c.state);
        // Address and port are already in network byte order on both sides, so they are copied
        // without conversion.
        memcpy(cl->netchan.remoteAddress.ip, &addr.sin_addr, 4);
        cl->netchan.remoteAddress.port = addr.sin_port;
    }
    SV_SendFinalMessage("bye");

    int packets = 0, snapshots = 0;
    char buf[2048];
    pollfd pfd = {peer, POLLIN, 0};
    // Half a second of silence ends the loop, so extra packets are counted too and not just the
    // expected ones.
    while (poll(&pfd, 1, 500) > 0) {
        const ssize_t n = recv(peer, buf, sizeof(buf), 0);
        if (n <= 0) break;
        // Four 0xff bytes at the start mark a connectionless packet. Anything else belongs to a
        // client's channel.
        if (n < 4 || memcmp(buf, "\xff\xff\xff\xff", 4) != 0) {
            snapshots++;  // a sequenced message: the snapshot each pass sends
            continue;
        }
        // The header's fifth byte names the sending side: 1, the server.
        EXPECT_EQ(std::string(buf, (size_t)n), std::string("\xff\xff\xff\xff\x01" "disconnect"));
        packets++;
    }
    // The connected and the primed client get one each. Unlike the snapshots, it is not repeated
    // in the second pass.
    EXPECT_EQ(packets, 2) << "one for each client not yet in the world";
    EXPECT_EQ(snapshots, 6) << "each client's snapshot in each of the two passes";
    // Both sockets are closed here, so later tests do not inherit an open network.
    close(peer);
    NET_Shutdown();
}
