// Snapshots: which entities each client is told of (visibility through the
// map's clusters, the server flags, the client mask), the delta base a
// client's acknowledge picks, pacing by rate, the sound list, overflow, and
// a reader-side check of a hundred snapshots by twproto, the tests' own
// Python client, which unscrambles and delta-decodes them independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/strutil.h"
#include "net/net.h"
#include "server/server_fixture.h"
#include "support/loopback.h"

namespace {

using tw::DrainLoop;
using tw::Hex;
using tw::Bytes;


constexpr int kEntities = 256;



std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The header of a snapshot message the test reads itself (the test keeps
// the scrambling key at zero: challenge equal to the sequence's low byte and
// no client command).
struct SnapshotHeader {
    int serverTime = -1, residual = -1, deltaNum = -1, flags = -1, areabytes = -1;
    int commands = 0;
};

SnapshotHeader ReadHeader(Bytes payload) {
    payload.resize(payload.size() + 4);
    msg_t m;
    MSG_Init(&m, payload.data(), payload.size() - 4);
    m.cursize = payload.size() - 4;
    SnapshotHeader h;
    MSG_ReadLong(&m);  // the client command acknowledged
    for (;;) {
        int op = MSG_ReadByte(&m);
        if (op == 5) {
            MSG_ReadLong(&m);
            MSG_ReadString(&m);
            h.commands++;
            continue;
        }
        if (op != 7) return h;
        h.serverTime = MSG_ReadLong(&m);
        h.residual = MSG_ReadByte(&m);
        h.deltaNum = MSG_ReadByte(&m);
        h.flags = MSG_ReadByte(&m);
        h.areabytes = MSG_ReadByte(&m);
        return h;
    }
}

class SnapshotTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Cvar_Set("sv_maxclients", "64");
        DrainLoop(NS_CLIENT);
    }
    void TearDown() override {
        for (int i = 0; svs.clients && i < svs.numClients; i++) SV_Netchan_ClearQueue(&svs.clients[i]);
        DrainLoop(NS_CLIENT);
        ServerTest::TearDown();
    }

    // Spawns the map and hands the server entities and player states of the
    // test's own, which it links and moves.
    void Start(const std::string &map) {
        Spawn(map);
        ents_ = std::make_unique<gentity_t[]>(kEntities);
        clients_ = std::make_unique<gclient_t[]>(MAX_CLIENTS);
        memset(ents_.get(), 0, sizeof(gentity_t) * kEntities);
        memset(clients_.get(), 0, sizeof(gclient_t) * MAX_CLIENTS);
        SV_LocateGameData(ents_.get(), kEntities, sizeof(gentity_t), clients_.get(), sizeof(gclient_t));
        for (int i = 0; i < kEntities; i++) {
            MSG_GetNullEntityState(&sv.svEntities[i].baseline);
            sv.svEntities[i].baseline.number = i;
        }
        svs.time = 1000;
    }

    // A connected client on loopback whose player stands at origin (eye at
    // the same height).
    client_t *Client(int slot, float x, float y, float z) {
        client_t *cl = Occupy(slot, CS_ACTIVE, NA_LOOPBACK);
        Netchan_Setup(NS_SERVER, &cl->netchan, cl->netchan.remoteAddress, 0);
        SV_Netchan_ClearQueue(cl);
        cl->rate = 25000;
        cl->challenge = cl->netchan.outgoingSequence;
        cl->deltaBaseMessage = -1;
        snprintf(cl->name, sizeof(cl->name), "player%d", slot);
        cl->gentity = &ents_[slot];
        playerState &ps = clients_[slot].ps;
        ps.clientNum = slot;
        V(ps.origin, x, y, z);
        vec3_t mins, maxs;
        V(mins, -8, -8, 0);
        V(maxs, 8, 8, 32);
        LinkBox(slot, ps.origin, mins, maxs);
        return cl;
    }

