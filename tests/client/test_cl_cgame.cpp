// The client-game services and the game clock: the edges of every ring
// (snapshots, parse entities, user commands, server commands), the
// configstring rebuild, and the time-delta rules at their thresholds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/cl_cgame.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/hud_elements.h"
#include "core/strutil.h"
#include "support/test_support.h"

namespace {

// These tests fill the client's global state by hand (cl, clc and cls) and call the services
// directly, with no server or packets. PutSnapshot and SetCommand write ring entries under their
// running number, masked to a slot, and the tests then ask for numbers on both sides of each
// ring's edge. A number that has not arrived yet is an error, caught as text by tw::DropError,
// while one that is too old mostly just returns false. The clock tests set the snapshot time, real
// time and delta, then run one adjustment or one frame.
class ClCGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::ClearClientState();
        cls.state = CA_ACTIVE;
        cls.realtime = 10000;
        // Cvar_Get does not overwrite an existing value, so the nudge and the action, which tests
        // change, are set again below.
        for (const char *name : {"cl_timeNudge", "cl_showTimeDelta", "cl_freezeDemo", "paused", "timedemo"})
            Cvar_Get(name, "0", CVAR_TEMP);
        Cvar_Get("activeAction", "", CVAR_TEMP);
        // TimeDeltaThresholds ends with a timescale of 2, which would stop the slow drift in later
        // clock tests.
        Cvar_Set("timescale", "1");
        Cvar_Set("cl_timeNudge", "0");
        Cvar_Set("activeAction", "");
    }

    // A valid snapshot in the ring at message number n, its entities at
    // first.. in the parse ring.
    static void PutSnapshot(int n, int first, int count) {
        clSnapshot_t &s = cl.snapshots[n & CL_PACKET_MASK];
        memset(&s, 0, sizeof(s));
        s.valid = 1;
        s.messageNum = n;
        // The time follows from the number, so message 5 must come out with time 500.
        s.serverTime = 100 * n;
        s.parseEntitiesNum = first;
        s.numEntities = count;
        s.ping = 42;
        s.serverCommandNum = 7;
        // The entity stores its running number, not its slot: number 2048 lies in slot 0 but still
        // says 2048. That lets a test check the order of a copy across the wrap.
        for (int i = 0; i < count; i++) cl.parseEntities[(first + i) & (CL_MAX_PARSE_ENTITIES - 1)].number = first + i;
    }

    static void SetCommand(int n, const char *text) {
        Q_strncpyz(clc.serverCommands[n & (CL_MAX_RELIABLE_COMMANDS - 1)], text, CL_MAX_COMMAND_CHARS);
        // Makes n the newest command received. Numbers below it then count as received too, even
        // if no test wrote them.
        clc.serverCommandSequence = n;
    }

    // An unset or emptied string has offset 0, where the block holds an empty string.
    static std::string Configstring(int i) { return cl.gameState.stringData + cl.gameState.stringOffsets[i]; }

    std::unique_ptr<cgSnapshot_t> out_ = std::make_unique<cgSnapshot_t>();
};

/* ------------------------------------------------------------ snapshots */

