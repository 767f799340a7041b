// The client-game module as the client drives it: the import table slot by
// slot (copies of the renderer's table, the empty slots, the data), the real
// sample module loaded, started, fed snapshots and server commands and shut
// down again, a module without its entry point, and a server that sends
// system info keys without end.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/cl_cgame.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/hud_elements.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "public/cgame_public.h"
#include "support/test_support.h"
#include "tiki/tiki.h"
#include "tiki/tiki_anim_queries.h"
#include "../../sample_cgame/cg_scene.h"

namespace {

/* --------------------------------------------- the module's own records */

// The sample module spells out the renderer's scene records; they must be
// the renderer's word for word.
#define SAME_OFFSET(a, b, field) static_assert(offsetof(a, field) == offsetof(b, field), #field)
// Equal sizes alone would miss two fields that traded places, so the offsets of the fields listed
// below are compared as well. A mismatch stops the build and prints the field's name, long before
// a module could hand over a misread record.
static_assert(sizeof(cgRefEntity_t) == sizeof(refEntity_t), "entity size");
SAME_OFFSET(cgRefEntity_t, refEntity_t, hModel);
SAME_OFFSET(cgRefEntity_t, refEntity_t, lightingOrigin);
SAME_OFFSET(cgRefEntity_t, refEntity_t, axis);
SAME_OFFSET(cgRefEntity_t, refEntity_t, origin);
SAME_OFFSET(cgRefEntity_t, refEntity_t, scale);
SAME_OFFSET(cgRefEntity_t, refEntity_t, oldorigin);
SAME_OFFSET(cgRefEntity_t, refEntity_t, shaderRGBA);
SAME_OFFSET(cgRefEntity_t, refEntity_t, entityNumber);
SAME_OFFSET(cgRefEntity_t, refEntity_t, tiki);
SAME_OFFSET(cgRefEntity_t, refEntity_t, rotation);
static_assert(sizeof(cgRefdef_t) == sizeof(refdef_t), "view size");
SAME_OFFSET(cgRefdef_t, refdef_t, fov_x);
SAME_OFFSET(cgRefdef_t, refdef_t, vieworg);
SAME_OFFSET(cgRefdef_t, refdef_t, viewaxis);
SAME_OFFSET(cgRefdef_t, refdef_t, time);
SAME_OFFSET(cgRefdef_t, refdef_t, areamask);
static_assert(sizeof(cgGlconfig_t) == sizeof(glconfig_t), "configuration size");
SAME_OFFSET(cgGlconfig_t, glconfig_t, vidWidth);
SAME_OFFSET(cgGlconfig_t, glconfig_t, vidHeight);
#undef SAME_OFFSET

/* -------------------------------------------------------------- helpers */

void *Slot(const clientGameImport_t &imp, int n) { return reinterpret_cast<void *const *>(&imp)[n]; }

// Installs a module as the base game's in a scratch base path.
void UseModule(const tw::TempDir &dir, const std::string &fixtureDir) {
    // Both module fixtures use this same file name, so fixtureDir alone decides which module the
    // next CL_InitCGame finds.
    tw::CopyBuiltGame(dir, {"cgamex86_64.dll"}, fixtureDir);
    Cvar_Set("fs_basepath", dir.path().c_str());
    Cvar_Set("fs_game", "Tarnwheel");
}

// Reads the log back without line ends. A file that cannot be opened gives an empty vector, which
// is why the callers assert the size before they index a line.
std::vector<std::string> Lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ClCGameModuleTest : public ::testing::Test {
protected:
    // The renderer table is zeroed, so these tests run with no renderer behind it. The log name
    // starts empty, and a test that wants a log sets its own path before CL_InitCGame.
    void SetUp() override {
        tw::ClearClientState();
        memset(&re, 0, sizeof(re));
        Cvar_Get("cg_snapshotlog", "", 0);
        Cvar_Set("cg_snapshotlog", "");
    }
    void TearDown() override {
        // Runs after every test, including those that loaded no module, shut it down themselves or
        // left early through an ASSERT. CL_ShutdownCGame therefore has to accept being called with
        // nothing loaded.
        CL_ShutdownCGame();
        Cvar_Set("cg_snapshotlog", "");
    }

    // A gamestate naming the map, as the server's first message leaves it.
    static void Gamestate(const char *serverInfo) {
        // CL_ConfigstringModified takes no arguments and works on the tokenized command, so the
        // tokenizing has to come first. The quotes keep the whole info string one token.
        Cmd_TokenizeString(va("cs 0 \"%s\"", serverInfo));
        CL_ConfigstringModified();
    }

    // Snapshot n in the ring and current, with one player and two entities.
    static void PutSnapshot(int n, int serverCommandNum) {
        // The ring slot is the message number masked. The slot may hold an older snapshot, so it
        // is cleared before it is filled.
        clSnapshot_t &s = cl.snapshots[n & CL_PACKET_MASK];
        memset(&s, 0, sizeof(s));
        s.valid = 1;
        s.messageNum = n;
        // Snapshots lie 50 ms apart: number 11 gets time 550 and number 12 gets 600, the figures
        // the log lines below are checked for.
        s.serverTime = 50 * n;
        s.serverCommandNum = serverCommandNum;
        s.ps.origin[0] = 1;
        s.ps.origin[1] = 2;
        s.ps.origin[2] = 3.5f;
        s.ps.viewangles[0] = 10;
        s.ps.viewangles[1] = 20;
        s.ps.viewheight = 26;
        // Must be noted before the loop moves the counter on: it is where this snapshot's entities
        // begin in the shared entity ring.
        s.parseEntitiesNum = cl.parseEntitiesNum;
        s.numEntities = 2;
        for (int i = 0; i < 2; i++) {
            // The counter runs on unwrapped and just the index is masked, which needs a ring size
            // that is a power of two.
            entityState &e = cl.parseEntities[cl.parseEntitiesNum++ & (CL_MAX_PARSE_ENTITIES - 1)];
            memset(&e, 0, sizeof(e));
            // Gives entity 5 at x 100 and entity 6 at x 200, both at z -0.25. The memset leaves y
            // at 0.
            e.number = 5 + i;
            e.origin[0] = 100.0f * (i + 1);
            e.origin[2] = -0.25f;
        }
        // The current snapshot is a copy of the ring's slot, so it is taken once the slot is
        // complete.
        cl.snap = s;
    }

    static void SetCommand(int n, const char *text) {
        // Commands sit in a ring of their own, indexed by the masked command number. Setting the
        // sequence to n makes this the newest command, so a test has to number its commands
        // upwards.
        Q_strncpyz(clc.serverCommands[n & (CL_MAX_RELIABLE_COMMANDS - 1)], text, CL_MAX_COMMAND_CHARS);
        clc.serverCommandSequence = n;
    }

    static std::string Configstring(int i) { return cl.gameState.stringData + cl.gameState.stringOffsets[i]; }
};

/* --------------------------------------------------------- import table */

TEST_F(ClCGameModuleTest, ImportTableCopiesTheRendererAndLeavesItsEmptySlots) {
    // Every renderer slot a distinct address, but the three it leaves empty.
    void **slots = reinterpret_cast<void **>(&re);
    // The table is walked as a plain array of pointers, so its slot count is its size divided by
    // the size of one pointer.
    const int reSlots = (int)(sizeof(re) / sizeof(void *));
    // Slot 39, for example, gets 0x10000 + 624 = 0x10270. The addresses are just compared and not
    // called; being distinct, they show a copy taken from the wrong slot.
    for (int i = 0; i < reSlots; i++) slots[i] = (i == 8 || i == 30 || i == 53) ? nullptr : (void *)(uintptr_t)(0x10000 + 16 * i);
    auto imp = std::make_unique<clientGameImport_t>();
    // The fill makes every slot non-null beforehand, so a slot that reads null below was set to
    // null by CL_FillCGameImports and not merely passed over.
    memset(imp.get(), 0xab, sizeof(*imp));
    CL_FillCGameImports(imp.get());

    // import slot -> renderer slot
    static const int copies[][2] = {
        {49, 39}, {50, 40}, {51, 41}, {52, 42}, {53, 43}, {54, 44}, {75, 15}, {76, 21}, {77, 12}, {78, 13}, {80, 14},
        {81, 2},  {82, 3},  {83, 4},  {84, 5},  {86, 6},  {87, 7},  {88, 16}, {89, 17}, {90, 20}, {91, 18}, {92, 19},
        {93, 24}, {94, 26}, {95, 51}, {96, 48}, {97, 22}, {98, 45}, {99, 46}, {100, 56}, {101, 32}, {103, 52},
        {104, 53}, {105, 54}, {106, 59}, {107, 60}, {108, 33}, {134, 47}, {156, 62}, {157, 63}, {158, 64}};
    // Guards the table itself: a pair dropped from it would otherwise go unnoticed, since the loop
    // checks just what is listed.
    EXPECT_EQ(sizeof(copies) / sizeof(copies[0]), 41u);
    for (const auto &c : copies) EXPECT_EQ(Slot(*imp, c[0]), slots[c[1]]) << "import slot " << c[0];

    // Slot 104 is empty because it copies renderer slot 53, one of the three left null above. The
    // other five are empty whatever the renderer offers.
    for (int empty : {0, 3, 79, 85, 104, 146}) EXPECT_EQ(Slot(*imp, empty), nullptr) << "slot " << empty;
    int functions = 0;
    // The first 167 slots less the six empty ones leave 161.
    for (int i = 0; i < 167; i++) functions += Slot(*imp, i) != nullptr;
    EXPECT_EQ(functions, 161);

    EXPECT_EQ(imp->Printf, Com_Printf);
    EXPECT_EQ(imp->Free, Z_Free);
    EXPECT_EQ(imp->Milliseconds, Sys_Milliseconds);
    EXPECT_EQ(imp->Cmd_Stuff, Cbuf_AddText);
    EXPECT_EQ(imp->SendConsoleCommand, Cbuf_AddText);
    EXPECT_EQ(imp->SendClientCommand, CL_AddReliableCommand);
    EXPECT_EQ(imp->GetSnapshot, CL_GetSnapshot);
    EXPECT_EQ(imp->GetServerCommand, CL_GetServerCommand);
    EXPECT_EQ(imp->keys[0], (void *)Key_StringToKeynum);
    EXPECT_EQ(imp->TIKI_FindTiki, (void *)TIKI_FindTiki);
    // The TIKI services around the empty slot 146.
    EXPECT_EQ(Slot(*imp, 135), (void *)TIKI_NumAnims);
    // Slots 145 and 147 lie on either side of the gap, so a run of services shifted by one would
    // show here.
    EXPECT_EQ(Slot(*imp, 145), (void *)TIKI_Anim_Frametime);
    EXPECT_EQ(Slot(*imp, 147), (void *)TIKI_Anim_Flags);
    EXPECT_EQ(Slot(*imp, 155), (void *)TIKI_Tag_NumToName);
    EXPECT_EQ(imp->FS_CanonicalFilename, (void *)FS_CanonicalFilename);
    // The data slots.
    EXPECT_EQ(imp->fs_debug, Cvar_FindVar("fs_debug"));
    EXPECT_EQ(imp->hudDrawElements, com_hudDrawElements);
    EXPECT_EQ(imp->stateBlock, CL_CGameStateBlock());
    EXPECT_EQ(imp->hudPointer, CL_CGameHudPointer());
    // The invented addresses must be gone before TearDown shuts the client game down and before a
    // later test runs, as a call through one would crash.
    memset(&re, 0, sizeof(re));
}

TEST_F(ClCGameModuleTest, ModuleMemoryIsFreedAtShutdown) {
    auto imp = std::make_unique<clientGameImport_t>();
    CL_FillCGameImports(imp.get());
    // Counted first because the tag may already hold blocks. Each Malloc adds one block whatever
    // its size, and the shutdown has to bring the tag down to zero, not just back to this count.
    const size_t before = Z_TagBlocks(TAG_CGAME);
    imp->Malloc(100);
    imp->Malloc(3000);
    EXPECT_EQ(Z_TagBlocks(TAG_CGAME), before + 2);
    CL_ShutdownCGame();
    EXPECT_EQ(Z_TagBlocks(TAG_CGAME), 0u);
}

/* ---------------------------------------------------- the sample module */

TEST_F(ClCGameModuleTest, SampleModuleTakesSnapshotsAndCommandsAndShutsDown) {
    tw::TempDir dir;
    UseModule(dir, "Tarnwheel");
    const std::string log = dir.file("snapshots.log");
    Cvar_Set("cg_snapshotlog", log.c_str());
    Gamestate("\\mapname\\sample\\g_gametype\\1");
    // Message 10 and command 3 are the starting point: snapshot 11 is the first new one. Command 3
    // counts as executed, so the first to run is number 4.
    clc.serverMessageSequence = 10;
    clc.lastExecutedServerCommand = 3;
    SetCommand(3, "print \"before\"");
    cls.state = CA_CONNECTED;
    {
        tw::PrintCapture cap;
        CL_InitCGame();
        const std::string out = cap.text();
        const size_t at = out.find("CL_InitCGame: ");
        ASSERT_NE(at, std::string::npos) << out;
        // "%5.2f seconds": five characters, a short start " 0.0x".
        const std::string seconds = out.substr(at + 14, 14);
        // "CL_InitCGame: " is 14 characters long, and the 14 after it are five for the number and
        // nine for " seconds" with its line end. A start below one second gives " 0." in front.
        EXPECT_EQ(seconds.substr(0, 3), " 0.") << out;
        EXPECT_EQ(seconds.substr(5), " seconds\n") << out;
    }
    EXPECT_EQ(cls.state, CA_PRIMED);
    EXPECT_TRUE(cls.cgameStarted);
    EXPECT_TRUE(CL_CGameLoaded());
    // The name comes from the mapname key of configstring 0: "sample" gains the maps/ folder and
    // the .bsp ending.
    EXPECT_STREQ(cl.mapname, "maps/sample.bsp");

    // Snapshot 11 carries command 4, a configstring change the engine applies.
    SetCommand(4, "cs 2 \"Sample Title\"");
    // The snapshot names command 4 as the last one it carries, so the command's text has to be in
    // the ring before the module processes the snapshot.
    PutSnapshot(11, 4);
    CL_CGameRendering(0);
    EXPECT_EQ(clc.lastExecutedServerCommand, 4);
    EXPECT_EQ(Configstring(2), "Sample Title");
    CL_CGameRendering(0);  // nothing new: nothing logged
    // A new snapshot with no new command: it must be logged although there is nothing to execute.
    PutSnapshot(12, 4);
    CL_CGameRendering(0);
    std::vector<std::string> lines = Lines(log);
    // Three renderings gave two lines, as the middle one found no new snapshot.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "snapshot 11 550 origin 1.00 2.00 3.50 angles 10.00 20.00 0.00 entities 2 5:100.00,0.00,-0.25 "
              "6:200.00,0.00,-0.25");
    EXPECT_EQ(lines[1].substr(0, 17), "snapshot 12 600 o");