    gentity_t *Thing(int n, float x, float y, float z, int svFlags = 0) {
        vec3_t org, mins, maxs;
        V(org, x, y, z);
        V(mins, -4, -4, 0);
        V(maxs, 4, 4, 8);
        gentity_t *ent = LinkBox(n, org, mins, maxs);
        ent->r.svFlags = svFlags;
        return ent;
    }

    // Sends one snapshot; the entity numbers of the frame it was built from.
    std::vector<int> Snapshot(client_t *cl) {
        const int seq = cl->netchan.outgoingSequence;
        cl->challenge = seq;  // keeps the scrambling key at zero for ReadHeader
        SV_SendClientSnapshot(cl);
        const clientSnapshot_t &f = cl->frames[seq & PACKET_MASK];
        std::vector<int> nums;
        for (int i = 0; i < f.num_entities; i++)
            nums.push_back(SV_SnapshotEntity(&f, i)->number);
        return nums;
    }

    std::unique_ptr<gentity_t[]> ents_;
    std::unique_ptr<gclient_t[]> clients_;
};

/* ------------------------------------------------------------ visibility */

// Two rooms joined by a doorway: room A sees itself and the doorway, room B
// likewise. A thing in the other room is left out; the doorway, the
// viewer's own room and anything broadcast are in.
TEST_F(SnapshotTest, TwoRoomsShowOnlyWhatTheClusterSees) {
    Start("tworooms");
    client_t *a = Client(0, 64, 128, 32);
    client_t *b = Client(1, 416, 128, 32);
    Thing(10, 128, 64, 16);    // room A
    Thing(11, 480, 64, 16);    // room B
    Thing(12, 272, 128, 16);   // the doorway
    Thing(13, 500, 200, 16, 0x4);  // room B, broadcast
    Thing(14, 200, 200, 16, 0x1);  // room A, never sent
    EXPECT_EQ(Snapshot(a), (std::vector<int>{0, 10, 12, 13}));
    EXPECT_EQ(Snapshot(b), (std::vector<int>{1, 11, 12, 13}));

    // The player in the doorway sees both rooms, itself first among them.
    V(clients_[0].ps.origin, 272, 128, 32);
    EXPECT_EQ(Snapshot(a), (std::vector<int>{0, 1, 10, 11, 12, 13}));
}

// An entity that touched more clusters than it could list is seen when a
// cluster from its last listed one to its last one is in view, and not
// when none is.
TEST_F(SnapshotTest, ClustersPastTheListAreScanned) {
    Start("tworooms");
    client_t *a = Client(0, 64, 128, 32);
    gentity_t *t = Thing(20, 480, 64, 16);
    svEntity_t *sv20 = SV_SvEntityForGentity(t);
    sv20->numClusters = 1;
    sv20->clusternums[0] = 1;  // room B
    sv20->lastCluster = 2;     // reaches on to the doorway, which A sees
    EXPECT_EQ(Snapshot(a), (std::vector<int>{0, 20}));
    sv20->lastCluster = 1;     // only room B
    EXPECT_EQ(Snapshot(a), (std::vector<int>{0}));
}

// A portal surface shows what lies in view of its other side as well.
TEST_F(SnapshotTest, PortalAddsTheViewFromItsOtherSide) {
    Start("tworooms");
    client_t *a = Client(0, 64, 128, 32);
    Thing(11, 480, 64, 16);
    gentity_t *portal = Thing(30, 100, 200, 16, 0x40);
    EXPECT_EQ(Snapshot(a), (std::vector<int>{0, 30}));
    V(portal->s.origin2, 416, 128, 32);  // looks into room B
    EXPECT_EQ(Snapshot(a), (std::vector<int>{0, 11, 30}));
}