TEST_F(ClCGameTest, SnapshotRingEdges) {
    cl.snap.messageNum = 100;
    cl.parseEntitiesNum = 10;
    // Numbers 69 to 100 fill each of the 32 slots once.
    for (int n = 69; n <= 100; n++) PutSnapshot(n, 0, 2);
    EXPECT_EQ(tw::DropError([&] { CL_GetSnapshot(101, out_.get()); }),
              "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    // Number 68 shares its slot with 100 and has been overwritten, so 69 is the oldest that can
    // still be had.
    EXPECT_FALSE(CL_GetSnapshot(100 - 32, out_.get()));
    EXPECT_TRUE(CL_GetSnapshot(100 - 31, out_.get()));
    cl.snapshots[90 & CL_PACKET_MASK].valid = 0;
    EXPECT_FALSE(CL_GetSnapshot(90, out_.get()));
    // Entities overwritten in the parse ring since.
    cl.parseEntitiesNum = 2048;
    // The snapshot's entities start at 0. After 2048 more entries the ring has come round to them,
    // while at 2047 they are just still whole.
    EXPECT_FALSE(CL_GetSnapshot(100, out_.get()));
    cl.parseEntitiesNum = 2047;
    EXPECT_TRUE(CL_GetSnapshot(100, out_.get()));
}

TEST_F(ClCGameTest, SnapshotCopiesAcrossTheRingAndTruncates) {
    cl.snap.messageNum = 5;
    // Entities 2000 to 2047 end the ring and the other 1052 continue from slot 0.
    PutSnapshot(5, 2000, 1100);  // wraps the 2048-entry ring
    cl.snapshots[5].number_of_sounds = 3;
    cl.snapshots[5].sounds[2].entnum = 9;
    cl.parseEntitiesNum = 3100;
    tw::PrintCapture cap;
    cvar_t *saved = com_developer;
    // The truncation notice is a developer print, so com_developer must point at a cvar that is
    // on. The old pointer goes back afterwards.
    com_developer = Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "1");
    ASSERT_TRUE(CL_GetSnapshot(5, out_.get()));
    Cvar_Set("developer", "0");
    com_developer = saved;
    EXPECT_NE(cap.text().find("CL_GetSnapshot: truncated 1100 visible entities to 1024\n"), std::string::npos);
    EXPECT_EQ(out_->numEntities, 1024);
    // The first 1024 entities are kept in order and the last 76 dropped; entity 48 of the copy is
    // the first from beyond the wrap.
    for (int i = 0; i < 1024; i++) ASSERT_EQ(out_->entities[i].number, 2000 + i) << i;
    EXPECT_EQ(out_->ping, 42);
    EXPECT_EQ(out_->serverTime, 500);
    EXPECT_EQ(out_->serverCommandSequence, 7);
    EXPECT_EQ(out_->number_of_sounds, 3);
    EXPECT_EQ(out_->sounds[2].entnum, 9);
}

/* ---------------------------------------- parse entities, user commands */

TEST_F(ClCGameTest, ParseEntityAndUserCommandEdges) {
    cl.parseEntitiesNum = 3000;
    // Slot 951, since 2999 - 2048 = 951.
    cl.parseEntities[2999 & 2047].number = 77;
    entityState es;
    // parseEntitiesNum is the next number to be written, so 3000 itself does not exist yet. For
    // user commands below, cmdNumber is the newest one and can be read.
    EXPECT_EQ(tw::DropError([&] { CL_GetParseEntityState(3000, &es); }), "CL_GetParseEntityState: 3000 >= 3000");
    EXPECT_FALSE(CL_GetParseEntityState(3000 - 2048, &es));
    EXPECT_TRUE(CL_GetParseEntityState(3000 - 2047, &es));
    ASSERT_TRUE(CL_GetParseEntityState(2999, &es));
    EXPECT_EQ(es.number, 77);

    cl.cmdNumber = 500;
    cl.cmds[500 & CL_CMD_MASK].serverTime = 1234;
    usercmd_t cmd;
    EXPECT_EQ(tw::DropError([&] { CL_GetUserCmd(501, &cmd); }), "CL_GetUserCmd: 501 >= 500");
    // Command 372 shares slot 116 with command 500, so it is gone and 373 is the oldest left.
    EXPECT_FALSE(CL_GetUserCmd(500 - 128, &cmd));
    EXPECT_TRUE(CL_GetUserCmd(500 - 127, &cmd));
    ASSERT_TRUE(CL_GetUserCmd(500, &cmd));
    EXPECT_EQ(cmd.serverTime, 1234);
    EXPECT_EQ(CL_GetCurrentCmdNumber(), 500);
}

/* ------------------------------------------------------ server commands */

TEST_F(ClCGameTest, ServerCommandRing) {
    SetCommand(100, "print \"hello\"");
    EXPECT_EQ(tw::DropError([] { CL_GetServerCommand(101); }), "CL_GetServerCommand: requested a command not received");
    // 36 is 100 - 64, the number whose slot command 100 took over. In live play this is an error,
    // while during a demo the call just returns false.
    EXPECT_EQ(tw::DropError([] { CL_GetServerCommand(36); }), "CL_GetServerCommand: a reliable command was cycled out");
    clc.demoplaying = qtrue;
    EXPECT_FALSE(CL_GetServerCommand(36));
    clc.demoplaying = qfalse;
    ASSERT_TRUE(CL_GetServerCommand(100));
    EXPECT_EQ(clc.lastExecutedServerCommand, 100);
    ASSERT_EQ(Cmd_Argc(), 2);
    // The call leaves the command split into tokens, which the caller reads through Cmd_Argv.
    EXPECT_STREQ(Cmd_Argv(1), "hello");
    EXPECT_TRUE(CL_GetServerCommand(37));  // the oldest still kept
}

