// Server-message parsing: gamestates at their limits, reliable server
// commands, delta-coded snapshots (bases too old, removed entities, sounds,
// ping), the acknowledge guard, the system info a server may and may not set,
// and the drop errors of malformed messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "net/delta.h"
#include "net/msg.h"
#include "support/test_support.h"

namespace {

// The codes count up from svc_nop = 1, which makes svc_snapshot 7 and svc_EOF 11. The expected
// results lean on these values: "bad command byte 7" is svc_snapshot met inside a gamestate, and
// code 12 is the first one past svc_EOF. An entry inserted in the middle would shift the later
// codes and put the written messages out of step with the parser.
enum {
    svc_nop = 1,
    svc_gamestate,
    svc_configstring,
    svc_baseline,
    svc_serverCommand,
    svc_download,
    svc_snapshot,
    svc_centerprint,
    svc_locprint,
    svc_cgameMessage,
    svc_EOF
};

// One server message written with the engine's own writers.
struct ServerMessage {
    // The writer m is set up over this array, so a message is used where it was built: the m of a
    // copy would still refer to the bytes of the first object.
    byte data[MAX_MSGLEN];
    msg_t m;
    // The acknowledge is written ahead of the operations because the parser takes it first. The
    // default of 0 agrees with the zeroed clc of the fixture, in which no reliable command has
    // been sent.
    explicit ServerMessage(int reliableAck = 0) {
        MSG_Init(&m, data, sizeof(data));
        MSG_Bitstream(&m);
        MSG_WriteLong(&m, reliableAck);
    }
    // Call it once, after the last operation: svc_EOF ends the parser's loop, and the rewind turns
    // the buffer from writing to reading. Tests of unterminated messages leave it out and call
    // MSG_BeginReading themselves.
    msg_t *Done() {
        MSG_WriteByte(&m, svc_EOF);
        MSG_BeginReading(&m);
        return &m;
    }
};

class ClParseTest : public ::testing::Test {
protected:
    // With clc zeroed, serverCommandSequence starts at 0, so a command numbered 1 counts as new in
    // each test. cls is not cleared; its state and realtime get fixed values, and realtime is the
    // clock that pings are measured against.
    void SetUp() override {
        tw::InitCoreServices();
        Com_ResetErrorState();
        tw::StartFileSystemIn(dir_);
        memset(&clc, 0, sizeof(clc));
        CL_ClearState();
        cls.state = CA_CONNECTED;
        cls.realtime = 1000;
        Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    }
    // The file system stops before dir_ goes away, since a member of the fixture is destroyed
    // after TearDown has run.
    void TearDown() override { tw::StopFileSystem(); }

    // Starts a gamestate: the command sequence, then configstrings and
    // baselines the caller adds, closed by WriteGamestateEnd.
    static void WriteGamestateStart(msg_t *m, int commandSequence = 0) {
        MSG_WriteByte(m, svc_gamestate);
        // Ends up in clc.serverCommandSequence, the mark that later server commands must exceed to
        // be stored.
        MSG_WriteLong(m, commandSequence);
    }
    // The index is passed on unchecked so that the limit tests can send 2736 and -1 and leave the
    // refusal to the parser.
    static void WriteConfigstring(msg_t *m, int index, const char *s) {
        MSG_WriteByte(m, svc_configstring);
        MSG_WriteShort(m, index);
        MSG_WriteString(m, s);
    }
    static void WriteGamestateEnd(msg_t *m, int clientNum = 3, int checksumFeed = 0x55) {
        // This svc_EOF closes only the list inside the gamestate. The client number and checksum
        // feed follow it, and the message still needs the second svc_EOF that Done() writes.
        MSG_WriteByte(m, svc_EOF);
        MSG_WriteLong(m, clientNum);
        MSG_WriteLong(m, checksumFeed);
    }