// The client mask is a word of 32 bits: bit n shows the entity to client n;
// clients numbered 32 and up are outside it, and meeting such an entity
// ends nothing.
TEST_F(SnapshotTest, ClientMaskAndSingleClientFlags) {
    Start("room");
    std::vector<client_t *> cls;
    for (int slot : {2, 3, 40}) cls.push_back(Client(slot, -100 + slot, 0, 32));
    Thing(50, 0, 100, 16, 0x2)->r.singleClient = 1 << 3;
    Thing(51, 0, 120, 16, 0x100)->r.singleClient = 2;
    Thing(52, 0, 140, 16, 0x800)->r.singleClient = 2;
    std::vector<std::vector<int>> seen;
    EXPECT_EQ(tw::DropError([&] {
                  for (client_t *cl : cls) {
                      std::vector<int> things;
                      for (int n : Snapshot(cl))
                          if (n >= 50) things.push_back(n);
                      seen.push_back(things);
                  }
              }),
              "(no error)")
        << "a client numbered 40 meeting a masked entity";
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::vector<int>{51}));
    EXPECT_EQ(seen[1], (std::vector<int>{50, 52}));
    EXPECT_EQ(seen[2], (std::vector<int>{52}));
}

// A map of more areas than the mask holds: the mask stays 32 bytes.
TEST_F(SnapshotTest, AreaMaskIsBoundedOnMapsOfManyAreas) {
    WriteMap("corridor", mapgen::Corridor(300));
    Start("corridor");
    client_t *cl = Client(0, 32 + 64 * 299, 32, 8);
    const int seq = cl->netchan.outgoingSequence;
    Snapshot(cl);
    EXPECT_LE(cl->frames[seq & PACKET_MASK].areabytes, MAX_AREA_BYTES);
    std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
    ASSERT_EQ(packets.size(), 1u);
    SnapshotHeader h = ReadHeader(Bytes(packets[0].begin() + 4, packets[0].end()));
    EXPECT_EQ(h.areabytes, MAX_AREA_BYTES);
}

/* ------------------------------------------------------ sending and bases */

// The frame of a client whose entity is flagged is built (its ring entries
// advance) but no message goes out.
TEST_F(SnapshotTest, FlaggedClientGetsAFrameButNoMessage) {
    Start("room");
    client_t *cl = Client(0, 0, 0, 32);
    ents_[0].r.svFlags = 0x8;
    const int before = svs.nextSnapshotEntities;
    Snapshot(cl);
    EXPECT_EQ(svs.nextSnapshotEntities, before + 1);
    EXPECT_TRUE(DrainLoop(NS_CLIENT).empty());
}

// Acknowledging message 100 at 128 gives a delta of 28; at 129 the base is
// too old and the snapshot goes whole; a base whose ring entries were
// overwritten, or one from the future, does too.
TEST_F(SnapshotTest, DeltaBaseFollowsTheAcknowledge) {
    Start("room");
    client_t *cl = Client(0, 0, 0, 32);
    Thing(60, 50, 50, 16);
    struct Case {
        int sequence, base;
        bool overwritten;
        int deltaNum;
    } cases[] = {{128, 100, false, 28}, {129, 100, false, 0}, {128, 100, true, 0},
                 {128, 127, false, 1}, {128, 140, false, 0}, {128, -1, false, 0}};
    for (const Case &c : cases) {
        cl->netchan.outgoingSequence = c.sequence;
        cl->deltaBaseMessage = c.base;
        clientSnapshot_t &base = cl->frames[(c.base & PACKET_MASK)];
        base.first_entity = c.overwritten ? svs.nextSnapshotEntities - svs.numSnapshotEntities : svs.nextSnapshotEntities;
        base.num_entities = 0;
        Snapshot(cl);
        std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
        ASSERT_EQ(packets.size(), 1u);
        SnapshotHeader h = ReadHeader(Bytes(packets[0].begin() + 4, packets[0].end()));
        EXPECT_EQ(h.deltaNum, c.deltaNum) << "sequence " << c.sequence << " base " << c.base;
        EXPECT_EQ(h.serverTime, svs.time);
    }
}

