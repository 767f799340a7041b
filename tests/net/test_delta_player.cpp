// Player state deltas, keyed user commands, eye information and snapshot
// sound lists: exact layouts, round trips and hostile input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "net/delta.h"
#include "net/delta_layout.h"
#include "support/test_support.h"

namespace {

using tw::DropsWith;
using tw::Layout;
using tw::Msg;
using tw::AsFloat;
using tw::Bits;
using tw::SameBits;

// The null argument skips the count, which nothing here needs. The row is not range-checked, so
// callers must pass an index from the table, as PRow returns.
const netField_t &PField(int row) { return MSG_PlayerStateFields(nullptr)[row]; }

// An unknown name fails the test without stopping it. The returned 0 is still a valid row, so the
// caller can carry on without indexing outside the table.
int PRow(const char *name) {
    int count;
    const netField_t *f = MSG_PlayerStateFields(&count);
    for (int i = 0; i < count; i++)
        if (!strcmp(f[i].name, name)) return i;
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// Reads the member as its four raw bytes, so one helper serves ints and floats alike. Comparing
// bits also tells -0.0 from 0.0, which a float comparison would call equal.
uint32_t Raw(const playerState &s, int row) {
    uint32_t v;
    memcpy(&v, (const byte *)&s + PField(row).offset, 4);
    return v;
}

void SetRaw(playerState *s, int row, uint32_t v) { memcpy((byte *)s + PField(row).offset, &v, 4); }

// Clears the whole object rather than member by member, so that two states can be compared with
// memcmp.
playerState Zero() {
    playerState ps;
    memset(&ps, 0, sizeof(ps));
    return ps;
}

// Sends `to` through a message and returns what the reader builds from the same base. `from` may
// be null, as RandomStatesRoundTrip does. The message keeps its bits after the read, so callers
// can still compare its layout.
playerState WriteAndRead(const playerState *from, const playerState &to, Msg &m) {
    MSG_WriteDeltaPlayerstate(&m.m, from, &to);
    EXPECT_FALSE(m.m.overflowed);
    int written = m.m.bit;
    m.Rewind();
    playerState got;
    // A nonzero fill makes a member that the reader forgets to set show up as garbage instead of
    // passing as a zero.
    memset(&got, 0xCC, sizeof(got));
    MSG_ReadDeltaPlayerstate(&m.m, from, &got);
    EXPECT_EQ(m.m.bit, written) << "the reader takes what the writer wrote";
    return got;
}

/* ------------------------------------------------------- player state */

TEST(DeltaPlayer, TableCoversEveryScalarMemberOnce) {
    int count;
    const netField_t *f = MSG_PlayerStateFields(&count);
    ASSERT_EQ(count, 54);
    std::vector<int> cover(sizeof(playerState), 0);
    for (int i = 0; i < count; i++) {
        ASSERT_EQ(f[i].size, 4) << f[i].name;
        ASSERT_LE(f[i].offset + 4u, offsetof(playerState, unsent)) << f[i].name;
        for (int b = 0; b < 4; b++) cover[f[i].offset + b]++;
    }
    // The arrays between these two offsets travel by change masks instead of table rows, so their
    // bytes must not be covered. The same holds for everything from `unsent` on, which the loop
    // leaves out.
    size_t arraysLo = offsetof(playerState, stats), arraysHi = offsetof(playerState, current_music_mood);
    for (size_t b = 0; b < offsetof(playerState, unsent); b++)
        EXPECT_EQ(cover[b], b >= arraysLo && b < arraysHi ? 0 : 1) << "byte " << b;
    EXPECT_STREQ(f[0].name, "commandTime");
    EXPECT_STREQ(f[53].name, "camera_flags");
    EXPECT_EQ(f[32].bits, 16);
    EXPECT_EQ(f[32].type, FIELD_ANGLE);
}

// Nine bits in all: an 8-bit count of zero and one bit for the arrays. The nonzero stat and origin
// prove that unchanged values are copied from the base, not cleared.
TEST(DeltaPlayer, EqualStateIsAZeroCountAndNoArrays) {
    tw::InitCoreServices();
    playerState ps = Zero();
    ps.stats[3] = 9;
    ps.origin[0] = 100.0f;
    Msg m;
    playerState got = WriteAndRead(&ps, ps, m);
    EXPECT_TRUE(SameBits(m.m, Layout()(0, 8)(0, 1)));
    EXPECT_EQ(memcmp(&got, &ps, sizeof(ps)), 0);
}

// Player plain fields carry no zero bit: a changed value always goes whole.
TEST(DeltaPlayer, FieldLayoutsTable) {
    tw::InitCoreServices();
    float fov = 90.5f;
    struct {
        const char *field;
        uint32_t value;
        Layout tail;  // after the row's "changed" bit
        // Bit pattern expected after decoding. It differs from `value` where the encoding loses
        // precision or sign: a camera angle of -90 is sent as 49152 of 65536 and comes back as
        // 270.
        uint32_t read;
    } cases[] = {
        {"commandTime", 0, Layout()(0, 32), 0},  // changed to zero: still 32 bits
        {"commandTime", 123456, Layout()(123456, 32), 123456},
        {"pm_time", (uint32_t)-300, Layout()(-300, -16), (uint32_t)-300},
        {"viewheight", (uint32_t)-8, Layout()(-8, -8), (uint32_t)-8},
        {"iViewModelAnim", 9, Layout()(9, 4), 9},
        {"fov", Bits(90.0f), Layout()(0, 1)(4186, 13), Bits(90.0f)},
        {"fov", Bits(90.5f), Layout()(1, 1).Float(fov), Bits(90.5f)},
        {"blend[3]", Bits(-0.0f), Layout()(0, 1)(4096, 13), Bits(0.0f)},  // -0.0: integral, no zero bit
        {"origin[2]", Bits(-100.03f), Layout()(1600 | 0x40000, 19), Bits(-100.0f)},
        {"velocity[0]", Bits(-3.3f), Layout()(26 + 0x10000, 17), Bits(-3.25f)},
        {"damage_angles[1]", Bits(-90.0f), Layout()(1, 1)(1024, 12), Bits(-90.0f)},
        {"camera_angles[2]", Bits(90.0f), Layout()(16384, 16), Bits(90.0f)},
        {"camera_angles[0]", Bits(-90.0f), Layout()(49152, 16), Bits(270.0f)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.field);
        int row = PRow(c.field);
        playerState from = Zero();
        from.commandTime = 5;  // so a change to 0 is a change
        playerState to = from;
        SetRaw(&to, row, c.value);
        Msg m;
        playerState got = WriteAndRead(&from, to, m);
        Layout want;
        // The count is the last changed row plus one, not the number of changes. Every earlier row
        // then costs one 0 bit: commandTime is row 0, so it gives a count of 1 and no zeros.
        want(row + 1, 8).Zeros(row)(1, 1);
        want.parts.insert(want.parts.end(), c.tail.parts.begin(), c.tail.parts.end());
        want(0, 1);  // no array changed
        EXPECT_TRUE(SameBits(m.m, want));
        EXPECT_EQ(Raw(got, row), c.read) << AsFloat(Raw(got, row));
    }
}

// One bit says whether any array changed. If so, each array follows with its own bit and, when
// that is set, a mask with one bit per entry and then the changed entries in ascending order, 16
// bits each.
TEST(DeltaPlayer, ArrayMasksSendOnlyChangedEntries) {
    tw::InitCoreServices();
    playerState from = Zero(), to = from;
    to.max_ammo_amount[3] = 250;
    Msg m;
    playerState got = WriteAndRead(&from, to, m);
    // stats, activeItems, ammo_amount, ammo_name_index absent; max_ammo_amount bit 3
    EXPECT_TRUE(SameBits(m.m, Layout()(0, 8)(1, 1)(0, 1)(0, 1)(0, 1)(0, 1)(1, 1)(1 << 3, 16)(250, 16)));
    EXPECT_EQ(got.max_ammo_amount[3], 250);
    EXPECT_EQ(memcmp(got.ammo_name_index, from.ammo_name_index, sizeof(from.ammo_name_index)), 0);

    playerState all = Zero();
    all.stats[0] = 70000;  // 16-bit wrap
    all.stats[31] = -5;
    all.activeItems[7] = 3;
    all.ammo_amount[0] = 40000;  // arrives sign-extended
    all.ammo_name_index[15] = 2;
    Msg m2;
    got = WriteAndRead(&from, all, m2);
    // The masks are as wide as their arrays: entries 0 and 31 of stats give 0x80000001 in 32 bits,
    // entry 7 of activeItems gives 0x80 in 8 bits.
    EXPECT_TRUE(SameBits(m2.m, Layout()(0, 8)(1, 1)
                                   (1, 1)((int)0x80000001u, 32)(70000, 16)(-5, 16)
                                   (1, 1)(0x80, 8)(3, 16)
                                   (1, 1)(1, 16)(40000, 16)
                                   (1, 1)(0x8000, 16)(2, 16)
                                   (0, 1)));
    // 70000 - 65536 = 4464: only the low 16 bits travel, so array values outside the int16 range
    // do not survive.
    EXPECT_EQ(got.stats[0], 4464);
    EXPECT_EQ(got.stats[31], -5);
    EXPECT_EQ(got.activeItems[7], 3);
    EXPECT_EQ(got.ammo_amount[0], 40000 - 65536);
    EXPECT_EQ(got.ammo_name_index[15], 2);
}

// Random bases and changes of every row and array; members that are never
// sent come from the base.
TEST(DeltaPlayer, RandomStatesRoundTrip) {
    tw::InitCoreServices();
    // A fixed seed gives the same generator sequence on every run, so a failing iteration can be
    // repeated.
    std::mt19937 rng(4321);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    int count;
    const netField_t *fields = MSG_PlayerStateFields(&count);
    for (int iter = 0; iter < 300; iter++) {
        playerState base = Zero();
        for (int &u : base.unsent) u = (int)rng();
        // Kept within 16 bits, the width at which an array entry is sent.
        for (int &s : base.stats) s = (int16_t)rng();
        playerState to = base;
        for (int &u : to.unsent) u = (int)rng();  // must not travel
        // Drawn once per iteration, so that some states change almost nothing and others nearly
        // every row. This exercises both low and high change counts.
        int chance = (int)(rng() % 100);
        for (int i = 0; i < count; i++) {
            if ((int)(rng() % 100) >= chance) continue;
            const netField_t &f = fields[i];
            uint32_t v = 0;
            switch (f.type) {
            case FIELD_PLAIN:
                // Values are limited to what the row's width can carry, or the round trip could
                // not be exact. 32 is handled apart because shifting a 32-bit one by 32 is
                // undefined. Negative widths are signed: -8 draws from -128 to 127. Width 0 is a
                // float: half the draws are integers from -4096 to 4095, which fill the 13-bit
                // form exactly (0 to 8191), and the rest use the full float.
                if (f.bits > 0) v = f.bits == 32 ? rng() : rng() & ((1u << f.bits) - 1);
                else if (f.bits < 0)
                    v = (uint32_t)std::uniform_int_distribution<int>(-(1 << (-f.bits - 1)), (1 << (-f.bits - 1)) - 1)(rng);
                else v = rng() % 2 ? Bits((float)(int)(rng() % 8192) - 4096.0f) : Bits(uni(-1e5f, 1e5f));
                break;
            case FIELD_ANGLE: v = Bits(uni(-359.0f, 359.0f)); break;
            // The range must fit the 18 magnitude bits: 16000 * 16 = 256000, below 262144.
            case FIELD_COORD: v = Bits(uni(-16000.0f, 16000.0f)); break;
            // Likewise for 16 magnitude bits: 8000 * 8 = 64000, below 65536.
            case FIELD_VELOCITY: v = Bits(uni(-8000.0f, 8000.0f)); break;
            default: ADD_FAILURE() << f.name;
            }
            SetRaw(&to, i, v);
        }
        for (int k = 0; k < 32; k++)
            if (rng() % 8 == 0) to.stats[k] = (int16_t)rng();
        for (int &a : to.activeItems)
            if (rng() % 8 == 0) a = (int16_t)rng();
        for (int &a : to.max_ammo_amount)
            if (rng() % 8 == 0) a = (int16_t)rng();

        Msg m;
        // Every tenth round passes no base at all, which must act like a base of zeros.
        playerState got = WriteAndRead(iter % 10 ? &base : nullptr, to, m);
        // The conditional yields a temporary copy in both cases, and binding it to a const
        // reference keeps it alive to the end of the iteration.
        const playerState &b = iter % 10 ? base : Zero();
        for (int i = 0; i < count; i++) {
            const netField_t &f = fields[i];
            SCOPED_TRACE(f.name);
            uint32_t sent = Raw(to, i), r = Raw(got, i);
            // An unchanged row is copied from the base and so is exact even for the lossy types.
            // Plain rows are exact in any case.
            if (sent == Raw(b, i) || f.type == FIELD_PLAIN) {
                EXPECT_EQ(r, sent);
            } else if (f.type == FIELD_ANGLE) {
                // Folds the difference into -180 to 180, because an angle may come back a full
                // turn away. For -90 read as 270: 360 + 540 = 900, which leaves 180 after fmod,
                // and so 0.
                float d = std::fmod(AsFloat(r) - AsFloat(sent) + 540.0f, 360.0f) - 180.0f;
                // One step of the coarser 12-bit angle form, plus a little slack for float
                // rounding.
                EXPECT_LT(std::fabs(d), 360.0f / 4096 + 1e-3f);
            } else {
                // Truncation loses less than one step, so the limit is a whole step and not half
                // of one.
                EXPECT_LT(std::fabs(AsFloat(r) - AsFloat(sent)), f.type == FIELD_COORD ? 1.0f / 16 : 1.0f / 8);
            }
        }
        EXPECT_EQ(memcmp(got.stats, to.stats, sizeof(to.stats)), 0);
        EXPECT_EQ(memcmp(got.activeItems, to.activeItems, sizeof(to.activeItems)), 0);
        EXPECT_EQ(memcmp(got.max_ammo_amount, to.max_ammo_amount, sizeof(to.max_ammo_amount)), 0);
        // `to` was given different values here, so a match with the base shows that these members
        // neither travel nor get lost.
        EXPECT_EQ(memcmp(got.unsent, b.unsent, sizeof(b.unsent)), 0);
        // Stops at the first bad iteration, since the checks above do not end the test and would
        // flood the log.
        if (HasFailure()) break;
    }
}

// 54 is the size of the table and therefore the largest legal count; 255 is the largest that 8
// bits can state.
TEST(DeltaPlayer, ChangeCountAbove54IsADropError) {
    tw::InitCoreServices();
    playerState base = Zero(), got;
    for (int lc : {54, 55, 255}) {
        SCOPED_TRACE(lc);
        Msg m;
        MSG_WriteBits(&m.m, lc, 8);
        // Enough for the legal case, which reads 54 "unchanged" bits and one "no arrays" bit. The
        // other counts must be refused before any row is read.
        for (int i = 0; i < 60; i++) MSG_WriteBits(&m.m, 0, 1);
        m.Rewind();
        if (lc == 54) {
            MSG_ReadDeltaPlayerstate(&m.m, &base, &got);
            EXPECT_EQ(memcmp(&got, &base, sizeof(got)), 0);
        } else {
            EXPECT_TRUE(DropsWith([&] { MSG_ReadDeltaPlayerstate(&m.m, &base, &got); },
                                  "MSG_ReadDeltaPlayerstate: number of changed fields (" + std::to_string(lc) + ")"));
        }
    }
}

// Random bytes may decode to some state or raise EngineError; any other exception would fail the
// test. Inputs are 0 to 99 bytes long, so messages that end too early are covered as well.
TEST(DeltaPlayer, GarbageEndsInAStateOrADropError) {
    tw::InitCoreServices();
    tw::PrintCapture quiet;
    std::mt19937 rng(5);
    int errors = 0, states = 0;
    for (int i = 0; i < 500; i++) {
        std::vector<byte> input(rng() % 100);
        for (byte &b : input) b = (byte)rng();
        std::vector<byte> buf(input);
        // The buffer is two bytes longer than the size given to the message, so an empty input
        // still has storage behind its pointer.
        buf.resize(input.size() + 2);
        msg_t m;
        MSG_Init(&m, buf.data(), input.size());
        // The bytes were placed directly and not through the write calls, so the fill size has to
        // be set by hand.
        m.cursize = input.size();
        MSG_BeginReading(&m);
        playerState base = Zero(), got;
        try {
            MSG_ReadDeltaPlayerstate(&m, &base, &got);
            states++;
        } catch (const EngineError &) {
            // The caught error must not carry over into the next iteration.
            Com_ResetErrorState();
            errors++;
        }
    }
    // Both outcomes have to occur, or the loop would have tested only one path. A random first
    // byte is a legal count in 55 of 256 cases.
    EXPECT_GT(errors, 0);
    EXPECT_GT(states, 0);
}

// The reader's trace depends on cl_shownet: silent at 0, 1 and -1, changed fields at 2 and -2, and
// the names of changed arrays as well at 4.
TEST(DeltaPlayer, ShownetTracesThePlayerState) {
    tw::InitCoreServices();
    Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    playerState from = Zero(), to = from;
    to.commandTime = 77;
    to.fov = 80.0f;
    to.origin[0] = 4.0f;  // a coordinate: not traced
    to.stats[2] = 1;
    to.activeItems[1] = 1;
    struct {
        const char *value;
        bool prints, arrays;
    } levels[] = {{"0", false, false}, {"1", false, false}, {"-1", false, false},
                  {"-2", true, false}, {"2", true, false},  {"4", true, true}};
    for (auto &l : levels) {
        SCOPED_TRACE(l.value);
        Cvar_Set("cl_shownet", l.value);
        // Written afresh for each level, and before the capture starts, so that only the reader's
        // output is checked.
        Msg m;
        MSG_WriteDeltaPlayerstate(&m.m, &from, &to);
        m.Rewind();
        tw::PrintCapture cap;
        playerState got;
        MSG_ReadDeltaPlayerstate(&m.m, &from, &got);
        std::string out = cap.text();
        if (!l.prints) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(out.find("  "), 0u) << out;
        // Fields appear in table order with their new values, arrays by name only. The float is
        // printed with six decimals.
        const char *fields = l.arrays ? ": playerstate commandTime:77 fov:80.000000 PS_STATS PS_ITEMS  ("
                                      : ": playerstate commandTime:77 fov:80.000000  (";
        EXPECT_NE(out.find(fields), std::string::npos) << out;
        EXPECT_NE(out.find(" bits)\n"), std::string::npos) << out;
    }
}

/* ------------------------------------------------------- user commands */

usercmd_t Cmd(int time) {
    usercmd_t c;
    memset(&c, 0, sizeof(c));
    c.serverTime = time;
    return c;
}

// Rewinds first, so one message can be read several times, for instance with a different key. The
// 0xCC fill exposes members the reader leaves unset.
usercmd_t ReadCmd(Msg &m, int key, const usercmd_t &from) {
    m.Rewind();
    usercmd_t got;
    memset(&got, 0xCC, sizeof(got));
    MSG_ReadDeltaUsercmdKey(&m.m, key, &from, &got);
    return got;
}

// A leading 1 bit means an 8-bit step from the base time, a 0 bit the full 32-bit time. The step
// covers 0 to 255, so 1255 against a base of 1000 still fits, while 1256 and the earlier 999 do
// not. The last bit says that no input changed.
TEST(DeltaUsercmd, TimeLayouts) {
    tw::InitCoreServices();
    usercmd_t base = Cmd(1000);
    // Nonzero, to show that unchanged input is taken from the base.
    base.forwardmove = 127;
    struct {
        int time;
        Layout layout;
    } cases[] = {
        {1016, Layout()(1, 1)(16, 8)(0, 1)},  // 16 ms later, same input: 10 bits
        {1000, Layout()(1, 1)(0, 8)(0, 1)},
        {1255, Layout()(1, 1)(255, 8)(0, 1)},
        {1256, Layout()(0, 1)(1256, 32)(0, 1)},
        {1300, Layout()(0, 1)(1300, 32)(0, 1)},
        {999, Layout()(0, 1)(999, 32)(0, 1)},  // earlier than the base
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.time);
        usercmd_t to = base;
        to.serverTime = c.time;
        Msg m;
        MSG_WriteDeltaUsercmdKey(&m.m, 0x1234, &base, &to);
        EXPECT_TRUE(SameBits(m.m, c.layout));
        usercmd_t got = ReadCmd(m, 0x1234, base);
        EXPECT_EQ(got.serverTime, c.time);
        EXPECT_EQ(got.forwardmove, 127);
    }
}

TEST(DeltaUsercmd, ChangedMembersAreKeyedWithTheTime) {
    tw::InitCoreServices();
    usercmd_t from = Cmd(5000), to = Cmd(5016);
    from.angles[1] = 100;
    to.angles[1] = 100;  // unchanged
    to.angles[0] = -2000;
    to.rightmove = -127;
    to.buttons = 0x8001;
    int key = 0x5A5A5A5A;
    Msg m;
    MSG_WriteDeltaUsercmdKey(&m.m, key, &from, &to);
    // Values are XORed with the key mixed with the new server time. The time itself is sent in the
    // clear, because the reader needs it first to rebuild this number.
    int k = key ^ 5016;
    // After the "input changed" bit comes one bit per member: three angles, forward, right and up
    // moves, then buttons. Changed members follow their bit, cut to 16 or 8 bits after the XOR.
    EXPECT_TRUE(SameBits(m.m, Layout()(1, 1)(16, 8)(1, 1)
                                  (1, 1)(-2000 ^ k, 16)(0, 1)(0, 1)
                                  (0, 1)(1, 1)(-127 ^ k, 8)(0, 1)
                                  (1, 1)(0x8001 ^ k, 16)));
    usercmd_t got = ReadCmd(m, key, from);
    EXPECT_EQ(got.angles[0], -2000);
    EXPECT_EQ(got.angles[1], 100);
    EXPECT_EQ(got.rightmove, -127);
    EXPECT_EQ(got.buttons, 0x8001);
    // Key + 1 differs here only in the lowest bit, so the angle decodes as -1999. The reader has
    // no check that would report a wrong key.
    usercmd_t wrong = ReadCmd(m, key + 1, from);
    EXPECT_NE(wrong.angles[0], -2000) << "the key scrambles the values";
}

TEST(DeltaUsercmd, RandomCommandsRoundTrip) {
    tw::InitCoreServices();
    std::mt19937 rng(77);
    usercmd_t prev = Cmd(0);
    for (int i = 0; i < 2000; i++) {
        usercmd_t to = prev;
        // Three in four steps lie between 0 and 299, which straddles the limit of 255 and so uses
        // both time forms. The rest jump to any time, backwards included.
        to.serverTime = rng() % 4 ? prev.serverTime + (int)(rng() % 300) : (int)rng();
        // The casts keep each member within its width on the wire, so exact equality can be
        // demanded.
        if (rng() % 2) to.angles[rng() % 3] = (int16_t)rng();
        if (rng() % 3 == 0) to.forwardmove = (int8_t)rng();
        if (rng() % 3 == 0) to.rightmove = (int8_t)rng();
        if (rng() % 3 == 0) to.upmove = (int8_t)rng();
        if (rng() % 4 == 0) to.buttons = (uint16_t)rng();
        int key = (int)rng();
        Msg m;
        MSG_WriteDeltaUsercmdKey(&m.m, key, &prev, &to);
        usercmd_t got = ReadCmd(m, key, prev);
        ASSERT_EQ(got.serverTime, to.serverTime);
        ASSERT_EQ(memcmp(got.angles, to.angles, sizeof(to.angles)), 0);
        ASSERT_EQ(got.forwardmove, to.forwardmove);
        ASSERT_EQ(got.rightmove, to.rightmove);
        ASSERT_EQ(got.upmove, to.upmove);
        ASSERT_EQ(got.buttons, to.buttons);
        // Continues from the decoded command, as a chain of deltas does. An error would spread to
        // later rounds, which is why the checks above are fatal.
        prev = got;
    }
}

// A base time at the top of the range: the 8-bit step wraps, no overflow.
TEST(DeltaUsercmd, TimeStepFromTheLargestBase) {
    tw::InitCoreServices();
    usercmd_t from = Cmd(INT_MAX);
    Msg m;
    // Hand-written step form: a 1 bit, a step of 10, and no input change.
    MSG_WriteBits(&m.m, 1, 1);
    MSG_WriteBits(&m.m, 10, 8);
    MSG_WriteBits(&m.m, 0, 1);
    usercmd_t got = ReadCmd(m, 0, from);
    // The sum is taken in unsigned arithmetic, where wrapping is defined: INT_MAX + 10 becomes
    // -2147483639.
    EXPECT_EQ(got.serverTime, (int32_t)((uint32_t)INT_MAX + 10u));
}

/* ---------------------------------------------------------------- eyes */

TEST(DeltaEyes, LayoutsAndRoundTrip) {
    tw::InitCoreServices();
    usereyes_t from = {{1, -2, 3}, {10.0f, -20.0f}};
    {
        Msg m;
        MSG_WriteDeltaEyeInfo(&m.m, &from, &from);
        EXPECT_TRUE(SameBits(m.m, Layout()(0, 1)));
        m.Rewind();
        usereyes_t got;
        MSG_ReadDeltaEyeInfo(&m.m, &from, &got);
        EXPECT_EQ(memcmp(&got, &from, sizeof(got)), 0);
    }
    // -100 checks that the 8-bit offset is sign-extended when read.
    usereyes_t to = {{1, -100, 3}, {10.0f, 33.5f}};
    Msg m;
    MSG_WriteDeltaEyeInfo(&m.m, &from, &to);
    float f33 = 33.5f;
    EXPECT_TRUE(SameBits(m.m, Layout()(1, 1)(0, 1)(1, 1)(-100, 8)(0, 1)(0, 1)(1, 1).Float(f33)));
    m.Rewind();
    usereyes_t got;
    MSG_ReadDeltaEyeInfo(&m.m, &from, &got);
    EXPECT_EQ(got.ofs[0], 1);
    EXPECT_EQ(got.ofs[1], -100);
    EXPECT_EQ(got.ofs[2], 3);
    EXPECT_EQ(got.angles[0], 10.0f);
    EXPECT_EQ(got.angles[1], 33.5f);
}

/* -------------------------------------------------------------- sounds */

snapshotSound_t Start(int entnum, int channel, int index) {
    snapshotSound_t s;
    memset(&s, 0, sizeof(s));
    s.entnum = entnum;
    s.channel = channel;
    s.sound_index = index;
    // -1 marks a value as not set: the writer then sends a 0 bit in its place. maxDist has no such
    // mark and is sent with every start record.
    s.volume = s.min_dist = s.pitch = -1.0f;
    s.maxDist = 1000.0f;
    return s;
}

TEST(DeltaSounds, StartAndStopLayouts) {
    tw::InitCoreServices();
    snapshotSound_t sounds[2];
    sounds[0] = Start(1500, 6, 511);  // a start record: 11-bit entity number
    sounds[0].streamed = qtrue;
    sounds[1] = Start(1500, 3, 0);  // a stop record: 10 bits
    sounds[1].stop_flag = qtrue;
    Msg m;
    MSG_WriteSounds(&m.m, sounds, 2);
    float maxDist = 1000.0f;
    // A 1 bit and a 7-bit count open the list, and each record begins with its stop bit. The start
    // record goes on with the streamed bit, the origin bit (0, as the origin is all zero), the
    // numbers, three absent values and maxDist.
    EXPECT_TRUE(SameBits(m.m, Layout()(1, 1)(2, 7)
                                  (0, 1)(1, 1)(0, 1)(1500, 11)(6, 7)(511, 9)(0, 1)(0, 1)(0, 1).Float(maxDist)
                                  (1, 1)(1500 & 1023, 10)(3, 7)));
    m.Rewind();
    snapshotSound_t got[MAX_SNAPSHOT_SOUNDS];
    // An impossible count, so the check below fails if the reader does not store one.
    int count = -1;
    MSG_ReadSounds(&m.m, got, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(got[0].entnum, 1500);
    EXPECT_EQ(got[0].sound_index, 511);
    EXPECT_TRUE(got[0].streamed);
    EXPECT_FALSE(got[0].stop_flag);
    EXPECT_EQ(got[0].volume, -1.0f);    // absent volume stays -1
    EXPECT_EQ(got[0].min_dist, -1.0f);
    EXPECT_EQ(got[0].pitch, 1.0f);      // absent pitch is 1.0
    EXPECT_EQ(got[0].maxDist, 1000.0f);
    EXPECT_TRUE(got[1].stop_flag);
    // A stop record keeps only the low 10 bits: 1500 becomes 476. Entity numbers from 1024 up
    // therefore come back changed.
    EXPECT_EQ(got[1].entnum, 1500 & 1023);
    EXPECT_EQ(got[1].channel, 3);
}

TEST(DeltaSounds, RandomListsRoundTrip) {
    tw::InitCoreServices();
    std::mt19937 rng(11);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int iter = 0; iter < 100; iter++) {
        int n = 1 + (int)(rng() % MAX_SNAPSHOT_SOUNDS);
        std::vector<snapshotSound_t> in(n);
        for (auto &s : in) {
            // Entity numbers stay below 1024 so that they survive the 10-bit stop form too.
            // Channels fill 7 bits and sound indices 9.
            s = Start((int)(rng() % 1024), (int)(rng() % 128), (int)(rng() % 512));
            s.stop_flag = rng() % 4 == 0;
            if (s.stop_flag) continue;
            s.streamed = rng() % 2;
            if (rng() % 2)
                for (float &o : s.origin) o = uni(-8000, 8000);
            if (rng() % 2) s.volume = uni(0, 2);
            if (rng() % 2) s.min_dist = uni(0, 500);
            if (rng() % 2) s.pitch = uni(0.5f, 2);
            s.maxDist = uni(0, 10000);
        }
        Msg m;
        MSG_WriteSounds(&m.m, in.data(), n);
        m.Rewind();
        snapshotSound_t got[MAX_SNAPSHOT_SOUNDS];
        int count = 0;
        MSG_ReadSounds(&m.m, got, &count);
        ASSERT_EQ(count, n);
        for (int i = 0; i < n; i++) {
            snapshotSound_t want = in[i];
            // A stop record is expected with its other members zero, not with the -1 marks that
            // Start put in.
            if (want.stop_flag) {  // only the number and channel travel
                snapshotSound_t stop;
                memset(&stop, 0, sizeof(stop));
                stop.stop_flag = qtrue;
                stop.entnum = want.entnum;
                stop.channel = want.channel;
                want = stop;
            } else if (want.pitch == -1.0f) {
                want.pitch = 1.0f;
            }
            // A bytewise match also covers the members that were not sent, so their defaults count
            // as part of the format.
            ASSERT_EQ(memcmp(&got[i], &want, sizeof(want)), 0) << "record " << i;
        }
    }
}

// With the single 0 bit the reader does not touch the count. A caller therefore has to set it
// before the call.
TEST(DeltaSounds, EmptyListIsOneBitAndChangesNothing) {
    tw::InitCoreServices();
    Msg m;
    MSG_WriteSounds(&m.m, nullptr, 0);
    EXPECT_TRUE(SameBits(m.m, Layout()(0, 1)));
    m.Rewind();
    snapshotSound_t got[MAX_SNAPSHOT_SOUNDS];
    int count = 5;
    MSG_ReadSounds(&m.m, got, &count);
    EXPECT_EQ(count, 5);
}

// A list that claims more than 64 sounds is taken as none: the caller's
// old count must not survive beside records that were never read.
TEST(DeltaSounds, CountAbove64GivesNoSounds) {
    tw::InitCoreServices();
    // 64 is the last accepted count and 127 the largest that 7 bits can state.
    for (int claimed : {64, 65, 100, 127}) {
        SCOPED_TRACE(claimed);
        std::vector<snapshotSound_t> in(claimed, Start(1, 1, 1));
        Msg m;
        // Written by hand: our writer never sends more than 64.
        MSG_WriteBits(&m.m, 1, 1);
        MSG_WriteBits(&m.m, claimed, 7);
        // All claimed records are really present, as 18-bit stop records. A refusal is therefore
        // due to the count and not to a message that ends early.
        for (int i = 0; i < claimed; i++) {
            MSG_WriteBits(&m.m, 1, 1);
            MSG_WriteBits(&m.m, i, 10);
            MSG_WriteBits(&m.m, 1, 7);
        }
        m.Rewind();
        std::vector<snapshotSound_t> got(MAX_SNAPSHOT_SOUNDS + 1);
        // One record past the limit is filled with a known byte, so a write beyond the 64th entry
        // shows up below.
        memset(&got[MAX_SNAPSHOT_SOUNDS], 0x77, sizeof(snapshotSound_t));  // guard record
        int count = 12;
        MSG_ReadSounds(&m.m, got.data(), &count);
        if (claimed <= MAX_SNAPSHOT_SOUNDS) {
            EXPECT_EQ(count, claimed);
            EXPECT_EQ(got[63].entnum, 63);
        } else {
            EXPECT_EQ(count, 0);
        }
        const byte *guard = (const byte *)&got[MAX_SNAPSHOT_SOUNDS];
        for (size_t b = 0; b < sizeof(snapshotSound_t); b++) ASSERT_EQ(guard[b], 0x77);
    }
}

// 70 would fit the 7-bit count, so the limit is a rule of the writer and not of the field width.
// It keeps the first 64 in order and drops the rest without an error.
TEST(DeltaSounds, WriterSendsAtMost64) {
    tw::InitCoreServices();
    std::vector<snapshotSound_t> in(70);
    for (int i = 0; i < 70; i++) in[i] = Start(i, 2, i);
    Msg m;
    MSG_WriteSounds(&m.m, in.data(), 70);
    m.Rewind();
    snapshotSound_t got[MAX_SNAPSHOT_SOUNDS];
    int count = 0;
    MSG_ReadSounds(&m.m, got, &count);
    ASSERT_EQ(count, 64);
    EXPECT_EQ(got[63].entnum, 63);
}

}  // namespace