TEST_F(ClCGameTest, ServerDisconnects) {
    struct {
        const char *text, *message;
    } cases[] = {
        {"disconnect", "Server disconnected\n"},
        {"disconnect \"kicked by admin\"", "Server disconnected - kicked by admin"},
    };
    for (const auto &c : cases) {
        SetCommand(1, c.text);
        // Stays -1 if nothing is thrown, so a missing disconnect fails the check below. The
        // exception is caught here because the test needs its code as well as its text.
        int code = -1;
        try {
            CL_GetServerCommand(1);
        } catch (const EngineError &e) {
            code = e.code();
        }
        EXPECT_EQ(code, ERR_SERVERDISCONNECT) << c.text;
        EXPECT_STREQ(Com_ErrorMessage(), c.message) << c.text;
        // The error state is cleared so that the next case starts without this one's message.
        Com_ResetErrorState();
    }
    // Only the exact word disconnects.
    SetCommand(2, "disconnected now");
    EXPECT_TRUE(CL_GetServerCommand(2));
}

TEST_F(ClCGameTest, ConfigstringRebuild) {
    SetCommand(1, "cs 5 \"a long first text\"");
    ASSERT_TRUE(CL_GetServerCommand(1));
    EXPECT_EQ(Configstring(5), "a long first text");
    EXPECT_STREQ(Cmd_Argv(0), "cs");  // the module sees the command's own tokens
    SetCommand(2, "cs 9 second");
    ASSERT_TRUE(CL_GetServerCommand(2));
    int full = cl.gameState.dataCount;

    // The same text again leaves the block as it is.
    gameState_t before = cl.gameState;
    SetCommand(3, "cs 5 \"a long first text\"");
    ASSERT_TRUE(CL_GetServerCommand(3));
    // Comparing the whole block, unused tail included, shows that an unchanged string does not
    // cause a rebuild.
    EXPECT_EQ(memcmp(&before, &cl.gameState, sizeof(before)), 0);

    // Emptying a string gives its bytes back.
    SetCommand(4, "cs 5 \"\"");
    ASSERT_TRUE(CL_GetServerCommand(4));
    EXPECT_EQ(cl.gameState.stringOffsets[5], 0);
    // sizeof counts the terminator, so 17 chars give back 18 bytes.
    EXPECT_EQ(cl.gameState.dataCount, full - (int)sizeof("a long first text"));
    // The rebuild packs the remaining strings, so the offset of string 9 has to follow its text.
    EXPECT_EQ(Configstring(9), "second");
}

TEST_F(ClCGameTest, ConfigstringRefusals) {
    struct {
        const char *text, *error;
    } cases[] = {
        {"cs 2736 x", "configstring > MAX_CONFIGSTRINGS"},
        // A negative index would write before the offsets.
        {"cs -1 x", "configstring < 0"},
        {"cs -2147483648 x", "configstring < 0"},
    };
    for (const auto &c : cases) {
        SetCommand(1, c.text);
        EXPECT_EQ(tw::DropError([] { CL_GetServerCommand(1); }), c.error) << c.text;
    }
    // Filling the block: 2000 strings of 16 chars need 34000 bytes.
    std::string sixteen(16, 'x');
    int index = 10;
    // This is the text DropError gives when nothing is dropped, and the loop runs as long as it
    // comes back.
    std::string error = "(no error)";
    for (; index < 2010 && error == "(no error)"; index++) {
        std::string cmd = "cs " + std::to_string(index) + " " + sixteen;
        // The index serves as command number too, so each command is the newest and can be
        // fetched. Each string takes 17 bytes with its terminator.
        SetCommand(index, cmd.c_str());
        error = tw::DropError([&] { CL_GetServerCommand(index); });
    }
    EXPECT_EQ(error, "MAX_GAMESTATE_CHARS exceeded");
    // The string that did not fit must not have pushed the count past the limit.
    EXPECT_LE(cl.gameState.dataCount, CL_MAX_GAMESTATE_CHARS);
}