    // A snapshot of the given entities (null base: against baselines).
    void WriteSnapshot(msg_t *m, int serverTime, int deltaBack, const playerState *ps, const playerState *oldPs,
                       const std::function<void(msg_t *)> &entities, int sounds = 0) {
        // The fields go out in the exact order the parser reads them, with no lengths or tags
        // between them, so a field added or moved here would make everything after it be misread.
        MSG_WriteByte(m, svc_snapshot);
        MSG_WriteLong(m, serverTime);
        MSG_WriteByte(m, 0);  // residual
        // 0 sends a full snapshot; n names the snapshot of message sequence - n as the base.
        // Message 11 with 1 here builds on message 10.
        MSG_WriteByte(m, deltaBack);
        MSG_WriteByte(m, 0);  // flags
        // The size of the area mask that follows. 32 is accepted, while SnapshotBounds shows 33
        // being refused.
        MSG_WriteByte(m, 32);
        byte area[32] = {};
        MSG_WriteData(m, area, sizeof(area));
        // oldPs has to hold what the parser will use as its base: null for a full snapshot,
        // otherwise the player state of the snapshot that deltaBack names. A different base would
        // decode to wrong fields.
        MSG_WriteDeltaPlayerstate(m, oldPs, ps);
        entities(m);
        // The highest entity number serves as the end marker of the list, so no real entity in a
        // test may carry it. The numbers 0 to 1022 are free to use.
        MSG_WriteEntityNum(m, MAX_GENTITIES - 1);
        snapshotSound_t s[MAX_SNAPSHOT_SOUNDS] = {};
        // Sound i gets entity i + 1 and index 10 + i, so with two sounds the second one carries
        // index 11. The count must stay within MAX_SNAPSHOT_SOUNDS, the size of the array.
        for (int i = 0; i < sounds; i++) {
            s[i].entnum = i + 1;
            s[i].sound_index = 10 + i;
            s[i].volume = 1;
        }
        MSG_WriteSounds(m, s, sounds);
    }

    static entityState Entity(int number, float x) {
        entityState e;
        // Starting from the null state leaves the number and the x origin as the only fields set,
        // so a comparison of those two covers what the test changed.
        MSG_GetNullEntityState(&e);
        e.number = number;
        e.netorigin[0] = x;
        return e;
    }

    // Parses a message that arrived as sequence `sequence`.
    void Parse(msg_t *m, int sequence) {
        // The sequence does not travel in the message built here. The parser takes the number of a
        // snapshot from this field and counts its delta base back from it, so it must be set
        // before the call.
        clc.serverMessageSequence = sequence;
        CL_ParseServerMessage(m);
    }

    // Returns the text of the drop error, or "(no error)" when the parse runs to its end, so one
    // comparison covers both outcomes. Parsing consumes the message; build a new one for each
    // call.
    std::string DropOf(msg_t *m, int sequence = 1) {
        return tw::DropError([&] { Parse(m, sequence); });
    }

