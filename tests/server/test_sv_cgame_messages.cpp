// Client-game message buffers: what the game module writes through its
// imports, per recipient, replayed bit for bit into the client's snapshot
// message, with the start, continuation and end marks the client-game
// module parses, and the limits of a slot's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/server_fixture.h"

namespace {

class CgmTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Cvar_Set("sv_maxclients", "8");
        Spawn("tworooms");
        gi = SV_GameImports();
        gi->MSG_EndCGM();
    }

    // Replays the slot's buffer into a fresh message, ready for reading.
    msg_t *Flush(int slot) {
        MSG_Init(&msg_, buf_, sizeof(buf_) - 2);
        SV_WriteClientGameMessages(&svs.clients[slot], &msg_);
        MSG_BeginReading(&msg_);
        return &msg_;
    }

    const game_import_t *gi = nullptr;
    byte buf_[8192];
    msg_t msg_;
};

TEST_F(CgmTest, MessagesReplayWithTheirMarks) {
    gi->MSG_SetClient(2);
    gi->MSG_StartCGM(17);
    gi->MSG_WriteByte(200);
    gi->MSG_WriteShort(-3);
    gi->MSG_WriteLong(-123456);
    gi->MSG_WriteFloat(1.5f);
    gi->MSG_WriteString("hit");
    gi->MSG_StartCGM(33);
    gi->MSG_WriteCoord(-2.5f);
    gi->MSG_WriteCoord(2.5f);
    gi->MSG_WriteBits(-5, -12);
    gi->MSG_WriteAngle16(90.0f);
    gi->MSG_EndCGM();

    msg_t *m = Flush(2);
    EXPECT_EQ(MSG_ReadBits(m, 8), 10) << "the first message opens with svc_cgameMessage";
    EXPECT_EQ(MSG_ReadBits(m, 6), 17);
    EXPECT_EQ(MSG_ReadByte(m), 200);
    EXPECT_EQ(MSG_ReadShort(m), -3);
    EXPECT_EQ(MSG_ReadLong(m), -123456);
    EXPECT_EQ(MSG_ReadFloat(m), 1.5f);
    EXPECT_STREQ(MSG_ReadString(m), "hit");
    EXPECT_EQ(MSG_ReadBits(m, 1), 1) << "a further message opens with one bit";
    EXPECT_EQ(MSG_ReadBits(m, 6), 33);
    EXPECT_EQ(MSG_ReadBits(m, 19), 40 | 0x40000);
    EXPECT_EQ(MSG_ReadBits(m, 19), 40);
    EXPECT_EQ(MSG_ReadBits(m, -12), -5);
    EXPECT_EQ(MSG_ReadBits(m, 16), 16384);
    EXPECT_EQ(MSG_ReadBits(m, 1), 0) << "the end mark";
    EXPECT_EQ(SV_ClientGameBufferBytes(2), 0) << "the buffer empties with the replay";

    // Other slots got nothing, and an empty buffer adds nothing.
    EXPECT_EQ(Flush(3)->cursize, 0u);
    EXPECT_EQ(Flush(2)->cursize, 0u);
}

TEST_F(CgmTest, RecipientsFollowTheMarks) {
    for (int i = 0; i < 3; i++) svs.clients[i].state = CS_ACTIVE;
    gi->SetBroadcastAll();
    gi->MSG_StartCGM(1);
    gi->MSG_SetClient(1);
    gi->MSG_StartCGM(2);
    gi->MSG_EndCGM();
    gi->MSG_StartCGM(3);  // no one marked
    EXPECT_EQ(SV_ClientGameBufferBytes(0), 2);
    EXPECT_EQ(SV_ClientGameBufferBytes(1), 4);
    EXPECT_EQ(SV_ClientGameBufferBytes(7), 2) << "every allocated slot, whatever its state";
    gi->MSG_SetClient(-1);
    gi->MSG_SetClient(64);
    gi->MSG_StartCGM(4);
    EXPECT_EQ(SV_ClientGameBufferBytes(1), 4) << "slots outside the table mark nothing";
}

// Visibility from the point: room A sees the doorway but not room B.
TEST_F(CgmTest, BroadcastVisibleMarksClientsWhoseClusterSeesThePoint) {
    const float origins[3][3] = {{64, 128, 32}, {416, 128, 32}, {272, 128, 32}};
    for (int i = 0; i < 3; i++) {
        client_t *cl = Occupy(i, CS_ACTIVE);
        cl->gentity = SV_GameEntityForNum(i);
        VectorCopy(origins[i], cl->gentity->s.origin);
    }
    svs.clients[3].state = CS_CONNECTED;  // not in the world: never marked
    vec3_t inB = {480, 64, 16}, inA = {100, 200, 16};
    gi->SetBroadcastVisible(inB, inB);  // the same point twice counts once
    gi->MSG_StartCGM(5);
    EXPECT_EQ(SV_ClientGameBufferBytes(0), 0);
    EXPECT_EQ(SV_ClientGameBufferBytes(1), 2);
    EXPECT_EQ(SV_ClientGameBufferBytes(2), 2);
    EXPECT_EQ(SV_ClientGameBufferBytes(3), 0);
    gi->SetBroadcastVisible(inB, inA);
    gi->MSG_WriteByte(9);
    EXPECT_EQ(SV_ClientGameBufferBytes(0), 1);
    EXPECT_EQ(SV_ClientGameBufferBytes(1), 3);
}

TEST_F(CgmTest, LimitsOfABuffer) {
    // Fill to 3968 bytes: the slot is then not chosen alone any more.
    gi->MSG_SetClient(0);
    gi->MSG_StartCGM(1);
    for (int i = 0; i < 3966; i++) gi->MSG_WriteByte(i);
    EXPECT_EQ(SV_ClientGameBufferBytes(0), 3968);
    gi->MSG_SetClient(0);
    gi->MSG_WriteByte(1);
    EXPECT_EQ(SV_ClientGameBufferBytes(0), 3968);
    // Broadcast still reaches it, until fewer than 4 bytes remain.
    gi->SetBroadcastAll();
    for (int i = 0; i < 200; i++) gi->MSG_WriteByte(7);
    EXPECT_EQ(SV_ClientGameBufferBytes(0), 4093);
    // A full buffer still closes properly: the end mark follows the last value.
    msg_t *m = Flush(0);
    EXPECT_EQ(MSG_ReadBits(m, 8), 10);
    EXPECT_EQ(MSG_ReadBits(m, 6), 1);
    for (int i = 0; i < 4093 - 2; i++) MSG_ReadBits(m, 8);
    EXPECT_EQ(MSG_ReadBits(m, 1), 0);
    EXPECT_FALSE(m->overflowed);
    EXPECT_LE(m->readcount, (int)m->cursize);

    // Widths over 32 bits (or none) are the module's fault, for a marked slot.
    gi->MSG_SetClient(0);
    tw::ExpectDrop([&] { gi->MSG_WriteBits(1, 33); }, "PF_MSG_WriteBits: bad bits 33");
}

// The snapshot message of a client carries its buffer after the snapshot.
TEST_F(CgmTest, SnapshotCarriesTheBuffer) {
    client_t *cl = Occupy(0, CS_ACTIVE, NA_BOT);
    cl->gentity = SV_GameEntityForNum(0);
    gi->MSG_SetClient(0);
    gi->MSG_StartCGM(9);
    gi->MSG_WriteLong(77);
    SV_SendClientSnapshot(cl);
    EXPECT_EQ(SV_ClientGameBufferBytes(0), 0);
    EXPECT_GT(cl->frames[1 & PACKET_MASK].messageSize, 0);
}

}  // namespace