/* ----------------------------------------------------------- game clock */

TEST_F(ClCGameTest, TimeDeltaThresholds) {
    // A gap above 500 either way jumps to the new delta. Above 100 the two deltas are averaged:
    // 101 gives (5000 + 5101) / 2 = 5050, so 50 with the half lost. Smaller gaps drift by +1, or
    // by -2 after an extrapolated snapshot, and not at all at timescale 2.
    struct {
        int gap;          // snapshot time - realtime - current delta
        int timescale;
        qboolean extrapolated;
        int expectDelta;  // relative to the current delta
        bool reset;
    } cases[] = {
        {501, 1, qfalse, 501, true},  {-501, 1, qfalse, -501, true}, {500, 1, qfalse, 250, false},
        {101, 1, qfalse, 50, false},  {-300, 1, qfalse, -150, false}, {100, 1, qfalse, 1, false},
        {0, 1, qtrue, -2, false},     {0, 2, qfalse, 0, false},
    };
    for (const auto &c : cases) {
        cls.realtime = 10000;
        cl.serverTimeDelta = 5000;
        // Server time starts at 1, a value no snapshot here has, so a reset shows as a jump to the
        // snapshot's time.
        cl.serverTime = cl.oldServerTime = 1;
        cl.snap.serverTime = cls.realtime + cl.serverTimeDelta + c.gap;
        cl.extrapolatedSnapshot = c.extrapolated;
        cl.newSnapshots = qtrue;
        Cvar_Set("timescale", c.timescale == 1 ? "1" : "2");
        CL_AdjustTimeDelta();
        EXPECT_EQ(cl.serverTimeDelta, 5000 + c.expectDelta) << c.gap;
        EXPECT_EQ(cl.serverTime, c.reset ? cl.snap.serverTime : 1) << c.gap;
        // The adjustment uses up the flag, so one snapshot corrects the clock once.
        EXPECT_FALSE(cl.newSnapshots);
    }
}

TEST_F(ClCGameTest, ShowTimeDeltaPrints) {
    Cvar_Set("cl_showTimeDelta", "1");
    cl.serverTimeDelta = 0;
    cl.snap.serverTime = cls.realtime + 1000;
    tw::PrintCapture cap;
    CL_AdjustTimeDelta();
    // The new delta is 1000 against a current 0. That is over 500, so the reset mark is printed
    // before the number.
    EXPECT_EQ(cap.text(), "<RESET> 1000 ");
}

TEST_F(ClCGameTest, NudgeIsLimited) {
    cl.snap.valid = 1;
    cl.snap.serverTime = 20000;
    cl.serverTimeDelta = 9000;  // realtime + delta = 19000
    // The nudge is held to 30 ms either way and subtracted: 100 gives 18970, -100 gives 19030, and
    // 7 passes unchanged as 18993.
    for (auto [nudge, expect] : {std::pair{"100", 19000 - 30}, {"-100", 19000 + 30}, {"7", 19000 - 7}}) {
        Cvar_Set("cl_timeNudge", nudge);
        // Without this, the 19030 of the second case would hold the third one up, as time never
        // runs back.
        cl.oldServerTime = 0;
        cl.oldFrameServerTime = 0;
        CL_SetCGameTime();
        EXPECT_EQ(cl.serverTime, expect) << nudge;
    }
    // Time never runs back.
    Cvar_Set("cl_timeNudge", "0");
    cl.oldServerTime = 19500;
    CL_SetCGameTime();
    EXPECT_EQ(cl.serverTime, 19500);
}

TEST_F(ClCGameTest, ClockDropErrors) {
    cl.snap.valid = 0;
    EXPECT_EQ(tw::DropError([] { CL_SetCGameTime(); }), "CL_SetCGameTime: !cl.snap.valid");
    cl.snap.valid = 1;
    cl.snap.serverTime = 100;
    // The last frame saw time 101 and the snapshot says 100, so the server's time has gone
    // backwards.
    cl.oldFrameServerTime = 101;
    EXPECT_EQ(tw::DropError([] { CL_SetCGameTime(); }), "cl.snap.serverTime < cl.oldFrameServerTime");
}