TEST_F(SnapshotTest, PendingCommandsGoFirstAndOverflowEmptiesTheMessage) {
    Start("room");
    client_t *cl = Client(0, 0, 0, 32);
    SV_AddServerCommand(cl, "print \"one\"");
    SV_AddServerCommand(cl, "print \"two\"");
    Snapshot(cl);
    std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
    ASSERT_EQ(packets.size(), 1u);
    SnapshotHeader h = ReadHeader(Bytes(packets[0].begin() + 4, packets[0].end()));
    EXPECT_EQ(h.commands, 2);
    EXPECT_EQ(cl->reliableSent, 2);

    // 64 commands of 2000 characters overflow the message: it goes out empty.
    std::string big(2000, 'x');
    for (int i = 0; i < 60; i++) SV_AddServerCommand(cl, big.c_str());
    tw::PrintCapture cap;
    Snapshot(cl);
    EXPECT_NE(cap.text().find("WARNING: msg overflowed for player0\n"), std::string::npos) << cap.text();
    packets = DrainLoop(NS_CLIENT);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_LE(packets[0].size(), 4u + 2u) << "only the end of the message";
}

/* ---------------------------------------------------------------- pacing */

TEST_F(SnapshotTest, RateAndSnapshotInterval) {
    Start("room");
    client_t *cl = Client(0, 0, 0, 32);
    cl->rate = 25000;
    EXPECT_EQ(SV_RateMsec(cl, 3000), 61);
    EXPECT_EQ(SV_RateMsec(cl, 100), 5);
    cl->rate = 0;  // never set: no division by zero
    EXPECT_GT(SV_RateMsec(cl, 100), 0);
    cl->rate = 25000;
    Cvar_Set("sv_maxRate", "500");
    EXPECT_EQ(SV_RateMsec(cl, 3000), 1548);
    EXPECT_STREQ(Cvar_VariableString("sv_maxRate"), "1000");
    Cvar_Set("sv_maxRate", "0");

    // A client on the internet waits its rate or its interval, whichever is
    // the longer; one on loopback waits one server frame.
    cl->netchan.remoteAddress.type = NA_BOT;  // not on the LAN; nothing leaves the machine
    cl->snapshotMsec = 50;
    Snapshot(cl);
    EXPECT_EQ(cl->nextSnapshotTime, svs.time + 50);
    EXPECT_TRUE(cl->rateDelayed == qfalse);
    cl->snapshotMsec = 1;
    Snapshot(cl);
    EXPECT_GT(cl->nextSnapshotTime, svs.time);
    EXPECT_TRUE(cl->rateDelayed == qtrue);
    cl->netchan.remoteAddress.type = NA_LOOPBACK;
    Cvar_Set("sv_fps", "20");
    Snapshot(cl);
    EXPECT_EQ(cl->nextSnapshotTime, svs.time + 50);
    DrainLoop(NS_CLIENT);
}

TEST_F(SnapshotTest, SoundsQueueUpToSixtyFour) {
    Start("room");
    client_t *cl = Client(0, 0, 0, 32);
    vec3_t org;
    V(org, 1, 2, 3);
    for (int i = 0; i < 65; i++) SV_StartSound(&org, 5, 1, "sound/step.wav", 1.0f, 64.0f, 1.0f, 512.0f, 0);
    EXPECT_EQ(cl->numSounds, 64);
    EXPECT_EQ(cl->sounds[0].sound_index, SV_SoundIndex("sound/step.wav", qfalse));
    cl->numSounds = 0;
    SV_StopSound(5, 2);
    EXPECT_EQ(cl->numSounds, 1);
    EXPECT_TRUE(cl->sounds[0].stop_flag);
    Snapshot(cl);
    EXPECT_EQ(cl->numSounds, 0) << "the list empties with the snapshot";
}

/* -------------------------------------------------- the reader's side */