    tw::TempDir dir_;
};

/* ------------------------------------------------------------ gamestate */

TEST_F(ClParseTest, GamestateStoresConfigstringsAndBaselines) {
    ServerMessage s;
    WriteGamestateStart(&s.m, 41);
    WriteConfigstring(&s.m, 0, "\\mapname\\sample\\sv_hostname\\test");
    WriteConfigstring(&s.m, 1, "\\sv_serverid\\1234\\sv_cheats\\1");
    // 2735 is the highest valid index, one below the 2736 that is refused at the end of this test.
    WriteConfigstring(&s.m, 2735, "last");
    entityState base = Entity(17, 96);
    MSG_WriteByte(&s.m, svc_baseline);
    entityState null;
    MSG_GetNullEntityState(&null);
    // The baseline is coded against the null state, the base the parser must also use for it, and
    // qtrue forces the entity to be written even where nothing differs.
    MSG_WriteDeltaEntity(&s.m, &null, &base, qtrue);
    WriteGamestateEnd(&s.m, 5, 0x77);
    Parse(s.Done(), 1);

    EXPECT_STREQ(CL_ConfigString(0), "\\mapname\\sample\\sv_hostname\\test");
    EXPECT_STREQ(CL_ConfigString(2735), "last");
    EXPECT_STREQ(CL_ConfigString(2734), "") << "an unset index is the empty string";
    EXPECT_EQ(cl.gameState.stringOffsets[0], 1) << "offset 0 is kept for the empty string";
    EXPECT_EQ(clc.serverCommandSequence, 41);
    EXPECT_EQ(clc.clientNum, 5);
    EXPECT_EQ(clc.checksumFeed, 0x77);
    EXPECT_EQ(CL_ServerId(), 1234) << "the system info is applied";
    EXPECT_EQ(cl.entityBaselines[17].number, 17);
    EXPECT_FLOAT_EQ(cl.entityBaselines[17].netorigin[0], 96);
    EXPECT_EQ(tw::DropError([] { CL_ConfigString(2736); }), "CL_ConfigString: bad index: 2736");
    EXPECT_EQ(tw::DropError([] { CL_ConfigString(-1); }), "CL_ConfigString: bad index: -1");
}

TEST_F(ClParseTest, GamestateLimits) {
    struct Case {
        const char *what;
        std::function<void(msg_t *)> body;
        const char *error;
    } cases[] = {
        {"index 2736", [](msg_t *m) { WriteConfigstring(m, 2736, "x"); }, "configstring > MAX_CONFIGSTRINGS"},
        {"index -1", [](msg_t *m) { WriteConfigstring(m, -1, "x"); }, "configstring > MAX_CONFIGSTRINGS"},
        {"32000 characters",
         [](msg_t *m) {
             // 16 strings of 1999 characters and their terminators fill 32000
             // bytes with offset 0: one byte too many.
             std::string s(1999, 'a');
             // Each string takes 1999 + 1 bytes, so 16 of them make 32000, and the byte kept at
             // offset 0 brings the total to 32001.
             for (int i = 0; i < 16; i++) WriteConfigstring(m, i + 2, s.c_str());
         },
         "MAX_GAMESTATE_CHARS exceeded"},
        {"an operation of a message", [](msg_t *m) { MSG_WriteByte(m, svc_snapshot); },
         "CL_ParseGamestate: bad command byte 7"},
    };
    // The fixture is not reset between the cases, so each gamestate here meets what the refused
    // one before it left behind. The exact byte count checked at the end shows that those
    // leftovers are not added to a new gamestate.
    for (const Case &c : cases) {
        ServerMessage s;
        WriteGamestateStart(&s.m);
        c.body(&s.m);
        WriteGamestateEnd(&s.m);
        EXPECT_EQ(DropOf(s.Done()), c.error) << c.what;
    }

    // Just fitting: 15 strings of 1999 and one of 1998.
    ServerMessage s;
    WriteGamestateStart(&s.m);
    std::string big(1999, 'b');
    for (int i = 0; i < 15; i++) WriteConfigstring(&s.m, i + 2, big.c_str());
    // 1 + 15 * 2000 + 1999 = 32000, the exact limit. The jump from index 16 to 20 costs nothing,
    // as only strings that were sent take up space.
    WriteConfigstring(&s.m, 20, std::string(1998, 'c').c_str());
    WriteGamestateEnd(&s.m);
    EXPECT_EQ(DropOf(s.Done()), "(no error)");
    EXPECT_EQ(cl.gameState.dataCount, 32000);
}

/* ------------------------------------------------------ the message loop */

TEST_F(ClParseTest, IllegibleAndTruncatedMessages) {
    struct Case {
        const char *what;
        std::function<void(msg_t *)> body;
        bool close;
        const char *error;
    } cases[] = {
        {"svc_bad", [](msg_t *m) { MSG_WriteByte(m, 0); }, true, "CL_ParseServerMessage: Illegible server message\n"},
        {"configstring outside a gamestate", [](msg_t *m) { WriteConfigstring(m, 2, "x"); }, true,
         "CL_ParseServerMessage: Illegible server message\n"},
        {"baseline outside a gamestate", [](msg_t *m) { MSG_WriteByte(m, svc_baseline); }, true,
         "CL_ParseServerMessage: Illegible server message\n"},
        {"code 12", [](msg_t *m) { MSG_WriteByte(m, 12); }, true, "CL_ParseServerMessage: Illegible server message\n"},
        {"code 255", [](msg_t *m) { MSG_WriteByte(m, 255); }, true,
         "CL_ParseServerMessage: Illegible server message\n"},
        {"client-game message without the module", [](msg_t *m) { MSG_WriteByte(m, svc_cgameMessage); }, true,
         "CL_ParseServerMessage: tried to parse cg message without cgame loaded\n"},
        {"no end", [](msg_t *m) { MSG_WriteByte(m, svc_nop); }, false,
         "CL_ParseServerMessage: read past end of server message"},
        {"a truncated operation", [](msg_t *m) { MSG_WriteByte(m, svc_serverCommand); }, false,
         "CL_ParseServerMessage: read past end of server message"},
    };
    // The codes 0, 12 and 255 lie outside the enum's range, while configstring and baseline are
    // real codes that count only inside a gamestate. The two cases without a close have no
    // svc_EOF, so the reader runs off the end instead of meeting a bad code.
    for (const Case &c : cases) {
        ServerMessage s;
        c.body(&s.m);
        msg_t *m = &s.m;
        if (c.close) {
            m = s.Done();
        } else {
            // Rewinds without writing svc_EOF, which Done() would have added.
            MSG_BeginReading(m);
        }
        EXPECT_EQ(DropOf(m), c.error) << c.what;
    }
}

TEST_F(ClParseTest, TextOperationsAreReadAndDropped) {
    ServerMessage s;
    // Neither text is checked. What matters is that the parser consumes exactly their fields, a
    // string for the first and two shorts and a string for the second; one byte more or less would
    // turn the server command after them into garbage.
    MSG_WriteByte(&s.m, svc_centerprint);
    MSG_WriteString(&s.m, "centre");
    MSG_WriteByte(&s.m, svc_locprint);
    MSG_WriteShort(&s.m, 100);
    MSG_WriteShort(&s.m, 200);
    MSG_WriteString(&s.m, "located");
    MSG_WriteByte(&s.m, svc_serverCommand);
    MSG_WriteLong(&s.m, 1);
    MSG_WriteString(&s.m, "print after");
    EXPECT_EQ(DropOf(s.Done()), "(no error)");
    EXPECT_STREQ(clc.serverCommands[1], "print after") << "the operations after them still parse";
}

TEST_F(ClParseTest, ShownetTraces) {
    ServerMessage s;
    MSG_WriteByte(&s.m, svc_nop);
    MSG_WriteByte(&s.m, svc_serverCommand);
    MSG_WriteLong(&s.m, 1);
    MSG_WriteString(&s.m, "cmd");
    msg_t *m = s.Done();
    // Level 2 names each operation as it is read, and level 1, used at the end of this test,
    // prints only the size of the message.
    Cvar_Set("cl_shownet", "2");
    tw::PrintCapture cap;
    Parse(m, 1);
    std::string t = cap.text();
    EXPECT_NE(t.find("------------------\n"), std::string::npos) << t;
    EXPECT_NE(t.find(":svc_nop\n"), std::string::npos) << t;
    EXPECT_NE(t.find(":svc_serverCommand\n"), std::string::npos) << t;
    EXPECT_NE(t.find(":END OF MESSAGE\n"), std::string::npos) << t;

    ServerMessage bad;
    MSG_WriteByte(&bad.m, 200);
    tw::PrintCapture cap2;
    // The returned error is ignored because the trace is the subject: the bad code has to be
    // printed before the drop leaves the parser.
    DropOf(bad.Done());
    EXPECT_NE(cap2.text().find(":BAD CMD 200\n"), std::string::npos) << cap2.text();

    Cvar_Set("cl_shownet", "1");
    ServerMessage one;
    m = one.Done();
    tw::PrintCapture cap3;
    Parse(m, 2);
    // The whole output is compared, so this also shows that level 1 prints no operation names.
    EXPECT_EQ(cap3.text(), std::to_string(m->cursize) + " ");
}

/* ------------------------------------------------- reliable acknowledge */

TEST_F(ClParseTest, ReliableAcknowledgeIsKeptWithinWhatWasSent) {
    struct Case {
        int sequence, ack, want;
    } cases[] = {
        {200, 150, 150},  // an ordinary acknowledge
        {200, 100, 200},  // 100 behind: everything is taken as acknowledged
        {200, 136, 136},  // exactly 64 behind is still believed
        {200, 135, 200},        {200, 201, 200},  // more than was ever sent
        {200, 0x7fffffff, 200},
    };
    // An acknowledge is believed when it lies from 0 to 64 behind reliableSequence; otherwise the
    // sequence itself is taken. With 200 sent, 136 is 64 behind and stays, 135 is 65 behind and
    // becomes 200, and 201 lies ahead and becomes 200 too.
    for (const Case &c : cases) {
        clc.reliableSequence = c.sequence;
        ServerMessage s(c.ack);
        Parse(s.Done(), 1);
        EXPECT_EQ(clc.reliableAcknowledge, c.want) << c.ack;
    }
}

/* ------------------------------------------------------ server commands */

TEST_F(ClParseTest, RepeatedServerCommandIsStoredOnce) {
    // Every message carries command 7 and then 6. In the first round 7 is new and stored, which
    // makes 6 old at once. The later rounds repeat 7 with another text, so "first" surviving
    // proves that the stored command was not overwritten.
    for (int n = 0; n < 3; n++) {
        ServerMessage s;
        MSG_WriteByte(&s.m, svc_serverCommand);
        MSG_WriteLong(&s.m, 7);
        MSG_WriteString(&s.m, n == 0 ? "first" : "again");
        MSG_WriteByte(&s.m, svc_serverCommand);
        MSG_WriteLong(&s.m, 6);
        MSG_WriteString(&s.m, "older");
        Parse(s.Done(), n + 1);
    }
    EXPECT_EQ(clc.serverCommandSequence, 7);
    EXPECT_STREQ(clc.serverCommands[7], "first");
    EXPECT_STREQ(clc.serverCommands[6], "") << "an older command is ignored";
}

/* ------------------------------------------------------------ snapshots */

TEST_F(ClParseTest, SnapshotsDeltaRemovalSoundsAndPing) {
    // The writer below and the parser both use these baselines as the base of the first snapshot,
    // so they must be in place before the message is written.
    for (int i = 0; i < 3; i++) cl.entityBaselines[10 + i] = Entity(10 + i, 0);
    // What the client sent: packet 4 at real time 900 carried commands up to
    // server time 480.
    clc.netchan.outgoingSequence = 6;
    cl.outPackets[4].p_serverTime = 480;
    cl.outPackets[4].p_realtime = 900;
    cl.outPackets[5].p_serverTime = 520;
    cl.outPackets[5].p_realtime = 950;

    playerState ps = {};
    ps.commandTime = 500;
    ServerMessage s;
    // Entities 10, 11 and 12 are sent at x = 8, 16 and 24, all different from their baselines at
    // 0, so an entity carried over later can be told from one reset to its baseline.
    WriteSnapshot(
        &s.m, 1000, 0, &ps, nullptr,
        [&](msg_t *m) {
            for (int i = 0; i < 3; i++) {
                entityState e = Entity(10 + i, 8.0f * (i + 1));
                MSG_WriteDeltaEntity(m, &cl.entityBaselines[10 + i], &e, qtrue);
            }
        },
        2);
    cls.realtime = 1000;
    Parse(s.Done(), 10);
    ASSERT_TRUE(cl.snap.valid);
    EXPECT_EQ(cl.snap.messageNum, 10);
    EXPECT_EQ(cl.snap.deltaNum, -1);
    EXPECT_EQ(cl.snap.serverTime, 1000);
    EXPECT_EQ(cl.snap.numEntities, 3);
    EXPECT_EQ(cl.snap.number_of_sounds, 2);
    EXPECT_EQ(cl.snap.sounds[1].sound_index, 11);
    // The command time 500 is past packet 4's 480 but short of packet 5's 520, so packet 4 counts:
    // 1000 - 900 = 100.
    EXPECT_EQ(cl.snap.ping, 100) << "the newest packet whose commands the server had run";
    EXPECT_TRUE(cl.newSnapshots);

    // Delta from 10: entity 11 removed, 12 moved, 10 unchanged.
    clSnapshot_t base = cl.snap;
    playerState ps2 = ps;
    ps2.commandTime = 520;
    ServerMessage d;
    WriteSnapshot(&d.m, 1050, 1, &ps2, &ps, [&](msg_t *m) {
        // parseEntitiesNum is a running count and not an array index; masking it with the ring
        // size minus one finds the slot. Offset 1 is entity 11, the second one of the base
        // snapshot.
        const entityState *old = &cl.parseEntities[(base.parseEntitiesNum + 1) & (CL_MAX_PARSE_ENTITIES - 1)];
        // A null target state writes a removal.
        MSG_WriteDeltaEntity(m, old, nullptr, qtrue);
        entityState moved = Entity(12, 200);
        // Entity 10 is not written at all; the parser has to copy it from the base by itself.
        // Entities go out in rising number order, as both sides walk the old list alongside the
        // new one.
        MSG_WriteDeltaEntity(m, &cl.parseEntities[(base.parseEntitiesNum + 2) & (CL_MAX_PARSE_ENTITIES - 1)], &moved,
                             qfalse);
    });
    cls.realtime = 1100;
    Parse(d.Done(), 11);
    ASSERT_TRUE(cl.snap.valid);
    EXPECT_EQ(cl.snap.deltaNum, 10);
    ASSERT_EQ(cl.snap.numEntities, 2) << "the removed entity is not in the snapshot";
    const entityState *e0 = &cl.parseEntities[cl.snap.parseEntitiesNum & (CL_MAX_PARSE_ENTITIES - 1)];
    const entityState *e1 = &cl.parseEntities[(cl.snap.parseEntitiesNum + 1) & (CL_MAX_PARSE_ENTITIES - 1)];
    EXPECT_EQ(e0->number, 10);
    // 8 is the value of the base snapshot. A baseline used by mistake would give 0.
    EXPECT_FLOAT_EQ(e0->netorigin[0], 8);
    EXPECT_EQ(e1->number, 12);
    EXPECT_FLOAT_EQ(e1->netorigin[0], 200);
    // The command time 520 now equals packet 5's server time, and equal is enough: 1100 - 950 =
    // 150.
    EXPECT_EQ(cl.snap.ping, 150);
    EXPECT_EQ(cl.snap.ps.commandTime, 520);
}

// A demo or a server names any message number: a delta reaching back past
// the lowest number wraps instead of overflowing, and finds no frame.
TEST_F(ClParseTest, ADeltaBeforeTheLowestMessageNumberFindsNoFrame) {
    playerState ps = {};
    ServerMessage s;
    WriteSnapshot(&s.m, 1000, 67, &ps, &ps, [](msg_t *) {});
    tw::PrintCapture cap;
    // 67 back from INT32_MIN + 12 wraps round to 2147483593. The cleared ring holds no valid
    // snapshot in any slot, so the delta is refused.
    Parse(s.Done(), INT32_MIN + 12);
    EXPECT_EQ(cl.snap.messageNum, 0) << "no snapshot is taken";
    EXPECT_NE(cap.text().find("Delta from invalid frame"), std::string::npos) << cap.text();
}

TEST_F(ClParseTest, DeltaFromAFrameTooOldIsReadAndDiscarded) {
    playerState ps = {};
    ServerMessage s;
    WriteSnapshot(&s.m, 1000, 0, &ps, nullptr, [](msg_t *) {});
    Parse(s.Done(), 10);
    ASSERT_TRUE(cl.snap.valid);
    // Later snapshots fill the ring past message 10.
    for (int seq = 11; seq <= 50; seq++) {
        ServerMessage n;
        WriteSnapshot(&n.m, 1000 + seq, 0, &ps, nullptr, [](msg_t *) {});
        Parse(n.Done(), seq);
    }
    ServerMessage old;
    WriteSnapshot(&old.m, 5000, 40, &ps, &ps, [](msg_t *) {});
    // The command after the refused snapshot shows that its fields were still read to the end,
    // although the result is thrown away.
    MSG_WriteByte(&old.m, svc_serverCommand);
    MSG_WriteLong(&old.m, 1);
    MSG_WriteString(&old.m, "still read");
    // 40 behind message 51 is message 11, whose ring slot now holds 43.
    tw::PrintCapture cap;
    Parse(old.Done(), 51);
    EXPECT_NE(cap.text().find("Delta frame too old.\n"), std::string::npos) << cap.text();
    EXPECT_EQ(cl.snap.messageNum, 50) << "the snapshot is discarded";
    EXPECT_STREQ(clc.serverCommands[1], "still read") << "the message stays in step";

    ServerMessage invalid;
    WriteSnapshot(&invalid.m, 5000, 3, &ps, &ps, [](msg_t *) {});
    // Message 100 with 3 back asks for 97, whose slot is 97 & 31 = 1. That slot holds message 33
    // from the loop above, so it is marked invalid by hand to reach this warning and not the one
    // for a frame that is too old.
    cl.snapshots[(100 - 3) & CL_PACKET_MASK].valid = qfalse;
    tw::PrintCapture cap2;
    Parse(invalid.Done(), 100);
    EXPECT_NE(cap2.text().find("Delta from invalid frame (not supposed to happen!).\n"), std::string::npos);
}

TEST_F(ClParseTest, SnapshotBounds) {
    playerState ps = {};
    ServerMessage area;
    MSG_WriteByte(&area.m, svc_snapshot);
    MSG_WriteLong(&area.m, 1);
    MSG_WriteByte(&area.m, 0);
    MSG_WriteByte(&area.m, 0);
    MSG_WriteByte(&area.m, 0);
    // The message can stop after the size, because the drop comes before any byte of the mask is
    // read.
    MSG_WriteByte(&area.m, 33);
    EXPECT_EQ(DropOf(area.Done()), "CL_ParseSnapshot: Invalid size 33 for areamask.");

    // More entities than the server ever sends would run the parse ring
    // over the base's own entities.
    ServerMessage many;
    // 1023 entities and 2 more make 1025, one above the limit. Coding from the null state matches
    // the parser, as the baselines are still cleared.
    WriteSnapshot(&many.m, 1, 0, &ps, nullptr, [](msg_t *m) {
        entityState null;
        MSG_GetNullEntityState(&null);
        for (int i = 0; i < 1023; i++) {
            entityState e = Entity(i, 1);
            MSG_WriteDeltaEntity(m, &null, &e, qtrue);
        }
        // The same numbers again: still read, as from the baselines.
        for (int i = 0; i < 2; i++) {
            entityState e = Entity(i, 2);
            MSG_WriteDeltaEntity(m, &null, &e, qtrue);
        }
    });
    EXPECT_EQ(DropOf(many.Done()), "CL_ParsePacketEntities: more than 1024 entities");

    ServerMessage cut;
    MSG_WriteByte(&cut.m, svc_snapshot);
    MSG_WriteLong(&cut.m, 1);
    MSG_WriteByte(&cut.m, 0);
    MSG_WriteByte(&cut.m, 0);
    MSG_WriteByte(&cut.m, 0);
    // A mask size of 0 means that no mask bytes follow. The player state is written in full so
    // that parsing reaches the entity list, where the missing end marker is met as the end of the
    // message.
    MSG_WriteByte(&cut.m, 0);
    MSG_WriteDeltaPlayerstate(&cut.m, nullptr, &ps);
    MSG_BeginReading(&cut.m);
    EXPECT_EQ(DropOf(&cut.m), "CL_ParsePacketEntities: end of message");
}

/* ---------------------------------------------------------- system info */

TEST_F(ClParseTest, SystemInfoSetsOnlyWhatTheServerMay) {
    Cvar_Get("sv_pure_test", "0", CVAR_SYSTEMINFO);
    Cvar_Get("name", "player", CVAR_ARCHIVE | CVAR_USERINFO);
    // Cvar_Get keeps the value of a cvar that already exists, so the name is also set outright.
    Cvar_Set("name", "player");
    Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);
    struct Case {
        const char *fsGame;
        bool accepted;
    } cases[] = {
        {"mymod", true}, {"", true},      {"..", false},  {".", false},        {"../up", false},
        {"a/b", false},  {"/etc", false}, {"c:w", false}, {"mod..name", true},
    };
    for (const Case &c : cases) {
        // Neither outcome leaves this value in place: an accepted directory replaces it and a
        // refused one clears it.
        Cvar_Set("fs_game", "before");
        std::string info = std::string(
                               "\\sv_serverid\\99\\sv_cheats\\1\\sv_pure_test\\1\\name\\hacked\\newvar\\v1"
                               "\\fs_game\\") +
                           c.fsGame;
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        // The text starts at byte 1 because byte 0 stays zero for the empty string that unset
        // indexes point to. This is the layout a parsed gamestate leaves, built by hand here to
        // reach CL_SystemInfoChanged directly.
        Q_strncpyz(cl.gameState.stringData + 1, info.c_str(), sizeof(cl.gameState.stringData) - 1);
        cl.gameState.stringOffsets[CS_SYSTEMINFO_INDEX] = 1;
        tw::PrintCapture cap;
        CL_SystemInfoChanged();
        std::string t = cap.text();
        EXPECT_EQ(CL_ServerId(), 99);
        EXPECT_EQ(Cvar_VariableIntegerValue("sv_pure_test"), 1) << "a system-info cvar is set";
        EXPECT_STREQ(Cvar_VariableString("name"), "player") << "a user cvar is not";
        EXPECT_NE(t.find("^3WARNING: server is not allowed to set name=hacked\n"), std::string::npos) << t;
        EXPECT_STREQ(Cvar_VariableString("newvar"), "v1");
        EXPECT_TRUE(Cvar_Flags("newvar") & CVAR_SERVER_CREATED);
        EXPECT_TRUE(Cvar_Flags("newvar") & CVAR_ROM);
        // An accepted empty value and a refused one both end with fs_game empty, so the warning is
        // what tells them apart. Separators, a colon and the names "." and ".." are refused, but
        // dots inside a name such as "mod..name" are not.
        bool warned =
            t.find(std::string("^3WARNING: Server sent invalid fs_game value ") + c.fsGame + "\n") != std::string::npos;
        EXPECT_EQ(warned, !c.accepted) << c.fsGame;
        EXPECT_STREQ(Cvar_VariableString("fs_game"), c.accepted ? c.fsGame : "")
            << c.fsGame << ": a refused one leaves fs_game cleared";
    }
}

}  // namespace