    // Eyes, mouse and keys answered by the module.
    vec3_t ofs = {9, 9, 9};
    // The offset starts at 9 and the angles at 0, so the values below must have been written by
    // the call. The 26 is the player's viewheight and the 10 and 20 are the viewangles from
    // PutSnapshot.
    float angles[2] = {0, 0};
    EXPECT_TRUE(CL_GetEyeInfo(ofs, angles));
    EXPECT_EQ(ofs[0], 0.0f);
    EXPECT_EQ(ofs[2], 26.0f);
    EXPECT_EQ(angles[0], 10.0f);
    EXPECT_EQ(angles[1], 20.0f);
    EXPECT_EQ(CL_MouseSensitivityScale(), 1.0f);
    // False means the module left the key to the engine.
    EXPECT_FALSE(CL_CGameKeyEvent('w', qtrue, 0));

    // A restart (vid_restart) starts at the snapshot already taken.
    clc.serverMessageSequence = 12;
    cls.state = CA_CONNECTED;
    CL_InitCGame();
    // Snapshot 12 is already behind the restarted module, so this rendering logs nothing and 13
    // becomes the third line. Replaying 12 would make four lines, and starting the log afresh
    // would lose the first two.
    CL_CGameRendering(0);
    PutSnapshot(13, 4);
    CL_CGameRendering(0);
    lines = Lines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].substr(0, 12), "snapshot 13 ");

    {
        tw::PrintCapture cap;
        CL_ShutdownCGame();
        EXPECT_NE(cap.text().find("------ Unloading ClientGame ------\n"), std::string::npos);
    }
    EXPECT_FALSE(cls.cgameStarted);
    EXPECT_FALSE(CL_CGameLoaded());
    // With no module loaded the eye query fails and the sensitivity scale is -1, a value distinct
    // from the module's own 1.
    EXPECT_FALSE(CL_GetEyeInfo(ofs, angles));
    EXPECT_EQ(CL_MouseSensitivityScale(), -1.0f);
}