// A hundred snapshots at 20 frames a second, each acknowledged by the next
// so most are deltas, read by twproto: the server time steps by the frame,
// a thing walking from room A into room B is seen by the client in A until
// it leaves the doorway, and the client in B sees it from the doorway on.
TEST_F(SnapshotTest, HundredSnapshotsReadByAnIndependentClient) {
    Start("tworooms");
    client_t *a = Client(0, 64, 128, 32);
    client_t *b = Client(1, 416, 128, 32);
    gentity_t *walker = Thing(40, 100, 128, 16);
    for (client_t *cl : {a, b}) {
        cl->challenge = 0x1234 + (int)(cl - svs.clients);
        Q_strncpyz(cl->lastClientCommandString, "say %hello\xfe", sizeof(cl->lastClientCommandString));
    }
    std::string input[2];
    for (int i = 0; i < 2; i++)
        input[i] = "cmd 0 " + Hex((const byte *)a->lastClientCommandString, strlen(a->lastClientCommandString)) + "\n";
    for (int frame = 0; frame < 100; frame++) {
        svs.time = 1000 + 50 * frame;
        walker->s.origin[0] = 100 + 4 * frame;  // from 100 to 496
        walker->s.netorigin[0] = walker->s.origin[0];
        SV_LinkEntity(walker);
        for (int i = 0; i < 2; i++) {
            client_t *cl = &svs.clients[i];
            cl->nextSnapshotTime = 0;
            const int seq = cl->netchan.outgoingSequence;
            SV_SendClientSnapshot(cl);
            cl->deltaBaseMessage = seq;  // acknowledged at once
            for (const Bytes &p : DrainLoop(NS_CLIENT)) input[i] += "packet " + Hex(p.data(), p.size()) + "\n";
        }
    }
    for (int i = 0; i < 2; i++) {
        tw::TempDir dir;
        tw::RunResult r = tw::RunProgram(
            SYSTEM_PYTHON,
            {std::string(TEST_SOURCE_DIR) + "/support/twproto_tool.py", "snap-read", std::to_string(svs.clients[i].challenge)},
            dir.path(), input[i], 60000);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> lines, prints;
        for (const std::string &line : Lines(r.output)) (line.rfind("snap ", 0) == 0 ? lines : prints).push_back(line);
        ASSERT_EQ(lines.size(), 100u) << r.output.substr(0, 2000);
        // Every snapshot carries its centre print, empty here.
        EXPECT_EQ(prints, std::vector<std::string>(100, "print -"));
        int deltas = 0;
        for (int frame = 0; frame < 100; frame++) {
            std::istringstream in(lines[frame]);
            std::string word, areas, ps;
            int msgNum, time, deltaNum, flags;
            in >> word >> msgNum >> time >> deltaNum >> flags >> areas >> ps;
            ASSERT_EQ(word, "snap");
            EXPECT_EQ(time, 1000 + 50 * frame) << "client " << i;
            if (deltaNum) deltas++;
            std::string rest, ent;
            std::map<int, float> xs;
            while (in >> ent) xs[std::stoi(ent)] = std::stof(ent.substr(ent.find(':') + 1));
            const float x = 100 + 4 * frame;
            // Clusters: room A (x below 256), the doorway (256 to 288), room B.
            // Near a boundary the box touches both clusters: no verdict.
            if (std::fabs(x - 256) <= 8 || std::fabs(x - 288) <= 8) continue;
            const bool inA = x < 256, inDoor = x > 256 && x < 288;
            const bool visible = i == 0 ? (inA || inDoor) : (!inA);
            ASSERT_EQ(xs.count(40) == 1, visible) << "client " << i << " frame " << frame << ": " << lines[frame];
            if (visible) {
                EXPECT_FLOAT_EQ(xs[40], x) << "client " << i << " frame " << frame;
            }
            EXPECT_EQ(xs.count(i), 1u) << "its own entity";
        }
        EXPECT_GE(deltas, 95) << "snapshots after the first are deltas";
    }
}

