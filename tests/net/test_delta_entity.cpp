// Entity state delta coding: the field table, the exact bits of the
// quantising types, random round trips, diagnostics and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "net/delta.h"
#include "net/delta_layout.h"
#include "net/netchan.h"
#include "support/test_support.h"

namespace {

using tw::DropsWith;
using tw::Layout;
using tw::Msg;
using tw::AsFloat;
using tw::Bits;
using tw::SameBits;

// Writes one entityState as a delta against another, compares the stream with a Layout built by
// hand, then reads it back and compares the states. Row, Field, Raw and SetRaw reach members
// through the field table, so a test can walk all rows without naming them. WriteAndRead and
// OneFieldHeader serve the one-field tables; RandomValue, ExpectReceived and ExpectDerived serve
// the random round trip. Tests that code messages call tw::InitCoreServices first, and the entity
// number is taken off the stream before the delta that follows it.
int Row(const char *name) {
    int count;
    const netField_t *f = MSG_EntityFields(&count);
    for (int i = 0; i < count; i++)
        if (!strcmp(f[i].name, name)) return i;
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// A null count is accepted when only the table is wanted. The row is not checked here.
const netField_t &Field(int row) { return MSG_EntityFields(nullptr)[row]; }

// Gives the member as 32 bits, whether it is an int or a float; a one-byte member is widened with
// zeros. Comparing such values compares bits, so 0.0 and -0.0 differ.
uint32_t Raw(const entityState &s, int row) {
    const netField_t &f = Field(row);
    const byte *p = (const byte *)&s + f.offset;
    if (f.size == 1) return *p;
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A one-byte member keeps only the low 8 bits of v.
void SetRaw(entityState *s, int row, uint32_t v) {
    const netField_t &f = Field(row);
    byte *p = (byte *)s + f.offset;
    if (f.size == 1) *p = (byte)v;
    else memcpy(p, &v, 4);
}

entityState Null(int number) {
    entityState s;
    MSG_GetNullEntityState(&s);
    s.number = number;
    return s;
}

// What a one-field change from the null state must put on the wire: the
// number, "not removed", "changed", lc, the unchanged rows, then the field.
Layout OneFieldHeader(int number, int row) {
    Layout l;
    // The lc value is the last changed row plus one: for row 112 it is 113, followed by 112 zero
    // bits and the row's own 1 bit. For row 0 the header is 21 bits long.
    l(number, 10)(0, 1)(1, 1)(row + 1, 8).Zeros(row)(1, 1);
    return l;
}

// The two states must differ, or force must be set: otherwise the writer sends nothing and there
// is no entity to read back.
entityState WriteAndRead(const entityState &from, const entityState &to, Msg &m, qboolean force = qfalse) {
    MSG_WriteDeltaEntity(&m.m, &from, &to, force);
    EXPECT_FALSE(m.m.overflowed);
    // Kept before rewinding, because the reader moves the same bit position.
    int written = m.m.bit;
    m.Rewind();
    entityState got;
    // A fill that is not zero exposes any member the reader leaves unset.
    memset(&got, 0xCC, sizeof(got));
    int number = MSG_ReadEntityNum(&m.m);
    MSG_ReadDeltaEntity(&m.m, &from, &got, number);
    EXPECT_EQ(m.m.bit, written) << "the reader takes what the writer wrote";
    return got;
}

TEST(DeltaEntity, NullStateHoldsItsDefaults) {
    entityState s;
    // Starting from garbage shows that the call sets every byte itself and does not count on a
    // cleared record.
    memset(&s, 0x5A, sizeof(s));
    MSG_GetNullEntityState(&s);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_EQ(s.alpha, 1.0f);
    EXPECT_EQ(s.parent, 1023);
    EXPECT_EQ(s.tag_num, -1);
    EXPECT_EQ(s.constantLight, 0xFFFFFF);
    EXPECT_EQ(s.renderfx, 16);
    for (int t : s.bone_tag) EXPECT_EQ(t, -1);
    entityState zero;
    // Clearing the whole record first lets the byte comparison also catch members not named here.
    memset(&zero, 0, sizeof(zero));
    zero.scale = zero.alpha = 1.0f;
    zero.parent = 1023;
    zero.tag_num = -1;
    zero.constantLight = 0xFFFFFF;
    zero.renderfx = 16;
    for (int &t : zero.bone_tag) t = -1;
    EXPECT_EQ(memcmp(&s, &zero, sizeof(s)), 0) << "everything else is zero";
}

// Every networked byte of the record is covered by exactly one row; the
// members the reader derives, and the number, by none.
TEST(DeltaEntity, TableCoversEverySentMemberOnce) {
    int count;
    const netField_t *f = MSG_EntityFields(&count);
    // Later lines index rows up to 145, so a shorter table must stop the test here.
    ASSERT_EQ(count, 146);
    // One counter per byte of the record: a gap leaves 0, and two rows over the same member leave
    // 2.
    std::vector<int> cover(sizeof(entityState), 0);
    for (int i = 0; i < count; i++) {
        // Must stop the test, since the counting below would otherwise write outside the vector.
        ASSERT_LE(f[i].offset + f[i].size, sizeof(entityState)) << f[i].name;
        EXPECT_TRUE(f[i].type <= 6 || f[i].type == 8) << f[i].name;
        // strncmp gives 0 for the surfaces rows, which are one byte wide; the others are four.
        EXPECT_EQ(f[i].size, strncmp(f[i].name, "surfaces[", 9) ? 4 : 1) << f[i].name;
        for (int b = 0; b < f[i].size; b++) cover[f[i].offset + b]++;
    }
    auto span = [](size_t off, size_t len) { return std::make_pair(off, off + len); };
    // The number travels ahead of the rows, and the other four are computed on reading. The 80
    // bytes of bone_quat are five quaternions of 16.
    std::vector<std::pair<size_t, size_t>> unsent = {
        span(offsetof(entityState, number), 4), span(offsetof(entityState, origin), 12),
        span(offsetof(entityState, angles), 12), span(offsetof(entityState, bone_quat), 80),
        span(offsetof(entityState, quat), 16)};
    for (size_t b = 0; b < sizeof(entityState); b++) {
        bool derived = false;
        for (auto &[lo, hi] : unsent) derived |= b >= lo && b < hi;
        EXPECT_EQ(cover[b], derived ? 0 : 1) << "byte " << b;
    }
    // Spot checks of the wire order.
    EXPECT_STREQ(f[0].name, "netorigin[0]");
    // A row's position is part of the format: moving one changes lc and the count of zero bits for
    // both ends.
    EXPECT_STREQ(f[54].name, "pos.trTime");
    EXPECT_STREQ(f[112].name, "clientNum");
    EXPECT_STREQ(f[145].name, "surfaces[31]");
    EXPECT_EQ(f[5].bits, -13);
    EXPECT_EQ(f[24].bits, 32);
}

TEST(DeltaEntity, EntityNumberIsTenBitsModulo1024) {
    tw::InitCoreServices();
    // Only the low ten bits travel: 70000 less 68 times 1024 is 368, and -1 is ten 1 bits, 1023.
    struct {
        int number, read;
    } cases[] = {{0, 0}, {1023, 1023}, {1025, 1}, {-1, 1023}, {70000, 368}};
    for (auto &c : cases) {
        Msg m;
        MSG_WriteEntityNum(&m.m, c.number);
        EXPECT_TRUE(SameBits(m.m, Layout()(c.read, 10))) << c.number;
        m.Rewind();
        EXPECT_EQ(MSG_ReadEntityNum(&m.m), c.read) << c.number;
    }
}

TEST(DeltaEntity, UnchangedRemovedAndForcedLayouts) {
    tw::InitCoreServices();
    entityState a = Null(37);
    a.eType = 3;
    {
        Msg m;  // identical, not forced: nothing at all
        MSG_WriteDeltaEntity(&m.m, &a, &a, qfalse);
        EXPECT_EQ(m.m.bit, 0);
        EXPECT_EQ(m.m.cursize, 0u);
    }
    {
        Msg m;  // identical, forced: number, not removed, no change
        MSG_WriteDeltaEntity(&m.m, &a, &a, qtrue);
        EXPECT_TRUE(SameBits(m.m, Layout()(37, 10)(0, 1)(0, 1)));
    }
    {
        Msg m;  // removal: the old number and a 1 bit
        MSG_WriteDeltaEntity(&m.m, &a, nullptr, qtrue);
        EXPECT_TRUE(SameBits(m.m, Layout()(37, 10)(1, 1)));
        m.Rewind();
        // Left uninitialised, so the comparison below also proves that a removal fills the whole
        // record.
        entityState got;
        int n = MSG_ReadEntityNum(&m.m);
        MSG_ReadDeltaEntity(&m.m, &a, &got, n);
        entityState removed;
        memset(&removed, 0, sizeof(removed));
        // A removed entity is recognised by this number alone; the rest of the record is zero.
        removed.number = ENTITYNUM_NONE;
        EXPECT_EQ(memcmp(&got, &removed, sizeof(got)), 0);
    }
    {
        Msg m;  // neither state: nothing
        MSG_WriteDeltaEntity(&m.m, nullptr, nullptr, qtrue);
        EXPECT_EQ(m.m.bit, 0);
    }
    {
        Msg m;  // a change in row 0 only: lc 1
        entityState b = a;
        b.netorigin[0] = 2.0f;
        MSG_WriteDeltaEntity(&m.m, &a, &b, qfalse);
        // As a coordinate, 2.0 is 32 sixteenths in 19 bits. Row 0 has no unchanged rows before it,
        // so its 1 bit follows lc at once.
        EXPECT_TRUE(SameBits(m.m, Layout()(37, 10)(0, 1)(1, 1)(1, 8)(1, 1)(32, 19)));
    }
}

// The unchanged form copies the base whole: nothing is derived again.
TEST(DeltaEntity, UnchangedEntityIsTheBaseWithTheNewNumber) {
    tw::InitCoreServices();
    entityState a = Null(5);
    a.netangles[1] = 90.0f;
    a.quat[0] = 7.0f;  // not what the angles give: must survive as is
    Msg m;
    MSG_WriteDeltaEntity(&m.m, &a, &a, qtrue);
    m.Rewind();
    // The 5 read here is dropped and 9 is passed below, which shows that the result takes its
    // number from the argument, not from the base or the stream.
    MSG_ReadEntityNum(&m.m);
    entityState got;
    MSG_ReadDeltaEntity(&m.m, &a, &got, 9);
    entityState want = a;
    want.number = 9;
    EXPECT_EQ(memcmp(&got, &want, sizeof(got)), 0);
}

// One member set to value on top of the null state, with the bits it must produce and the number
// the receiver must end up with.
struct FloatCase {
    const char *field;
    float value;
    Layout tail;  // the bits after the row's "changed" bit
    float read;
};

TEST(DeltaEntity, QuantisedFieldsTable) {
    tw::InitCoreServices();
    float f4096 = 4096.0f, fm4097 = -4097.0f, fhalf = 0.5f;
    // In the 13-bit form 4096 is added, so 4095 is sent as 8191 and -4096 as 0, and 4096 no longer
    // fits. -0.0 differs in bits from the base's 0.0, so its row counts as changed although the
    // value is only a zero bit. Coordinates and velocities drop the rest: 100.03 is 1600.48
    // sixteenths, sent as 1600, and 3.3 is 26.4 eighths, sent as 26. An angle of -90 is -1024
    // steps of 4096 to the turn, which wraps to 3072 and reads as 270.
    const FloatCase cases[] = {
        // plain floats: zero bit, then 13 bits for small integers or the whole float
        {"loopSoundVolume", 4095.0f, Layout()(1, 1)(0, 1)(8191, 13), 4095.0f},
        {"loopSoundVolume", -4096.0f, Layout()(1, 1)(0, 1)(0, 13), -4096.0f},
        {"loopSoundVolume", 4096.0f, Layout()(1, 1)(1, 1).Float(f4096), 4096.0f},
        {"loopSoundVolume", -4097.0f, Layout()(1, 1)(1, 1).Float(fm4097), -4097.0f},
        {"shader_time", 0.5f, Layout()(1, 1)(1, 1).Float(fhalf), 0.5f},
        {"eyeVector[2]", -0.0f, Layout()(0, 1), 0.0f},
        // animation times in 1/100 s, 15 bits
        {"frameInfo[0].time", 400.0f, Layout()(32767, 15), 327.67f},
        {"frameInfo[15].time", 1.25f, Layout()(125, 15), 1.25f},
        {"frameInfo[1].time", -3.0f, Layout()(0, 15), 0.0f},
        // weights and alpha in 1/255, 8 bits, rounded
        {"frameInfo[0].weight", 1.2f, Layout()(255, 8), 1.0f},
        {"actionWeight", -0.2f, Layout()(0, 8), 0.0f},
        {"alpha", 0.5f, Layout()(128, 8), 128.0f / 255.0f},
        // scale in 1/100, 10 bits
        {"scale", 20.0f, Layout()(1023, 10), 10.23f},
        {"scale", -1.0f, Layout()(0, 10), 0.0f},
        // coordinates: sign in bit 18, magnitude in 1/16
        {"netorigin[0]", -100.03f, Layout()(1600 | 0x40000, 19), -100.0f},
        {"origin2[2]", 16383.9375f, Layout()(0x3FFFF, 19), 16383.9375f},
        // velocities: sign in bit 16, magnitude in 1/8
        {"pos.trDelta[1]", -3.3f, Layout()(26 + 0x10000, 17), -3.25f},
        {"pos.trDelta[2]", 100.0f, Layout()(800, 17), 100.0f},
        // angles: 12 unsigned bits wrap; -13 is a sign bit and 12 bits
        {"bone_angles[0][0]", -90.0f, Layout()(1, 1)(1024, 12), -90.0f},
        {"bone_angles[4][2]", 45.0f, Layout()(0, 1)(512, 12), 45.0f},
        {"netangles[1]", 360.0f, Layout()(0, 12), 0.0f},
        {"netangles[0]", -90.0f, Layout()(3072, 12), 270.0f},
    };
    for (const FloatCase &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + std::to_string(c.value));
        int row = Row(c.field);
        entityState from = Null(12), to = from;
        // The float's bits go in unchanged, so the writer meets the exact value of the case.
        SetRaw(&to, row, Bits(c.value));
        Msg m;
        entityState got = WriteAndRead(from, to, m);
        Layout want = OneFieldHeader(12, row);
        // The expected stream is the common header with the case's own bits appended; a stray bit
        // anywhere changes the length or the content.
        want.parts.insert(want.parts.end(), c.tail.parts.begin(), c.tail.parts.end());
        EXPECT_TRUE(SameBits(m.m, want));
        EXPECT_EQ(AsFloat(Raw(got, row)), c.read);
        EXPECT_EQ(got.number, 12);
    }
}

// Like FloatCase, but value and result are integers and are compared after conversion from the raw
// 32 bits.
struct IntCase {
    const char *field;
    int value;
    Layout tail;
    int read;
};

TEST(DeltaEntity, PlainIntegerFieldsTable) {
    tw::InitCoreServices();
    // The low byte of -3 is 253 and must come back negative, while 200 in a surfaces row stays
    // 200: the sign of the row's bit count decides. The null state's constantLight is 0xFFFFFF, so
    // zero is a real change there.
    const IntCase cases[] = {
        {"eType", 5, Layout()(1, 1)(5, 8), 5},
        {"constantLight", 0, Layout()(0, 1), 0},  // changed to zero: the zero bit alone
        {"bone_tag[2]", -3, Layout()(1, 1)(-3 & 0xFF, 8), -3},
        {"surfaces[2]", 200, Layout()(1, 1)(200, 8), 200},
        {"attach_use_angles", 1, Layout()(1, 1)(1, 1), 1},
        {"groundEntityNum", 1023, Layout()(1, 1)(1023, 10), 1023},
        {"pos.trTime", -123456, Layout()(1, 1)(-123456, 32), -123456},
        {"frameInfo[3].index", 4095, Layout()(1, 1)(4095, 12), 4095},
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE(c.field);
        int row = Row(c.field);
        entityState from = Null(1), to = from;
        SetRaw(&to, row, (uint32_t)c.value);
        Msg m;
        entityState got = WriteAndRead(from, to, m);
        Layout want = OneFieldHeader(1, row);
        want.parts.insert(want.parts.end(), c.tail.parts.begin(), c.tail.parts.end());
        EXPECT_TRUE(SameBits(m.m, want));
        EXPECT_EQ((int)Raw(got, row), c.read);
    }
}

// clientNum alone: lc stops after its row, and the neighbouring byte-wide
// surfaces[31] (a later row) keeps the base's value.
TEST(DeltaEntity, ClientNumChangeLeavesNeighboursAlone) {
    tw::InitCoreServices();
    entityState from = Null(2);
    // Values other than zero, so a reader that cleared the rows after lc would be caught.
    from.surfaces[31] = 9;
    from.surfaces[30] = 4;
    entityState to = from;
    to.clientNum = 3;
    Msg m;
    entityState got = WriteAndRead(from, to, m);
    EXPECT_TRUE(SameBits(m.m, OneFieldHeader(2, 112)(1, 1)(3, 8)));
    EXPECT_EQ(got.clientNum, 3);
    EXPECT_EQ(got.surfaces[31], 9);
    EXPECT_EQ(got.surfaces[30], 4);
}

// A value on the field's grid, roughly within its range.
uint32_t RandomValue(const netField_t &f, std::mt19937 &rng) {
    // Draws evenly between two bounds. Each call advances the shared generator, so adding or
    // reordering draws changes every later value of a seeded run.
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    switch (f.type) {
    case FIELD_PLAIN:
        if (f.bits > 0) {
            uint32_t v = rng();
            // A 32-bit row takes the draw whole, since a shift by 32 would be undefined.
            return f.bits == 32 ? v : v & ((1u << f.bits) - 1);
        }
        if (f.bits < 0) {
            int n = -f.bits;
            // The two's complement range of the field: for 8 bits, -128 to 127.
            int lo = -(1 << (n - 1)), hi = (1 << (n - 1)) - 1;
            return (uint32_t)std::uniform_int_distribution<int>(lo, hi)(rng);
        }
        // With a bit count of 0 the row holds a float. The cases reach each form it can travel in:
        // the lone zero bit, the 13-bit integer, and whole floats that are too large, fractional
        // or arbitrary.
        switch (rng() % 5) {
        case 0: return 0;
        case 1: return Bits((float)std::uniform_int_distribution<int>(-4096, 4095)(rng));
        case 2: return Bits((float)std::uniform_int_distribution<int>(-100000, 100000)(rng));
        case 3: return Bits(uni(-1e6f, 1e6f));
        default: return rng();  // any bits: sent whole
        }
    // Rows with a sign bit stay within one turn, so that the sign can be checked; the unsigned
    // ones span two turns each way to make them wrap.
    case FIELD_ANGLE: return Bits(f.bits < 0 ? uni(-359.9f, 359.9f) : uni(-720.0f, 720.0f));
    // The range runs over both ends of what the field holds, 0 to 327.67, so clamping is exercised
    // too. The weight, alpha and scale draws do the same.
    case FIELD_ANIMTIME: return Bits(uni(-1.0f, 340.0f));
    case FIELD_WEIGHT:
    case FIELD_ALPHA: return Bits(uni(-0.2f, 1.2f));
    case FIELD_SCALE: return Bits(uni(-1.0f, 11.0f));
    // Kept under the largest magnitude, 16383.9375, so the result can be held to one step without
    // clamping; velocities likewise stay under 8191.875.
    case FIELD_COORD: return Bits(uni(-16383.0f, 16383.0f));
    case FIELD_VELOCITY: return Bits(uni(-8191.0f, 8191.0f));
    }
    return 0;
}

// What the receiver may hold for a sent value: exact for plain fields,
// within one quantisation step (after clamping) for the others.
void ExpectReceived(const netField_t &f, uint32_t sent, uint32_t got) {
    SCOPED_TRACE(f.name);
    float s = AsFloat(sent), r = AsFloat(got);
    auto clampf = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
    switch (f.type) {
    case FIELD_PLAIN:
        if (f.bits == 0 && s == 0.0f) EXPECT_EQ(got, 0u);  // -0.0 travels as the zero bit
        else EXPECT_EQ(got, sent);
        break;
    case FIELD_ANGLE: {
        // One of the bits is the sign when the count is negative, so -13 leaves 12 for the angle
        // and a step of about 0.088 degrees.
        int n = f.bits < 0 ? -f.bits - 1 : f.bits;
        float step = 360.0f / (float)(1 << n);
        // Angles are compared around the circle: -90 read as 270 differs by 360, which folds to 0.
        float d = std::fmod(r - s, 360.0f);
        if (d > 180.0f) d -= 360.0f;
        if (d < -180.0f) d += 360.0f;
        EXPECT_LT(std::fabs(d), step + 1e-3f) << s << " read as " << r;
        // A sign bit must bring the sign back. Zero is exempt, because a tiny negative angle may
        // be quantised to nothing.
        if (f.bits < 0) {
            EXPECT_EQ(std::signbit(r) && r != 0.0f, s < 0.0f && r != 0.0f);
        }
        break;
    }
    case FIELD_ANIMTIME: EXPECT_NEAR(r, clampf(s, 0.0f, 327.67f), 0.01f + 1e-4f); break;
    case FIELD_WEIGHT:
    // These are rounded to the nearest 1/255, so half a step is the bound; the other types may
    // lose up to a whole step.
    case FIELD_ALPHA: EXPECT_NEAR(r, clampf(s, 0.0f, 1.0f), 0.5f / 255 + 1e-5f); break;
    case FIELD_SCALE: EXPECT_NEAR(r, clampf(s, 0.0f, 10.23f), 0.01f + 1e-4f); break;
    case FIELD_COORD: EXPECT_LT(std::fabs(r - s), 1.0f / 16); break;
    case FIELD_VELOCITY: EXPECT_LT(std::fabs(r - s), 1.0f / 8); break;
    default: ADD_FAILURE() << "type " << (int)f.type;
    }
}

// Takes the received state and its base, and recomputes what the reader should have derived. It
// applies only to an entity read with changes, since the unchanged form copies these members from
// the base.
void ExpectDerived(const entityState &got, const entityState &base) {
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(got.origin[k], got.netorigin[k]);
        EXPECT_EQ(got.angles[k], got.netangles[k]);
    }
    quat_t q;
    EulerToQuat(got.angles, q);
    // Exact comparison is fair, because both sides run the same function on the same angles.
    EXPECT_EQ(memcmp(q, got.quat, sizeof(q)), 0);
    for (int i = 0; i < NUM_BONE_CONTROLLERS; i++) {
        if (got.bone_tag[i] >= 0) EulerToQuat(got.bone_angles[i], q);
        else memcpy(q, base.bone_quat[i], sizeof(q));  // untouched without a tag
        EXPECT_EQ(memcmp(q, got.bone_quat[i], sizeof(q)), 0) << "bone " << i;
    }
}

// Random bases and random changes of every row, each field type sampled
// over its range: unchanged rows arrive exactly, changed ones as coded.
TEST(DeltaEntity, RandomStatesRoundTrip) {
    tw::InitCoreServices();
    // The fixed seed makes a failing iteration come back on every run.
    std::mt19937 rng(1234);
    int count;
    const netField_t *fields = MSG_EntityFields(&count);
    // Indexed by field type, whose largest value is 8.
    int changedOfType[9] = {};
    for (int iter = 0; iter < 300; iter++) {
        entityState base = Null((int)(rng() % 1024));
        for (int i = 0; i < count; i++)
            if (rng() % 2) SetRaw(&base, i, RandomValue(fields[i], rng));
        // Numbers the angles would not give, so a quaternion kept from the base can be told from a
        // recomputed one.
        for (auto &q : base.bone_quat) q[0] = (float)(rng() % 100);
        entityState to = base;
        to.number = (int)(rng() % 1024);
        // Drawn anew for each round, from 1 to 100 percent, so the rounds range from nearly
        // untouched states to complete rewrites.
        int chance = 1 + (int)(rng() % 100);
        for (int i = 0; i < count; i++)
            if ((int)(rng() % 100) < chance) SetRaw(&to, i, RandomValue(fields[i], rng));

        Msg m;
        // Forced, because a round may change nothing, and an unforced write would then leave the
        // reader without an entity.
        entityState got = WriteAndRead(base, to, m, qtrue);
        ASSERT_EQ(got.number, to.number);
        bool anyChange = false;
        // Differences are judged on raw bits, not on float values, so a change from 0.0 to -0.0
        // counts and equal NaN patterns do not.
        for (int i = 0; i < count; i++) anyChange |= Raw(to, i) != Raw(base, i);
        if (!anyChange) {  // the unchanged form: the base whole, nothing derived
            entityState want = base;
            want.number = to.number;
            EXPECT_EQ(memcmp(&got, &want, sizeof(got)), 0);
            continue;
        }
        for (int i = 0; i < count; i++) {
            if (Raw(to, i) == Raw(base, i)) {
                EXPECT_EQ(Raw(got, i), Raw(base, i)) << fields[i].name;
            } else {
                ExpectReceived(fields[i], Raw(to, i), Raw(got, i));
                changedOfType[fields[i].type]++;
            }
        }
        ExpectDerived(got, base);
        // One bad round already reports its rows; further rounds would only bury them.
        if (HasFailure()) break;
    }
    // Guards the test itself: a type that was hardly drawn would otherwise pass without being
    // tried.
    for (int t : {0, 1, 2, 3, 4, 5, 6, 8}) EXPECT_GT(changedOfType[t], 100) << "type " << t;
}

// Values no quantiser can hold (huge, infinite, NaN) still code to a value
// inside the field's range: the conversions saturate instead of
// overflowing.
TEST(DeltaEntity, ExtremeValuesQuantiseInsideTheirRange) {
    tw::InitCoreServices();
    int count;
    const netField_t *fields = MSG_EntityFields(&count);
    // Even before any scaling, 3e9 is above the largest int, 2147483647, so a plain conversion of
    // it would be undefined.
    const float extremes[] = {1e30f, -1e30f, INFINITY, -INFINITY, NAN, 3e9f, -3e9f};
    for (float x : extremes) {
        entityState from = Null(1), to = from;
        // All the quantised rows take the extreme in one message, so a value that used the wrong
        // number of bits would also upset the rows after it.
        for (int i = 0; i < count; i++)
            if (fields[i].type != FIELD_PLAIN) SetRaw(&to, i, Bits(x));
        Msg m;
        entityState got = WriteAndRead(from, to, m);
        for (int i = 0; i < count; i++) {
            const netField_t &f = fields[i];
            if (f.type == FIELD_PLAIN) continue;
            float r = AsFloat(Raw(got, i));
            SCOPED_TRACE(std::string(f.name) + " from " + std::to_string(x));
            ASSERT_TRUE(std::isfinite(r));
            // The largest magnitude a field can decode to, or a round number just above it:
            // 0x3FFFF sixteenths are 16383.9375, under 16384.
            float limit = f.type == FIELD_COORD      ? 16384.0f
                          : f.type == FIELD_VELOCITY ? 8192.0f
                          : f.type == FIELD_ANGLE    ? 360.0f
                          : f.type == FIELD_ANIMTIME ? 327.67f
                          : f.type == FIELD_SCALE    ? 10.23f
                                                     : 1.0f;
            EXPECT_LE(std::fabs(r), limit);
            // These types have no sign bit, so negative input has to end at zero.
            if (f.type == FIELD_ANIMTIME || f.type == FIELD_SCALE || f.type == FIELD_WEIGHT || f.type == FIELD_ALPHA) {
                EXPECT_GE(r, 0.0f);
            }
        }
    }
}

// A stream of entities in one message, as a snapshot carries them, read
// back in order up to the end marker.
TEST(DeltaEntity, SnapshotOfManyEntitiesReadsBackInOrder) {
    tw::InitCoreServices();
    std::mt19937 rng(99);
    std::vector<entityState> base(64), next(64);
    for (int i = 0; i < 64; i++) {
        base[i] = Null(i * 16);
        base[i].netorigin[0] = (float)(rng() % 1000);
        next[i] = base[i];
        // Sixteenths lie on the coordinate grid, so the value reads back exactly and can be
        // compared with EXPECT_EQ.
        if (i % 3 == 0) next[i].netorigin[1] = (float)(rng() % 1000) / 16.0f;
        if (i % 5 == 0) next[i].frameInfo[2].index = (int)(rng() % 4096);
    }
    Msg m;
    for (int i = 0; i < 64; i++) {
        // A null new state means removal, which is sent without force, whether or not the entity
        // also changed.
        if (i % 7 == 6) MSG_WriteDeltaEntity(&m.m, &base[i], nullptr, qfalse);
        else MSG_WriteDeltaEntity(&m.m, &base[i], &next[i], qfalse);
    }
    // The marker stands where the next entity number would, so no entity may bear it; the numbers
    // here end at 1008.
    MSG_WriteBits(&m.m, ENTITYNUM_NONE, GENTITYNUM_BITS);
    ASSERT_FALSE(m.m.overflowed);
    int written = m.m.bit;
    m.Rewind();
    for (int i = 0; i < 64; i++) {
        bool removed = i % 7 == 6;
        bool changed = i % 3 == 0 || i % 5 == 0;
        if (!removed && !changed) continue;  // unchanged entities are not sent
        int n = MSG_ReadEntityNum(&m.m);
        // Once a number is off, the stream and the loop no longer speak of the same entity, so the
        // test stops.
        ASSERT_EQ(n, i * 16);
        entityState got;
        MSG_ReadDeltaEntity(&m.m, &base[i], &got, n);
        if (removed) {
            EXPECT_EQ(got.number, ENTITYNUM_NONE);
            continue;
        }
        EXPECT_EQ(got.netorigin[0], next[i].netorigin[0]);
        EXPECT_EQ(got.netorigin[1], next[i].netorigin[1]);
        EXPECT_EQ(got.frameInfo[2].index, next[i].frameInfo[2].index);
    }
    EXPECT_EQ(MSG_ReadEntityNum(&m.m), ENTITYNUM_NONE);
    EXPECT_EQ(m.m.bit, written);
}

// A null base is the null state, on both ends.
TEST(DeltaEntity, AbsentBaseIsTheNullState) {
    tw::InitCoreServices();
    entityState to = Null(3);
    to.modelindex = 77;
    Msg a, b;
    // Its number differs from that of the entity written, which shows that the base's number does
    // not affect the stream.
    entityState nullState = Null(0);
    MSG_WriteDeltaEntity(&a.m, nullptr, &to, qfalse);
    MSG_WriteDeltaEntity(&b.m, &nullState, &to, qfalse);
    ASSERT_EQ(a.m.bit, b.m.bit);
    EXPECT_EQ(memcmp(a.m.data, b.m.data, a.m.cursize), 0);
    a.Rewind();
    entityState got;
    // Arguments are evaluated before the call, so the number leaves the stream ahead of the delta.
    MSG_ReadDeltaEntity(&a.m, nullptr, &got, MSG_ReadEntityNum(&a.m));
    EXPECT_EQ(got.modelindex, 77);
    EXPECT_EQ(got.scale, 1.0f);
    EXPECT_EQ(got.tag_num, -1);
}

TEST(DeltaEntity, ReadingIntoTheBaseItself) {
    tw::InitCoreServices();
    entityState from = Null(4), to = from;
    to.eType = 2;
    to.netorigin[2] = -8.0f;
    Msg m;
    MSG_WriteDeltaEntity(&m.m, &from, &to, qfalse);
    m.Rewind();
    // Base and result are the same object, so the reader must not clear the result before it has
    // taken what it needs from the base.
    MSG_ReadDeltaEntity(&m.m, &from, &from, MSG_ReadEntityNum(&m.m));
    EXPECT_EQ(from.eType, 2);
    EXPECT_EQ(from.netorigin[2], -8.0f);
    EXPECT_EQ(from.origin[2], -8.0f);
}

// Kept apart so that the death test can run it in its own process, services included. 1024 is the
// first number that ten bits cannot hold.
void WriteEntity1024() {
    tw::InitCoreServices();
    entityState from = Null(1), to = Null(1024);
    Msg m;
    MSG_WriteDeltaEntity(&m.m, &from, &to, qtrue);
}

TEST(DeltaEntityDeathTest, WritingANumberAbove1023IsFatal) {
    // A bad number on the writing side ends the process with code 1, whereas one met while reading
    // is a drop error that can be caught.
    EXPECT_EXIT(WriteEntity1024(), ::testing::ExitedWithCode(1), "MSG_WriteDeltaEntity: Bad entity number: 1024");
}

TEST(DeltaEntity, HostileNumbersAndCountsAreDropErrors) {
    tw::InitCoreServices();
    entityState base = Null(0), got;
    for (int number : {1024, 5000, -1}) {
        Msg m;
        // Two zero bits say not removed and not changed: a valid delta, so only the number can be
        // refused.
        MSG_WriteBits(&m.m, 0, 2);
        m.Rewind();
        EXPECT_TRUE(DropsWith([&] { MSG_ReadDeltaEntity(&m.m, &base, &got, number); },
                              "Bad delta entity number: " + std::to_string(number)));
    }
    // A count equal to the table's 146 rows is the last one allowed, and 0 is allowed too: an
    // entity marked changed that lists no rows.
    struct {
        int lc;
        bool ok;
    } counts[] = {{0, true}, {146, true}, {147, false}, {200, false}, {255, false}};
    for (auto &c : counts) {
        SCOPED_TRACE(c.lc);
        Msg m;
        MSG_WriteBits(&m.m, 0, 1);
        MSG_WriteBits(&m.m, 1, 1);
        MSG_WriteBits(&m.m, c.lc, 8);
        // More unchanged-row bits than the table has rows, so no case fails for lack of data.
        for (int i = 0; i < 160; i++) MSG_WriteBits(&m.m, 0, 1);
        m.Rewind();
        if (c.ok) {
            MSG_ReadDeltaEntity(&m.m, &base, &got, 8);
            EXPECT_EQ(got.number, 8);
        } else {
            EXPECT_TRUE(DropsWith([&] { MSG_ReadDeltaEntity(&m.m, &base, &got, 8); },
                                  "MSG_ReadDeltaEntity: number of changed fields (" + std::to_string(c.lc) +
                                      ") is higher than total field count (146)"));
        }
    }
}

// Random bytes read as a run of entities, out of buffers of exactly their
// size: every read ends, in a state or in a drop error.
TEST(DeltaEntity, GarbageAndTruncatedMessagesEndCleanly) {
    tw::InitCoreServices();
    std::mt19937 rng(7);
    entityState base = Null(0);
    // A tagged bone makes the reader work out a bone quaternion from garbage angles too.
    base.bone_tag[1] = 3;
    // A real delta cut at every length, then plain noise.
    entityState to = base;
    for (int i = 0; i < 146; i++) SetRaw(&to, i, RandomValue(Field(i), rng));
    to.number = 600;
    Msg full;
    MSG_WriteDeltaEntity(&full.m, &base, &to, qtrue);
    std::vector<std::vector<byte>> inputs;
    // The cuts run from the empty message to the complete one, so the data ends in the middle of
    // many different fields.
    for (size_t len = 0; len <= full.m.cursize; len++) inputs.emplace_back(full.bytes.begin(), full.bytes.begin() + len);
    for (int i = 0; i < 300; i++) {
        std::vector<byte> noise(rng() % 80);
        for (byte &b : noise) b = (byte)rng();
        inputs.push_back(noise);
    }
    int errors = 0, states = 0;
    tw::PrintCapture quiet;
    for (auto &input : inputs) {
        std::vector<byte> buf(input);
        // Two bytes of room past the stated size, as in Msg, which maxsize does not count.
        buf.resize(input.size() + 2);
        msg_t m;
        MSG_Init(&m, buf.data(), input.size());
        // MSG_Init leaves the message empty, so the length is set by hand as if the bytes had been
        // received.
        m.cursize = input.size();
        MSG_BeginReading(&m);
        // Ends when the data is used up or after 16 entities, so an input cannot keep the loop
        // going.
        for (int k = 0; k < 16 && (size_t)m.readcount <= m.cursize; k++) {
            int n = MSG_ReadEntityNum(&m);
            ASSERT_GE(n, 0);
            ASSERT_LT(n, 1024);
            entityState got;
            try {
                MSG_ReadDeltaEntity(&m, &base, &got, n);
            } catch (const EngineError &) {
                // Many drops are expected in a row, and the state left by one must not weigh on
                // the next.
                Com_ResetErrorState();
                errors++;
                break;
            }
            states++;
            ASSERT_TRUE(got.number == n || got.number == ENTITYNUM_NONE);
        }
    }
    // Both outcomes must occur, or the inputs would not have reached both paths.
    EXPECT_GT(errors, 0);
    EXPECT_GT(states, 0);
}

TEST(DeltaEntity, ShownetTracesDecodedEntities) {
    tw::InitCoreServices();
    // The variable has to exist before the loop sets it.
    Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    entityState from = Null(7), to = from;
    to.eType = 5;                   // plain integer: printed
    to.loopSoundVolume = 0.5f;      // plain float: printed
    to.netorigin[0] = 10.0f;        // coordinate: not a plain field
    // Tracing starts at 2 and also takes -1; 0, 1 and -2 stay silent.
    struct {
        const char *value;
        bool prints;
    } levels[] = {{"0", false}, {"1", false}, {"-2", false}, {"2", true}, {"3", true}, {"-1", true}};
    for (auto &l : levels) {
        SCOPED_TRACE(l.value);
        Cvar_Set("cl_shownet", l.value);
        Msg m;
        MSG_WriteDeltaEntity(&m.m, &from, &to, qfalse);
        // A removal of the same entity follows the change, so one pass checks both kinds of line.
        MSG_WriteDeltaEntity(&m.m, &from, nullptr, qfalse);
        m.Rewind();
        std::string out;
        {
            tw::PrintCapture cap;
            entityState got;
            MSG_ReadDeltaEntity(&m.m, &from, &got, MSG_ReadEntityNum(&m.m));
            MSG_ReadDeltaEntity(&m.m, &from, &got, MSG_ReadEntityNum(&m.m));
            // The text is copied out while the capture still lives.
            out = cap.text();
        }
        if (!l.prints) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(out.find("  "), 0u) << out;  // "%3i" of a small read position
        // The fields appear in table order, not in the order they were set above.
        EXPECT_NE(out.find(": #7   eType:5 loopSoundVolume:0.500000  ("), std::string::npos) << out;
        EXPECT_EQ(out.find("netorigin"), std::string::npos) << out;
        EXPECT_NE(out.find(" bits)\n"), std::string::npos) << out;
        EXPECT_NE(out.find(": #7   remove\n"), std::string::npos) << out;
    }
}

// The "changeVectors" report, parsed; every line must be "%d used %d".
std::map<int, int> ChangeCounts() {
    tw::PrintCapture cap;
    Cmd_ExecuteString("changeVectors");
    std::map<int, int> counts;
    std::istringstream in(cap.text());
    std::string line;
    while (std::getline(in, line)) {
        int row, n;
        char tail;
        // The third conversion catches trailing text: a clean line fills two values and stops, so
        // any other result is a malformed line.
        EXPECT_EQ(sscanf(line.c_str(), "%d used %d%c", &row, &n, &tail), 2) << line;
        // Rows that were never decoded must be left out of the report, not listed with 0.
        EXPECT_GT(n, 0) << line;
        counts[row] = n;
    }
    return counts;
}

TEST(DeltaEntity, ChangeVectorsCountDecodedRows) {
    tw::InitCoreServices();
    // ChangeCounts runs the report by name, so the command must be registered before the first
    // call.
    Cmd_AddCommand("changeVectors", MSG_ReportChangeVectors_f);
    entityState from = Null(1), to = from;
    to.netorigin[0] = 1.0f;
    to.eType = 4;
    entityState last = from;
    last.surfaces[31] = 1;
    Msg m;
    MSG_WriteDeltaEntity(&m.m, &from, &to, qfalse);
    MSG_WriteDeltaEntity(&m.m, &from, &to, qfalse);
    MSG_WriteDeltaEntity(&m.m, &from, &last, qfalse);
    MSG_WriteDeltaEntity(&m.m, &from, &from, qtrue);  // decodes nothing
    // The counters run on through the whole process, so earlier tests may have raised them. Taken
    // after the writing, this leaves only the reads in the difference.
    std::map<int, int> before = ChangeCounts();
    m.Rewind();
    for (int i = 0; i < 4; i++) {
        entityState got;
        MSG_ReadDeltaEntity(&m.m, &from, &got, MSG_ReadEntityNum(&m.m));
    }
    std::map<int, int> after = ChangeCounts();
    for (auto &[row, n] : before) after[row] -= n;
    // Rows that this test did not touch come out as 0 and would spoil the comparison.
    std::erase_if(after, [](const auto &p) { return p.second == 0; });
    // Two entities changed rows 0 and 21, and one changed row 145; the forced unchanged entity
    // adds nothing.
    EXPECT_EQ(after, (std::map<int, int>{{0, 2}, {21, 2}, {145, 1}}));
}

}  // namespace