TEST_F(ClCGameModuleTest, ServerDisconnectUnwindsThroughTheModule) {
    tw::TempDir dir;
    UseModule(dir, "Tarnwheel");
    Gamestate("\\mapname\\sample");
    clc.serverMessageSequence = 10;
    cls.state = CA_CONNECTED;
    CL_InitCGame();
    SetCommand(1, "disconnect \"kicked\"");
    PutSnapshot(11, 1);
    // Stays -1 if nothing is thrown, so a disconnect that gets lost fails the comparison below.
    int code = -1;
    try {
        // The rendering call enters the module, which takes snapshot 11 and asks the engine for
        // command 1. The engine throws on "disconnect", and the exception has to pass through the
        // module's frames to reach the catch here.
        CL_CGameRendering(0);
    } catch (const EngineError &e) {
        code = e.code();
    }
    EXPECT_EQ(code, ERR_SERVERDISCONNECT);
    EXPECT_STREQ(Com_ErrorMessage(), "Server disconnected - kicked");
    // Clears the recorded error before TearDown and the next test.
    Com_ResetErrorState();
}

TEST_F(ClCGameModuleTest, ModuleWithoutEntryIsADropError) {
    tw::TempDir dir;
    UseModule(dir, "sample_cgame_noentry");
    Gamestate("\\mapname\\sample");
    cls.state = CA_CONNECTED;
    EXPECT_EQ(tw::DropError(CL_InitCGame), "CL_InitCGameImport failed");
    EXPECT_FALSE(CL_CGameLoaded());
    Com_ResetErrorState();
    // The refused module did not stay loaded: the real one loads after it.
    UseModule(dir, "Tarnwheel");
    CL_InitCGame();
    EXPECT_TRUE(CL_CGameLoaded());
}

