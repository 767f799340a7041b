/*
 * Builds an in-process game module for the server tests and the scratch world it runs in. Each
 * export turns its call into one text line in a shared log, so a test can check both order and
 * arguments, and three of them then run a hook the test may have set. The fixture clears that
 * state, writes two maps, starts the file system and server, and only then hands over the loader
 * pair. The entity array reaches the server during SpawnEntities, so linking boxes needs a spawned
 * map first.
 */
#include "server/server_fixture.h"

#include <cstring>

#include "core/cmd.h"

namespace game_double {

std::vector<std::string> calls;
gentity_t entities[kEntities];
game_export_t exports;
std::function<void()> onSpawn;
std::function<void(int)> onRunFrame;
std::function<const char *(int)> onClientConnect;
std::string failIn;
std::string failText;

// The call name is the text before the first space: "RunFrame 100 50" gives "RunFrame", and a line
// with no space is its own name.
static void Record(const std::string &line) {
    calls.push_back(line);
    const std::string name = line.substr(0, line.find(' '));
    if (!failIn.empty() && name == failIn) {
        // Clearing the name first makes the failure fire once. The message is a pointer into
        // failText, so that string must stay unchanged while the error may still be read.
        failIn.clear();
        exports.errorMessage = failText.c_str();
    }
}

static void Init(int startTime, int) { Record(va("Init %i", startTime)); }
static void Shutdown(void) { Record("Shutdown"); }
static void Cleanup(qboolean samemap) { Record(va("Cleanup %i", samemap)); }
static void Precache(void) { Record("Precache"); }
static void SetMap(const char *name) { Record(std::string("SetMap ") + name); }
static void Restart(void) { Record("Restart"); }
static void SetTime(int start, int now) { Record(va("SetTime %i %i", start, now)); }
static void SpawnEntities(char *, int levelTime) {
    // The module declares its arrays while spawning, after the map state
    // was cleared.
    SV_LocateGameData(entities, kEntities, sizeof(gentity_t), nullptr, 0);
    // Reset zeroes the array, so the numbers are put back before the hook or any later call logs
    // an entity by s.number.
    for (int i = 0; i < kEntities; i++) entities[i].s.number = i;
    Record(va("SpawnEntities %i", levelTime));
    if (onSpawn) onSpawn();
}
static char *ClientConnect(int clientNum, qboolean firstTime) {
    Record(va("ClientConnect %i %i", clientNum, firstTime));
    // Without a hook the answer is null. A hook's text is passed on as a bare pointer, so it must
    // outlive the call.
    return onClientConnect ? (char *)onClientConnect(clientNum) : nullptr;
}
static void ClientBegin(gentity_t *ent, usercmd_t *) { Record(va("ClientBegin %i", ent->s.number)); }
static void RunFrame(int levelTime, int frameTime) {
    Record(va("RunFrame %i %i", levelTime, frameTime));
    if (onRunFrame) onRunFrame(levelTime);
}
static void ServerSpawned(void) { Record("ServerSpawned"); }
static void SetFrameNumber(int frameNumber) { Record(va("SetFrameNumber %i", frameNumber)); }
static qboolean ConsoleCommand(void) {
    Record(std::string("ConsoleCommand ") + Cmd_Argv(0));
    // Only the exact, case-sensitive word "gamecmd" is claimed as handled; any other command is
    // logged and answered false.
    return !strcmp(Cmd_Argv(0), "gamecmd");
}
static void PostSpawnDedicated(void) { Record("PostSpawnDedicated"); }
static void ClientUserinfoChanged(gentity_t *ent, char *userinfo) {
    Record(va("ClientUserinfoChanged %i %s", ent->s.number, userinfo));
}
static void ClientDisconnect(gentity_t *ent) { Record(va("ClientDisconnect %i", ent->s.number)); }
static void ClientCommand(gentity_t *ent) { Record(va("ClientCommand %i %s", ent->s.number, Cmd_Argv(0))); }
static void ClientThink(gentity_t *ent, usercmd_t *cmd, usereyes_t *) {
    Record(va("ClientThink %i %i %i", ent->s.number, cmd->serverTime, cmd->forwardmove));
}

void Reset() {
    calls.clear();
    memset(entities, 0, sizeof(entities));
    onSpawn = nullptr;
    onRunFrame = nullptr;
    onClientConnect = nullptr;
    failIn.clear();
    failText.clear();
}

game_export_t *Load(game_import_t *) {
    // Starting from an empty table drops an errorMessage left by an earlier load; Reset does not
    // touch the table.
    exports = game_export_t{};
    exports.apiversion = GAME_API_VERSION;
    exports.layoutVersion = GAME_LAYOUT_VERSION;
    exports.Init = Init;
    exports.Shutdown = Shutdown;
    exports.Cleanup = Cleanup;
    exports.Precache = Precache;
    exports.SetMap = SetMap;
    exports.Restart = Restart;
    exports.SetTime = SetTime;
    exports.SpawnEntities = SpawnEntities;
    exports.ClientConnect = ClientConnect;
    exports.ClientBegin = ClientBegin;
    exports.RunFrame = RunFrame;
    exports.ServerSpawned = ServerSpawned;
    exports.PostSpawnDedicated = PostSpawnDedicated;
    exports.SetFrameNumber = SetFrameNumber;
    exports.ConsoleCommand = ConsoleCommand;
    exports.ClientUserinfoChanged = ClientUserinfoChanged;
    exports.ClientDisconnect = ClientDisconnect;
    exports.ClientCommand = ClientCommand;
    exports.ClientThink = ClientThink;
    return &exports;
}

void Unload() { calls.push_back("(unloaded)"); }

std::vector<std::string> CallsStartingWith(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &c : calls) {
        // This is a plain text prefix, so "ClientBegin 1" also matches "ClientBegin 10". A line
        // shorter than the prefix never matches.
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
}

int CountCalls(const std::string &prefix) { return (int)CallsStartingWith(prefix).size(); }

}  // namespace game_double