// A round of snapshots for many clients at once, as a server frame sends
// them: clients in both rooms and the doorway, things that move, turn and
// hop between rooms, one client acknowledging late and one never. Every
// snapshot is decoded by the independent reader and must show each visible
// thing where the server had it.
TEST_F(SnapshotTest, RoundsForManyClientsReadBackExactly) {
    Start("tworooms");
    constexpr int kClients = 6, kThings = 60, kFrames = 50;
    const float spots[kClients] = {64, 416, 272, 100, 380, 200};
    for (int c = 0; c < kClients; c++) {
        client_t *cl = Client(c, spots[c], 128, 32);
        cl->challenge = 0x2000 + c;
    }
    std::vector<gentity_t *> things;
    for (int i = 0; i < kThings; i++) things.push_back(Thing(10 + i, 24 + (float)(i * 37 % 440), 40 + (float)(i * 13 % 170), 16));
    std::string input[kClients];
    std::vector<std::map<int, float>> truth(kFrames);  // every thing's x by frame
    for (int frame = 0; frame < kFrames; frame++) {
        svs.time = 1000 + 50 * frame;
        for (int i = 0; i < kThings; i++) {
            gentity_t *t = things[i];
            if (i % 3 == 0) t->s.origin[0] = 24 + (float)((i * 37 + frame * (5 + i % 7)) % 440);  // some cross the doorway
            if (i % 5 == 1) t->s.angles[1] = (float)(frame * 10 % 360);
            t->s.netorigin[0] = t->s.origin[0];
            SV_LinkEntity(t);
            truth[frame][10 + i] = t->s.origin[0];
        }
        for (int c = 0; c < kClients; c++) svs.clients[c].nextSnapshotTime = 0;
        int seq[kClients];
        for (int c = 0; c < kClients; c++) seq[c] = svs.clients[c].netchan.outgoingSequence;
        SV_SendClientMessages();
        for (int c = 0; c < kClients; c++) {
            client_t *cl = &svs.clients[c];
            if (c == 4) {
                if (frame % 4 == 3) cl->deltaBaseMessage = seq[c] - 2;  // a late acknowledge
            } else if (c != 5) {
                cl->deltaBaseMessage = seq[c];
            }
        }
        std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
        ASSERT_EQ(packets.size(), (size_t)kClients) << "frame " << frame;
        // Loopback packets come in the order sent: slot order.
        for (int c = 0; c < kClients; c++) input[c] += "packet " + Hex(packets[c].data(), packets[c].size()) + "\n";
    }
    int seen = 0, deltas = 0;
    for (int c = 0; c < kClients; c++) {
        tw::TempDir dir;
        tw::RunResult r = tw::RunProgram(
            SYSTEM_PYTHON,
            {std::string(TEST_SOURCE_DIR) + "/support/twproto_tool.py", "snap-read", std::to_string(svs.clients[c].challenge)},
            dir.path(), input[c], 60000);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> lines;
        for (const std::string &line : Lines(r.output))
            if (line.rfind("snap ", 0) == 0) lines.push_back(line);
        ASSERT_EQ(lines.size(), (size_t)kFrames) << "client " << c;
        for (int frame = 0; frame < kFrames; frame++) {
            std::istringstream in(lines[frame]);
            std::string word, areas, ps, ent;
            int msgNum, time, deltaNum, flags;
            in >> word >> msgNum >> time >> deltaNum >> flags >> areas >> ps;
            EXPECT_EQ(time, 1000 + 50 * frame);
            if (deltaNum) deltas++;
            while (in >> ent) {
                const int n = std::stoi(ent);
                if (n < 10) continue;
                ASSERT_TRUE(truth[frame].count(n)) << ent;
                EXPECT_FLOAT_EQ(std::stof(ent.substr(ent.find(':') + 1)), truth[frame][n])
                    << "client " << c << " frame " << frame << " thing " << n;
                seen++;
            }
        }
    }
    EXPECT_GT(seen, kClients * kFrames * 10) << "too few things were seen for the check to mean much";
    EXPECT_GT(deltas, 4 * (kFrames - 1)) << "most snapshots are deltas";
}

}  // namespace