/* ---------------------------------------------------------- system info */

// Each system info names 60 keys never seen before; the cvar table holds
// 1024 in all, and filling it would end the client.
TEST_F(ClCGameModuleTest, EndlessNewSystemInfoKeysAreRefusedNotFatal) {
    tw::PrintCapture cap;
    for (int round = 0; round < 30; round++) {
        // The server id heads each info string, so it is read in every round, including those
        // whose new keys are refused.
        std::string info = "\\sv_serverid\\7";
        // Round and index together make each name unique: 30 rounds of 60 give 1800 names, more
        // than the whole table holds.
        for (int k = 0; k < 60; k++) info += va("\\f%d_%d\\1", round, k);
        Cmd_TokenizeString(va("cs 1 \"%s\"", info.c_str()));
        CL_ConfigstringModified();
    }
    // Walks the whole cvar list and counts those flagged as created by the server, leaving out the
    // engine's own.
    int serverCvars = 0;
    for (cvar_t *var = Cvar_NextVar(nullptr); var; var = Cvar_NextVar(var))
        serverCvars += (var->flags & CVAR_SERVER_CREATED) != 0;
    // Four rounds make 240 keys and a fifth would make 300, so a limit of 256 stops the count
    // between these two bounds. The lower one shows that ordinary new keys are still accepted.
    EXPECT_LE(serverCvars, 256);
    EXPECT_GT(serverCvars, 200);
    EXPECT_NE(cap.text().find("WARNING: server sent too many new cvars"), std::string::npos);
    EXPECT_EQ(CL_ServerId(), 7);
}

}  // namespace