void ServerTest::SetUp() {
    tw::InitCoreServices();
    Com_ResetErrorState();
    com_developer = Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "0");
    Cvar_Get("sv_running", "0", CVAR_ROM);
    // Master reporting stays off unless a test turns it on with a master of
    // its own: no test looks up the real one.
    Cvar_Set("sv_gamespy", "0");
    game_double::Reset();
    WriteMap("room", mapgen::BoxRoom());
    WriteMap("tworooms", mapgen::TwoRooms());
    tw::StartFileSystemIn(base_);
    SV_Init();
    SV_SetGameModuleLoader(game_double::Load, game_double::Unload);
}

void ServerTest::TearDown() {
    Com_ResetErrorState();
    // The server goes down while the double is still installed; the loader is taken away only
    // afterwards.
    SV_Shutdown("test over");
    SV_SetGameModuleLoader(nullptr, nullptr);
    tw::StopFileSystem();
    Com_ResetErrorState();
}

void ServerTest::WriteMap(const std::string &name, const mapgen::Bsp &bsp) {
    ASSERT_TRUE(mapgen::WriteFile(base_.file(std::string(BASEGAME) + "/maps/" + name + ".bsp"),
                                  bsp.Serialize()));
}

void ServerTest::Spawn(const std::string &map, bool loadgame, bool restart) {
    SV_SpawnServer(map.c_str(), loadgame ? qtrue : qfalse, restart ? qtrue : qfalse, qfalse);
}

// Sets only the state, channel, queue and reliableSequence; other fields keep what the slot held
// before. The address has a type but zero ip and port.
client_t *ServerTest::Occupy(int slot, int state, netadrtype_t type) {
    client_t *cl = &svs.clients[slot];
    cl->state = state;
    netadr_t adr = {};
    adr.type = type;
    // The server's end of the channel, with its queue, as a connect sets it
    // up: snapshots really go out to occupied slots.
    Netchan_Setup(NS_SERVER, &cl->netchan, adr, 0);
    SV_Netchan_ClearQueue(cl);
    cl->reliableSequence = 0;
    return cl;
}

std::vector<std::string> ServerTest::Commands(const client_t *cl, int since) {
    std::vector<std::string> out;
    // since is exclusive: with since 0 and reliableSequence 2, commands 1 and 2 are returned. The
    // mask wraps a sequence number into the ring, so a span longer than the ring would repeat
    // slots.
    for (int i = since + 1; i <= cl->reliableSequence; i++)
        out.push_back(cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    return out;
}

gentity_t *ServerTest::LinkBox(int n, const vec3_t origin, const vec3_t mins, const vec3_t maxs) {
    gentity_t *ent = SV_GameEntityForNum(n);
    ent->s.number = n;
    VectorCopy(origin, ent->s.origin);
    VectorCopy(mins, ent->r.mins);
    VectorCopy(maxs, ent->r.maxs);
    ent->r.solidType = SOLID_BBOX;
    ent->r.contents = 1;
    // Linking comes last because it works from the origin, bounds and solid type set above;
    // changing them later needs another link.
    SV_LinkEntity(ent);
    return ent;
}