namespace {

uint64_t Fnv1a(uint64_t h, const Bytes &b) {
    for (byte c : b) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Sixteen clients and two hundred things over forty rounds, every kind of
// change a game makes (moves across the doorway, turns, new models and
// frames, things appearing and vanishing, a broadcast thing, a client
// acknowledging late, one never, one whose base grew too old), and one
// client sent its snapshot alone between rounds. The packets' bytes are
// those the writer produced before clients shared the coding of a change,
// with a counted byte no bit reached sent as zero; their digest and count
// pin them.
TEST_F(SnapshotTest, PacketsOfManyClientRoundsKeepTheirBytes) {
    Start("tworooms");
    svs.snapFlagServerBit = 0;  // flips at every spawn: the bytes must not hang on earlier tests
    constexpr int kClients = 16, kThings = 200, kFrames = 40;
    for (int c = 0; c < kClients; c++) {
        const float x = c % 4 == 0 ? 272 : c % 4 == 1 ? 64 + 8 * c : c % 4 == 2 ? 300 + 8 * c : 200 + 4 * c;
        client_t *cl = Client(c, x, 60 + 9 * c, 32);
        cl->challenge = 0x3000 + 7 * c;
    }
    std::vector<gentity_t *> things;
    for (int i = 0; i < kThings; i++)
        things.push_back(Thing(20 + i, 24 + (float)(i * 37 % 460), 30 + (float)(i * 13 % 190), 16, i == 7 ? 0x4 : 0));
    uint64_t digest = 0xCBF29CE484222325ull;
    size_t bytes = 0, packets = 0;
    auto drain = [&] {
        for (const Bytes &p : DrainLoop(NS_CLIENT)) {
            digest = Fnv1a(digest, p);
            bytes += p.size();
            packets++;
        }
    };
    for (int frame = 0; frame < kFrames; frame++) {
        svs.time = 1000 + 50 * frame;
        for (int i = 0; i < kThings; i++) {
            gentity_t *t = things[i];
            if (i % 3 == 0) t->s.origin[0] = 24 + (float)((i * 37 + frame * (3 + i % 11)) % 460);
            if (i % 4 == 1) t->s.angles[1] = t->s.netangles[1] = (float)(frame * 15 % 360);
            if (i % 7 == 2 && frame % 5 == 0) t->s.modelindex = 1 + frame / 5;
            if (i % 9 == 4) t->s.frameInfo[0].index = frame % 6;
            if (i % 11 == 5) t->s.origin[2] = 16 + (float)(frame % 3);
            t->s.netorigin[0] = t->s.origin[0];
            t->s.netorigin[2] = t->s.origin[2];
            if (i % 13 == 6 && frame % 6 == 3) {
                SV_UnlinkEntity(t);  // gone for a round
                continue;
            }
            SV_LinkEntity(t);
        }
        int seq[kClients];
        for (int c = 0; c < kClients; c++) {
            seq[c] = svs.clients[c].netchan.outgoingSequence;
            svs.clients[c].nextSnapshotTime = 0;
        }
        SV_SendClientMessages();
        drain();
        for (int c = 0; c < kClients; c++) {
            client_t *cl = &svs.clients[c];
            if (c == 5) {
                if (frame % 4 == 3) cl->deltaBaseMessage = seq[c] - 2;  // late
            } else if (c == 6) {
                if (frame == 1) cl->deltaBaseMessage = seq[c];  // then never again: its base grows too old
            } else if (c != 7) {
                cl->deltaBaseMessage = seq[c];
            }
        }
        if (frame % 8 == 4) {
            client_t *cl = &svs.clients[9];
            const int s = cl->netchan.outgoingSequence;
            things[3]->s.origin[1] += 3;
            things[3]->s.netorigin[1] = things[3]->s.origin[1];
            SV_LinkEntity(things[3]);
            SV_SendClientSnapshot(cl);
            cl->deltaBaseMessage = s;
            drain();
        }
    }
    EXPECT_EQ(packets, (size_t)(kClients * kFrames + kFrames / 8));
    EXPECT_EQ(bytes, 286289u);
    EXPECT_EQ(digest, 15677621878315897615ull);
}

}  // namespace