TEST_F(ClCGameTest, FirstSnapshotActivates) {
    cls.state = CA_PRIMED;
    cl.snap.valid = 1;
    cl.snap.serverTime = 15000;
    cl.snap.snapFlags = SNAPFLAG_NOT_ACTIVE;
    cl.newSnapshots = qtrue;
    CL_SetCGameTime();
    EXPECT_EQ(cls.state, CA_PRIMED);  // the server has not put us in yet

    cl.snap.snapFlags = 0;
    // The first call used up the flag, so it is set again for the second snapshot.
    cl.newSnapshots = qtrue;
    Cvar_Set("activeAction", "set tw_first_action 1");
    CL_SetCGameTime();
    EXPECT_EQ(cls.state, CA_ACTIVE);
    EXPECT_EQ(cl.serverStartTime, 15000);
    EXPECT_EQ(clc.timeDemoBaseTime, 15000);
    // 15000 - 10000 gives a delta of 5000, taken straight from the first active snapshot.
    EXPECT_EQ(cl.serverTimeDelta, 15000 - cls.realtime);
    // The cvar is emptied once its text is queued, so the action runs a single time; the command
    // buffer carries it out below.
    EXPECT_STREQ(Cvar_VariableString("activeAction"), "");
    Cbuf_Execute(0);
    EXPECT_EQ(Cvar_VariableIntegerValue("tw_first_action"), 1);
}

TEST_F(ClCGameTest, ServicesReadTheLevel) {
    cl.snap.messageNum = 12;
    cl.snap.serverTime = 3456;
    int n = 0, t = 0;
    CL_GetCurrentSnapshotNumber(&n, &t);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(t, 3456);
    CL_SetServerTime(99);
    EXPECT_EQ(cl.serverTime, 99);
    cl.serverStartTime = 77;
    EXPECT_EQ(CL_GetServerStartTime(), 77);
    // The string goes in through a "cs" command, so the copy made below includes what arrived
    // after the level began.
    SetCommand(1, "cs 3 three");
    ASSERT_TRUE(CL_GetServerCommand(1));
    auto gs = std::make_unique<cgGameState_t>();
    CL_GetGameState(gs.get());
    EXPECT_STREQ(gs->stringData + gs->stringOffsets[3], "three");
}

}  // namespace

namespace {

TEST(ClCGameHud, ResetValues) {
    tw::InitCoreServices();
    // A high index is filled with stale values, so a clear that stops early would be noticed.
    hudDrawElement_t &e = com_hudDrawElements[255];
    e.hShader = 5;
    e.iX = 3;
    e.fAlpha = 0.5f;
    strcpy(e.string, "old");
    CL_CGameStateBlock()->opaque[7] = 1;
    CL_CGameStateBlock()->words[1] = 3;
    *CL_CGameHudPointer() = &e;
    CL_ClearHudDrawState();

    const cgStateBlock_t *b = CL_CGameStateBlock();
    for (byte v : b->opaque) ASSERT_EQ(v, 0);
    // The reset is not a plain zero fill: several values start at -1 and one at 9999, so a memset
    // over the block would not do.
    EXPECT_EQ(b->values[0], -1);
    EXPECT_EQ(b->values[1], -1);
    EXPECT_EQ(b->values[2], 0);
    EXPECT_EQ(b->values[3], 9999);
    EXPECT_EQ(b->value4, 0);
    EXPECT_EQ(b->value5, -1);
    EXPECT_EQ(b->flag, 0);
    EXPECT_EQ(b->words[0] | b->words[1], 0u);
    EXPECT_EQ(*CL_CGameHudPointer(), nullptr);
    // All elements are checked, as those the test never touched must get the same defaults: full
    // colour, zero alpha and alignment 1.
    for (const hudDrawElement_t &h : com_hudDrawElements) {
        ASSERT_EQ(h.hShader, 0);
        ASSERT_EQ(h.iX, 0);
        ASSERT_EQ(h.vColor[0], 1.0f);
        ASSERT_EQ(h.vColor[2], 1.0f);
        ASSERT_EQ(h.fAlpha, 0.0f);
        ASSERT_EQ(h.iHorizontalAlign, 1);
        ASSERT_EQ(h.iVerticalAlign, 1);
        ASSERT_EQ(h.string[0], 0);
        ASSERT_EQ(h.pFont, nullptr);
    }
}

}  // namespace
