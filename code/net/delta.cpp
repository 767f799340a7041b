// Delta coders of entity states, player states, user commands, eye
// information and snapshot sounds.
//
// Entity and player states are walked through field tables (name, place,
// bits, quantising type) so that both ends share one description of the
// wire; only the prefix of a table up to its last changed row is sent. The
// two tables share the type coders; they differ in that entity plain
// fields lead with a bit saying whether the value is zero.
//
// Everything a reader takes from the wire that counts or indexes is checked
// before use: field counts against the tables, entity numbers against the
// entity range, sound counts against the record array. Values that are
// plain data are carried at their bit widths and checked by their users.
#include "net/delta.h"

#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "net/netchan.h"

// MSG_ReadDeltaEntity bumps a counter by row index with no test of its own, so this must stay at
// least as large as the entity table.
#define NUM_CHANGE_COUNTERS 256

// Lives for the whole process: the counts only grow, from MSG_ReadDeltaEntity, and nothing here
// resets them.
static struct {
    int changeCounts[NUM_CHANGE_COUNTERS];  // per entity row, for "changeVectors"
    cvar_t *shownet;                        // the client's cl_shownet, once it exists
} delta;

/* ------------------------------------------------------- field tables */

#define EF(x, bits, type) \
    { #x, (uint16_t)offsetof(entityState, x), (uint8_t)sizeof(((entityState *)nullptr)->x), bits, type }
// The member's size is stored because LoadField and StoreField know two cases, one byte and four
// bytes. A row for a 2-byte member would read its neighbour as part of the value and overwrite it
// on store.
#define PF(x, bits, type) \
    { #x, (uint16_t)offsetof(playerState, x), (uint8_t)sizeof(((playerState *)nullptr)->x), bits, type }

// The order is the wire order: rows that change most come first, so most
// deltas stop early.
static const netField_t entityFields[] = {
    EF(netorigin[0], 0, FIELD_COORD),
    EF(netorigin[1], 0, FIELD_COORD),
    EF(netangles[1], 12, FIELD_ANGLE),
    EF(frameInfo[0].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[1].time, 0, FIELD_ANIMTIME),
    EF(bone_angles[0][0], -13, FIELD_ANGLE),
    EF(bone_angles[3][0], -13, FIELD_ANGLE),
    EF(bone_angles[1][0], -13, FIELD_ANGLE),
    EF(bone_angles[2][0], -13, FIELD_ANGLE),
    EF(netorigin[2], 0, FIELD_COORD),
    EF(frameInfo[0].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[1].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[2].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[3].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[0].index, 12, FIELD_PLAIN),
    EF(frameInfo[1].index, 12, FIELD_PLAIN),
    EF(actionWeight, 0, FIELD_WEIGHT),
    EF(frameInfo[2].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[3].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[2].index, 12, FIELD_PLAIN),
    EF(frameInfo[3].index, 12, FIELD_PLAIN),
    EF(eType, 8, FIELD_PLAIN),
    EF(modelindex, 16, FIELD_PLAIN),
    EF(parent, 16, FIELD_PLAIN),
    EF(constantLight, 32, FIELD_PLAIN),
    EF(renderfx, 32, FIELD_PLAIN),
    EF(bone_tag[0], -8, FIELD_PLAIN),
    EF(bone_tag[1], -8, FIELD_PLAIN),
    EF(bone_tag[2], -8, FIELD_PLAIN),
    EF(bone_tag[3], -8, FIELD_PLAIN),
    EF(bone_tag[4], -8, FIELD_PLAIN),
    EF(scale, 0, FIELD_SCALE),
    EF(alpha, 0, FIELD_ALPHA),
    EF(usageIndex, 16, FIELD_PLAIN),
    EF(eFlags, 16, FIELD_PLAIN),
    EF(solid, 32, FIELD_PLAIN),
    EF(netangles[2], 12, FIELD_ANGLE),
    EF(netangles[0], 12, FIELD_ANGLE),
    EF(tag_num, 10, FIELD_PLAIN),
    EF(bone_angles[1][2], -13, FIELD_ANGLE),
    EF(attach_use_angles, 1, FIELD_PLAIN),
    EF(origin2[1], 0, FIELD_COORD),
    EF(origin2[0], 0, FIELD_COORD),
    EF(origin2[2], 0, FIELD_COORD),
    EF(bone_angles[0][2], -13, FIELD_ANGLE),
    EF(bone_angles[2][2], -13, FIELD_ANGLE),
    EF(bone_angles[3][2], -13, FIELD_ANGLE),
    EF(surfaces[0], 8, FIELD_PLAIN),
    EF(surfaces[1], 8, FIELD_PLAIN),
    EF(surfaces[2], 8, FIELD_PLAIN),
    EF(surfaces[3], 8, FIELD_PLAIN),
    EF(bone_angles[0][1], -13, FIELD_ANGLE),
    EF(surfaces[4], 8, FIELD_PLAIN),
    EF(surfaces[5], 8, FIELD_PLAIN),
    EF(pos.trTime, 32, FIELD_PLAIN),
    EF(pos.trDelta[0], 0, FIELD_VELOCITY),
    EF(pos.trDelta[1], 0, FIELD_VELOCITY),
    EF(pos.trDelta[2], 0, FIELD_VELOCITY),
    EF(loopSound, 16, FIELD_PLAIN),
    EF(loopSoundVolume, 0, FIELD_PLAIN),
    EF(loopSoundMinDist, 0, FIELD_PLAIN),
    EF(loopSoundMaxDist, 0, FIELD_PLAIN),
    EF(loopSoundPitch, 0, FIELD_PLAIN),
    EF(loopSoundFlags, 8, FIELD_PLAIN),
    EF(attach_offset[0], 0, FIELD_PLAIN),
    EF(attach_offset[1], 0, FIELD_PLAIN),
    EF(attach_offset[2], 0, FIELD_PLAIN),
    EF(beam_entnum, 16, FIELD_PLAIN),
    EF(skinNum, 16, FIELD_PLAIN),
    EF(wasframe, 10, FIELD_PLAIN),
    EF(frameInfo[4].index, 12, FIELD_PLAIN),
    EF(frameInfo[5].index, 12, FIELD_PLAIN),
    EF(frameInfo[6].index, 12, FIELD_PLAIN),
    EF(frameInfo[7].index, 12, FIELD_PLAIN),
    EF(frameInfo[8].index, 12, FIELD_PLAIN),
    EF(frameInfo[9].index, 12, FIELD_PLAIN),
    EF(frameInfo[10].index, 12, FIELD_PLAIN),
    EF(frameInfo[11].index, 12, FIELD_PLAIN),
    EF(frameInfo[12].index, 12, FIELD_PLAIN),
    EF(frameInfo[13].index, 12, FIELD_PLAIN),
    EF(frameInfo[14].index, 12, FIELD_PLAIN),
    EF(frameInfo[15].index, 12, FIELD_PLAIN),
    EF(frameInfo[4].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[5].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[6].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[7].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[8].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[9].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[10].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[11].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[12].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[13].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[14].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[15].time, 0, FIELD_ANIMTIME),
    EF(frameInfo[4].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[5].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[6].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[7].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[8].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[9].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[10].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[11].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[12].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[13].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[14].weight, 0, FIELD_WEIGHT),
    EF(frameInfo[15].weight, 0, FIELD_WEIGHT),
    EF(bone_angles[1][1], -13, FIELD_ANGLE),
    EF(bone_angles[2][1], -13, FIELD_ANGLE),
    EF(bone_angles[3][1], -13, FIELD_ANGLE),
    EF(bone_angles[4][0], -13, FIELD_ANGLE),
    EF(bone_angles[4][1], -13, FIELD_ANGLE),
    EF(bone_angles[4][2], -13, FIELD_ANGLE),
    EF(clientNum, 8, FIELD_PLAIN),
    EF(groundEntityNum, 10, FIELD_PLAIN),
    EF(shader_data[0], 0, FIELD_PLAIN),
    EF(shader_data[1], 0, FIELD_PLAIN),
    EF(shader_time, 0, FIELD_PLAIN),
    EF(eyeVector[0], 0, FIELD_PLAIN),
    EF(eyeVector[1], 0, FIELD_PLAIN),
    EF(eyeVector[2], 0, FIELD_PLAIN),
    EF(surfaces[6], 8, FIELD_PLAIN),
    EF(surfaces[7], 8, FIELD_PLAIN),
    EF(surfaces[8], 8, FIELD_PLAIN),
    EF(surfaces[9], 8, FIELD_PLAIN),
    EF(surfaces[10], 8, FIELD_PLAIN),
    EF(surfaces[11], 8, FIELD_PLAIN),
    EF(surfaces[12], 8, FIELD_PLAIN),
    EF(surfaces[13], 8, FIELD_PLAIN),
    EF(surfaces[14], 8, FIELD_PLAIN),
    EF(surfaces[15], 8, FIELD_PLAIN),
    EF(surfaces[16], 8, FIELD_PLAIN),
    EF(surfaces[17], 8, FIELD_PLAIN),
    EF(surfaces[18], 8, FIELD_PLAIN),
    EF(surfaces[19], 8, FIELD_PLAIN),
    EF(surfaces[20], 8, FIELD_PLAIN),
    EF(surfaces[21], 8, FIELD_PLAIN),
    EF(surfaces[22], 8, FIELD_PLAIN),
    EF(surfaces[23], 8, FIELD_PLAIN),
    EF(surfaces[24], 8, FIELD_PLAIN),
    EF(surfaces[25], 8, FIELD_PLAIN),
    EF(surfaces[26], 8, FIELD_PLAIN),
    EF(surfaces[27], 8, FIELD_PLAIN),
    EF(surfaces[28], 8, FIELD_PLAIN),
    EF(surfaces[29], 8, FIELD_PLAIN),
    EF(surfaces[30], 8, FIELD_PLAIN),
    EF(surfaces[31], 8, FIELD_PLAIN),
};
// The readers bound the row count from the wire by this constant, not by the array, so a mismatch
// would let a message index past the table.
static_assert(sizeof(entityFields) / sizeof(entityFields[0]) == NUM_ENTITY_FIELDS, "entity table rows");
// When adding rows, mind the wire too: the count of rows is sent in 8 bits, so it can be 255 at
// most.
static_assert(NUM_ENTITY_FIELDS <= NUM_CHANGE_COUNTERS, "a change counter per entity row");

// Rows are known to the other end by position alone, so adding, removing or moving one changes the
// protocol for both ends. The view angles are plain rows of 0 bits and travel as unrounded floats,
// where the entity angles are quantised.
static const netField_t playerStateFields[] = {
    PF(commandTime, 32, FIELD_PLAIN),
    PF(origin[0], 0, FIELD_COORD),
    PF(origin[1], 0, FIELD_COORD),
    PF(viewangles[1], 0, FIELD_PLAIN),
    PF(velocity[1], 0, FIELD_VELOCITY),
    PF(velocity[0], 0, FIELD_VELOCITY),
    PF(viewangles[0], 0, FIELD_PLAIN),
    PF(pm_time, -16, FIELD_PLAIN),
    PF(origin[2], 0, FIELD_COORD),
    PF(velocity[2], 0, FIELD_VELOCITY),
    PF(iViewModelAnimChanged, 2, FIELD_PLAIN),
    PF(damage_angles[0], -13, FIELD_ANGLE),
    PF(damage_angles[1], -13, FIELD_ANGLE),
    PF(damage_angles[2], -13, FIELD_ANGLE),
    PF(speed, 16, FIELD_PLAIN),
    PF(delta_angles[1], 16, FIELD_PLAIN),
    PF(viewheight, -8, FIELD_PLAIN),
    PF(groundEntityNum, 10, FIELD_PLAIN),
    PF(delta_angles[0], 16, FIELD_PLAIN),
    PF(iViewModelAnim, 4, FIELD_PLAIN),
    PF(fov, 0, FIELD_PLAIN),
    PF(current_music_mood, 8, FIELD_PLAIN),
    PF(gravity, 16, FIELD_PLAIN),
    PF(fallback_music_mood, 8, FIELD_PLAIN),
    PF(music_volume, 0, FIELD_PLAIN),
    PF(pm_flags, 16, FIELD_PLAIN),
    PF(clientNum, 8, FIELD_PLAIN),
    PF(fLeanAngle, 0, FIELD_PLAIN),
    PF(blend[3], 0, FIELD_PLAIN),
    PF(blend[0], 0, FIELD_PLAIN),
    PF(pm_type, 8, FIELD_PLAIN),
    PF(feetfalling, 8, FIELD_PLAIN),
    PF(camera_angles[0], 16, FIELD_ANGLE),
    PF(camera_angles[1], 16, FIELD_ANGLE),
    PF(camera_angles[2], 16, FIELD_ANGLE),
    PF(camera_origin[0], 0, FIELD_COORD),
    PF(camera_origin[1], 0, FIELD_COORD),
    PF(camera_origin[2], 0, FIELD_COORD),
    PF(camera_posofs[0], 0, FIELD_COORD),
    PF(camera_posofs[2], 0, FIELD_COORD),
    PF(camera_time, 0, FIELD_PLAIN),
    PF(bobCycle, 8, FIELD_PLAIN),
    PF(delta_angles[2], 16, FIELD_PLAIN),
    PF(viewangles[2], 0, FIELD_PLAIN),
    PF(music_volume_fade_time, 0, FIELD_PLAIN),
    PF(reverb_type, 6, FIELD_PLAIN),
    PF(reverb_level, 0, FIELD_PLAIN),
    PF(blend[1], 0, FIELD_PLAIN),
    PF(blend[2], 0, FIELD_PLAIN),
    PF(camera_offset[0], 0, FIELD_PLAIN),
    PF(camera_offset[1], 0, FIELD_PLAIN),
    PF(camera_offset[2], 0, FIELD_PLAIN),
    PF(camera_posofs[1], 0, FIELD_COORD),
    PF(camera_flags, 16, FIELD_PLAIN),
};
static_assert(sizeof(playerStateFields) / sizeof(playerStateFields[0]) == NUM_PLAYERSTATE_FIELDS,
              "player table rows");

// The player state's arrays go after the table, each behind a mask of its
// changed entries; entries travel as 16-bit values.
typedef struct {
    const char *name;  // the cl_shownet 4 label
    // Must lead to 32-bit entries, since ArrayOf treats the place as an int32_t array.
    size_t offset;
    // At most 32, as the mask is built in a uint32_t with 1u << i.
    int count;  // entries, which is also the mask's width
} playerArray_t;

// The order here is the wire order of the arrays. Each takes a presence bit whenever any array
// changed, so a new entry must be added at both ends.
static const playerArray_t playerArrays[] = {
    {"PS_STATS", offsetof(playerState, stats), MAX_STATS},
    {"PS_ITEMS", offsetof(playerState, activeItems), MAX_ACTIVEITEMS},
    {"PS_AMMO_AMOUNT", offsetof(playerState, ammo_amount), MAX_AMMO_AMOUNT},
    {"PS_AMMO", offsetof(playerState, ammo_name_index), MAX_AMMO},
    {"PS_MAX_AMMO_AMOUNT", offsetof(playerState, max_ammo_amount), MAX_MAX_AMMO_AMOUNT},
};

// Hands out the table itself, not a copy; count may be null when the caller needs only the rows.
const netField_t *MSG_EntityFields(int *count) {
    if (count) *count = NUM_ENTITY_FIELDS;
    return entityFields;
}

const netField_t *MSG_PlayerStateFields(int *count) {
    if (count) *count = NUM_PLAYERSTATE_FIELDS;
    return playerStateFields;
}

/* ---------------------------------------------------- private helpers */

static int ShowNet(void) {
    // Cvar records never move or go away, so the pointer is kept once found;
    // the dedicated server never registers the cvar and reads 0.
    if (!delta.shownet) delta.shownet = Cvar_FindVar("cl_shownet");
    // While the cvar is missing, the lookup is repeated on every call, so one registered after the
    // first message is still picked up.
    return delta.shownet ? delta.shownet->integer : 0;
}

// Truncation toward zero that saturates instead of overflowing; NaN is 0.
static int32_t TruncToInt(float f) {
    // NaN is the one value unequal to itself. It has to be caught first, because both range tests
    // below are false for it and the cast would then be undefined.
    if (!(f == f)) return 0;
    // INT32_MAX has no exact float and would round up to 2^31, so the test is against 2^31 itself,
    // with equality counted as too large.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    // Only magnitudes below 2^31 get here, so the cast is defined. It drops the fraction on either
    // side of zero: 1.9 gives 1 and -1.9 gives -1.
    return (int32_t)f;
}

// Keeps a quantised value inside its bit width, so that it sticks at the end of the range instead
// of wrapping. A weight of 1.2 becomes 306 and is sent as 255.
static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Returns the stored bits, with a single byte zero-extended, so rows are compared by
// representation rather than by value: 0.0 and -0.0 count as a change, while two NaNs of the same
// bits do not.
static uint32_t LoadField(const void *record, const netField_t *f) {
    const byte *p = (const byte *)record + f->offset;
    if (f->size == 1) return *p;
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// The inverse of LoadField. A one-byte member takes the low 8 bits and leaves its neighbours
// alone.
static void StoreField(void *record, const netField_t *f, uint32_t v) {
    byte *p = (byte *)record + f->offset;
    if (f->size == 1) *p = (byte)v;
    else memcpy(p, &v, sizeof(v));
}

// Reinterprets the bits, with no numeric conversion; memcpy does this without breaking the
// aliasing rules a pointer cast would.
static float AsFloat(uint32_t v) {
    float f;
    memcpy(&f, &v, sizeof(f));
    return f;
}

// The inverse of AsFloat: 1.0f gives 0x3F800000.
static uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, sizeof(v));
    return v;
}

// 1 + the last row whose stored bits differ, 0 when none do.
static int LastChangedRow(const netField_t *fields, int count, const void *from, const void *to, size_t size) {
    // A cheap way out for the common case of identical records. It also compares padding and
    // members that have no row, so a difference here does not yet mean that a row changed.
    if (!memcmp(from, to, size)) return 0;
    // Going backwards, the first difference met is the last changed row. With only rows 0 and 2
    // changed the result is 3, and the writer then sends three rows, the middle one as a single 0
    // bit.
    for (int i = count - 1; i >= 0; i--) {
        if (LoadField(from, &fields[i]) != LoadField(to, &fields[i])) return i + 1;
    }
    // Reached when the records differ only in bytes outside the table, such as an entity's number
    // or the player's arrays.
    return 0;
}

/* ------------------------------------------------------- type coders */

// A float by value: integral values near zero in 13 bits, the rest whole.
static void WriteFloatValue(msg_t *msg, float x, uint32_t bits) {
    // The range tests come before the cast, so it cannot overflow, and NaN fails them. Adding 4096
    // maps -4096..4095 onto 0..8191, which is just what 13 bits hold: 100.0 goes as 4196, in 14
    // bits with the flag instead of 33. A -0.0 passes as well and arrives as +0.0.
    if (x >= -4096.0f && x <= 4095.0f && (float)(int)x == x) {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, (int)x + 4096, 13);
    } else {
        // Fractions, large values and NaN go as their own 32 bits, so they arrive unchanged.
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, (int)bits, 32);
    }
}

// Returns float bits, not a number, ready for StoreField: a 13-bit 4196 comes back as the bits of
// 100.0.
static uint32_t ReadFloatValue(msg_t *msg) {
    if (MSG_ReadBits(msg, 1)) return (uint32_t)MSG_ReadBits(msg, 32);
    return FloatBits((float)(MSG_ReadBits(msg, 13) - 4096));
}

// Writes one changed field by its type. Entity plain fields lead with a
// zero/non-zero bit (`zeroBit`); player plain fields do not. False for a
// type the coder does not know.
static bool WriteField(msg_t *msg, const netField_t *f, uint32_t raw, bool zeroBit) {
    // Only meaningful for rows that hold floats; the plain rows with a bit width use raw instead.
    float x = AsFloat(raw);
    switch (f->type) {
    case FIELD_PLAIN:
        // In a plain row a width of 0 marks a float, and any other width an integer.
        if (f->bits) {
            if (zeroBit) {
                // The caller has already found the row changed, so this is a value that became
                // zero; it costs one bit instead of the full width.
                if (!raw) {
                    MSG_WriteBits(msg, 0, 1);
                    return true;
                }
                MSG_WriteBits(msg, 1, 1);
            }
            // A negative width is passed on as it stands, and ReadField hands the same f->bits to
            // MSG_ReadBits, so both ends work from one number.
            MSG_WriteBits(msg, (int)raw, f->bits);
        } else {
            if (zeroBit) {
                if (x == 0.0f) {  // -0.0 too
                    MSG_WriteBits(msg, 0, 1);
                    return true;
                }
                MSG_WriteBits(msg, 1, 1);
            }
            WriteFloatValue(msg, x, raw);
        }
        return true;
    case FIELD_ANGLE: {
        // A negative width counts a sign bit: -13 is one sign bit and 12 bits of magnitude, while
        // 12 is 12 bits with no sign.
        int n = f->bits < 0 ? -f->bits - 1 : f->bits;
        if (f->bits < 0) {
            MSG_WriteBits(msg, x < 0.0f, 1);
            if (x < 0.0f) x = -x;
        }
        // Single precision on purpose: the receiver's rounding must match.
        uint32_t v = (uint32_t)TruncToInt(x * (float)(1 << n) / 360.0f) & ((1u << n) - 1);
        // With 12 bits, 90 degrees gives 90 * 4096 / 360 = 1024. The mask wraps whole turns, so
        // 360 goes as 0, and in an unsigned row -90 becomes 3072, which reads back as 270. A
        // signed row sends the sign and 1024, and reads back -90.
        MSG_WriteBits(msg, (int)v, n);
        return true;
    }
    // Hundredths in 15 bits: 1.5 goes as 150. Negative times are sent as 0 and anything above
    // 327.67 as 327.67.
    case FIELD_ANIMTIME:
        MSG_WriteBits(msg, Clamp(TruncToInt(x * 100.0f), 0, 32767), 15);
        return true;
    // The added half rounds to the nearest step, where the other quantised types truncate: 0.5
    // gives 128. Both 0 and 1 survive the trip exactly, as 0 and 255.
    case FIELD_WEIGHT:
    case FIELD_ALPHA:
        MSG_WriteBits(msg, Clamp(TruncToInt(x * 255.0f + 0.5f), 0, 255), 8);
        return true;
    // Hundredths in 10 bits, so the largest scale that can be sent is 10.23, and a negative one
    // goes as 0.
    case FIELD_SCALE:
        MSG_WriteBits(msg, Clamp(TruncToInt(x * 100.0f), 0, 1023), 10);
        return true;
    // Sixteenths as sign and magnitude: 18 bits of magnitude below the sign bit 0x40000. -10.5
    // becomes -168 and goes as 168 with the sign bit set. The magnitude is masked, not clamped, so
    // it wraps from 16384 units on.
    case FIELD_COORD: {
        uint32_t c = (uint32_t)TruncToInt(x * 16.0f);
        // Negated as unsigned, so even a value saturated at INT32_MIN has a defined result. The
        // sign comes from x and not from c, so a tiny negative value goes as a signed zero.
        uint32_t v = x < 0.0f ? ((0u - c) & 0x3FFFF) | 0x40000 : c & 0x3FFFF;
        MSG_WriteBits(msg, (int)v, 19);
        return true;
    }
    // Eighths, with 16 bits of magnitude below the sign bit 0x10000: -100.3 becomes -802 and
    // arrives as -100.25. The magnitude wraps from 8192 on.
    case FIELD_VELOCITY: {
        uint32_t c = (uint32_t)TruncToInt(x * 8.0f);
        uint32_t v = x < 0.0f ? ((0u - c) & 0xFFFF) + 0x10000 : c & 0xFFFF;
        MSG_WriteBits(msg, (int)v, 17);
        return true;
    }
    // Nothing is written for such a row, though the caller has already sent its changed bit; the
    // callers therefore raise an error on false.
    default:
        return false;
    }
}

// Reads one changed field into *raw; false for an unknown type.
static bool ReadField(msg_t *msg, const netField_t *f, uint32_t *raw, bool zeroBit) {
    // Each case must take exactly the bits WriteField puts out for that type. One bit too many or
    // too few would shift everything after it in the message.
    switch (f->type) {
    case FIELD_PLAIN:
        // The test of zeroBit comes first, so a player row takes no bit from the message here.
        if (zeroBit && !MSG_ReadBits(msg, 1)) {
            *raw = 0;
        } else if (f->bits) {
            // Trimmed to one byte for one-byte members, so the value has the same zero-extended
            // form that LoadField returns.
            uint32_t v = (uint32_t)MSG_ReadBits(msg, f->bits);
            *raw = f->size == 1 ? (v & 0xFF) : v;
        } else {
            *raw = ReadFloatValue(msg);
        }
        return true;
    case FIELD_ANGLE: {
        int n = f->bits < 0 ? -f->bits - 1 : f->bits;
        // The sign bit comes before the magnitude, and is taken only for rows with a negative
        // width.
        bool negative = f->bits < 0 && MSG_ReadBits(msg, 1);
        float a = (float)MSG_ReadBits(msg, n) * (360.0f / (float)(1 << n));
        *raw = FloatBits(negative ? -a : a);
        return true;
    }
    // Hundredths through double, so v/100 is the float nearest to it.
    case FIELD_ANIMTIME:
        *raw = FloatBits((float)(MSG_ReadBits(msg, 15) / 100.0));
        return true;
    case FIELD_WEIGHT:
    case FIELD_ALPHA:
        *raw = FloatBits((float)MSG_ReadBits(msg, 8) / 255.0f);
        return true;
    case FIELD_SCALE:
        *raw = FloatBits((float)(MSG_ReadBits(msg, 10) / 100.0));
        return true;
    case FIELD_COORD: {
        uint32_t v = (uint32_t)MSG_ReadBits(msg, 19);
        // Exact, since 18 bits fit a float's precision and 1/16 is a power of two; the only loss
        // is the sender's truncation.
        float c = (float)(v & 0x3FFFF) * (1.0f / 16.0f);
        *raw = FloatBits((v & 0x40000) ? -c : c);
        return true;
    }
    case FIELD_VELOCITY: {
        uint32_t v = (uint32_t)MSG_ReadBits(msg, 17);
        float c = (float)(v & 0xFFFF) * (1.0f / 8.0f);
        *raw = FloatBits((v & 0x10000) ? -c : c);
        return true;
    }
    default:
        return false;
    }
}

// A debugging aid for plain rows only: quantised rows are passed over, so a printed delta can show
// fewer fields than it carried.
static void PrintPlainField(const netField_t *f, uint32_t raw) {
    if (f->type != FIELD_PLAIN) return;
    if (f->bits) Com_Printf("%s:%i ", f->name, f->size == 1 ? (int)(byte)raw : (int)raw);
    else Com_Printf("%s:%f ", f->name, AsFloat(raw));
}

/* ------------------------------------------------------------ entities */

void MSG_GetNullEntityState(entityState *state) {
    // Clears the padding as well, which the whole-record comparison in LastChangedRow looks at.
    memset(state, 0, sizeof(*state));
    // These defaults are part of the protocol: writer and reader each build this state when they
    // have no base, and only differences from it are sent. Changing a value at one end makes the
    // other decode wrong fields.
    state->scale = 1.0f;
    state->alpha = 1.0f;
    state->parent = ENTITYNUM_NONE;
    state->tag_num = -1;
    state->constantLight = 0xFFFFFF;
    state->renderfx = 16;
    // A tag below 0 marks a controller as unused; MSG_ReadDeltaEntity computes a rotation only for
    // tags of 0 and up.
    for (int i = 0; i < NUM_BONE_CONTROLLERS; i++) state->bone_tag[i] = -1;
}

// The remainder keeps the number in the entity range, so MAX_GENTITIES itself would go out as
// entity 0.
void MSG_WriteEntityNum(msg_t *msg, int number) {
    MSG_WriteBits(msg, (int16_t)number % MAX_GENTITIES, GENTITYNUM_BITS);
}

// The caller takes the number with this first and passes it to MSG_ReadDeltaEntity, which does not
// read it itself.
int MSG_ReadEntityNum(msg_t *msg) { return (int16_t)MSG_ReadBits(msg, GENTITYNUM_BITS) % MAX_GENTITIES; }

// After the entity number the message takes one of three forms: a 1 bit for a removed entity; 0
// and 0 for an unchanged one; or 0 and 1, the count of rows and the rows. A null `to` means
// removal, and a null `from` means a delta against the default state.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState *from, const entityState *to, qboolean force,
                          float frameTime) {
    (void)frameTime;  // accepted for the time coder; it does not change the bits
    if (!to) {
        if (from) {
            MSG_WriteEntityNum(msg, from->number);
            MSG_WriteBits(msg, 1, 1);
        }
        return;
    }
    // MSG_WriteEntityNum would wrap a larger number onto some other entity, so it is refused
    // before anything is written.
    if (to->number > MAX_GENTITIES - 1)
        Com_Error(ERR_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);

    entityState nullState;
    if (!from) {
        MSG_GetNullEntityState(&nullState);
        from = &nullState;
    }

    // The number has no row in the table, so two records that differ only in it count as
    // unchanged.
    int lc = LastChangedRow(entityFields, NUM_ENTITY_FIELDS, from, to, sizeof(*to));
    if (!lc) {
        // Without force an unchanged entity leaves no trace in the message, not even its number.
        if (!force) return;
        MSG_WriteEntityNum(msg, to->number);
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, 0, 1);
        return;
    }

    MSG_WriteEntityNum(msg, to->number);
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, 1, 1);
    // Rows from lc on are not mentioned at all; the reader keeps its base's values for them.
    MSG_WriteBits(msg, lc, 8);
    for (int i = 0; i < lc; i++) {
        const netField_t *f = &entityFields[i];
        uint32_t v = LoadField(to, f);
        // An unchanged row before the last changed one still costs a bit, which is why the table's
        // order matters for size.
        if (LoadField(from, f) == v) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        if (!WriteField(msg, f, v, true))
            Com_Error(ERR_DROP, "MSG_WriteDeltaEntity: unrecognized entity field type %i for field %i\n", f->type, i);
    }
}

// Decodes into `to` what the writer put after the entity number. `to` and `from` may be the same
// record, and a null `from` stands for the default state, as in the writer.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState *from, entityState *to, int number) {
    if (number < 0 || number > MAX_GENTITIES - 1) Com_Error(ERR_DROP, "Bad delta entity number: %i", number);

    entityState nullState;
    if (!from) {
        MSG_GetNullEntityState(&nullState);
        from = &nullState;
    }
    int shownet = ShowNet();
    // Levels of 2 and up print both kinds of delta; -1 prints entities only, and -2 in the player
    // reader prints player states only.
    bool print = shownet >= 2 || shownet == -1;
    // The number was read before the call, so the size printed at the end leaves its bits out.
    int startBit = msg->bit;

    if (MSG_ReadBits(msg, 1)) {
        // A removed entity is known by its number, ENTITYNUM_NONE; the rest is plain zeros and not
        // the default state.
        memset(to, 0, sizeof(*to));
        to->number = ENTITYNUM_NONE;
        if (print) Com_Printf("%3i: #%-3i remove\n", msg->readcount, number);
        return;
    }

    // Every row and member not decoded below keeps the base's value.
    if (to != from) *to = *from;
    // Set after the copy, which brought the base's number along: 0 when the base is the default
    // state.
    to->number = number;
    // Unchanged: the derived origin, angles and rotations stay as copied from the base, with no
    // need to compute them again.
    if (!MSG_ReadBits(msg, 1)) return;

    int lc = MSG_ReadBits(msg, 8);
    // Eight bits can name up to 255 rows, so a count beyond the table must be refused before it is
    // used as an index.
    if (lc > NUM_ENTITY_FIELDS)
        Com_Error(ERR_DROP, "MSG_ReadDeltaEntity: number of changed fields (%i) is higher than total field count (%i)\n",
                  lc, NUM_ENTITY_FIELDS);

    if (print) Com_Printf("%3i: #%-3i ", msg->readcount, number);
    for (int i = 0; i < lc; i++) {
        if (!MSG_ReadBits(msg, 1)) continue;
        const netField_t *f = &entityFields[i];
        // Guards against a faulty table row, which would make StoreField write outside the record.
        if ((size_t)f->offset + f->size > sizeof(entityState))
            Com_Error(ERR_DROP, "MSG_ReadDeltaEntity: field offset %zu is larger than size of entityState (i %i)\n",
                      (size_t)f->offset, i);
        uint32_t v;
        if (!ReadField(msg, f, &v, true))
            Com_Error(ERR_DROP, "MSG_ReadDeltaEntity: unrecognized entity field type %i for field\n", f->type);
        StoreField(to, f, v);
        // The index is below lc, which was tested above, and the static_assert by the table gives
        // every row a counter.
        delta.changeCounts[i]++;
        if (print) PrintPlainField(f, v);
    }

    // These members have no rows of their own. They are rebuilt from the received ones, and only
    // after the loop, when all the parts they depend on are in place.
    VectorCopy(to->netorigin, to->origin);
    VectorCopy(to->netangles, to->angles);
    EulerToQuat(to->angles, to->quat);
    for (int i = 0; i < NUM_BONE_CONTROLLERS; i++) {
        // Unused controllers keep whatever rotation the base had.
        if (to->bone_tag[i] >= 0) EulerToQuat(to->bone_angles[i], to->bone_quat[i]);
    }

    if (print) Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

// Prints the row's index in entityFields, not its name: 0 is netorigin[0]. Rows never received are
// left out.
void MSG_ReportChangeVectors_f(void) {
    for (int i = 0; i < NUM_CHANGE_COUNTERS; i++) {
        if (delta.changeCounts[i]) Com_Printf("%d used %d\n", i, delta.changeCounts[i]);
    }
}

/* ---------------------------------------------------------- player state */

static int32_t *ArrayOf(playerState *ps, const playerArray_t *a) { return (int32_t *)((byte *)ps + a->offset); }
static const int32_t *ArrayOf(const playerState *ps, const playerArray_t *a) {
    return (const int32_t *)((const byte *)ps + a->offset);
}

// There is no changed bit for the whole state, so an unchanged one still costs 9 bits: a row count
// of 0 and a 0 bit for the arrays.
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState *from, const playerState *to, float frameTime) {
    (void)frameTime;
    // Both ends take all zeros as the base when none is given; unlike entities, player states have
    // no other defaults.
    static const playerState zero = {};
    if (!from) from = &zero;

    // The arrays have no rows here, so a state in which only they changed gives 0 and sends them
    // below.
    int lc = LastChangedRow(playerStateFields, NUM_PLAYERSTATE_FIELDS, from, to, sizeof(*to));
    MSG_WriteBits(msg, lc, 8);
    for (int i = 0; i < lc; i++) {
        const netField_t *f = &playerStateFields[i];
        uint32_t v = LoadField(to, f);
        if (LoadField(from, f) == v) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        if (!WriteField(msg, f, v, false))
            Com_Error(ERR_DROP, "MSG_WriteDeltaPlayerstate: unrecognized playerstate field type %i for field %i\n",
                      f->type, i);
    }

    const int numArrays = (int)(sizeof(playerArrays) / sizeof(playerArrays[0]));
    // All masks are worked out before anything is written, because one bit that says whether any
    // array changed goes ahead of them.
    uint32_t masks[numArrays] = {};
    bool any = false;
    for (int a = 0; a < numArrays; a++) {
        const int32_t *o = ArrayOf(from, &playerArrays[a]), *n = ArrayOf(to, &playerArrays[a]);
        for (int i = 0; i < playerArrays[a].count; i++) {
            // Bit i stands for entry i: with entries 0 and 3 changed the mask is 9.
            if (o[i] != n[i]) masks[a] |= 1u << i;
        }
        any |= masks[a] != 0;
    }
    if (!any) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    for (int a = 0; a < numArrays; a++) {
        if (!masks[a]) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, (int)masks[a], playerArrays[a].count);
        const int32_t *n = ArrayOf(to, &playerArrays[a]);
        // Changed entries follow their mask in rising order with no index of their own; the reader
        // walks the mask the same way to place them.
        for (int i = 0; i < playerArrays[a].count; i++) {
            if (masks[a] & (1u << i)) MSG_WriteShort(msg, n[i]);
        }
    }
}

void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState *from, playerState *to) {
    static const playerState zero = {};
    if (!from) from = &zero;
    // Whatever the message leaves out, rows and array entries alike, keeps the base's value;
    // reading a state over its own base is allowed.
    if (to != from) *to = *from;

    int shownet = ShowNet();
    bool print = shownet >= 2 || shownet == -2;
    int startBit = msg->bit;

    int lc = MSG_ReadBits(msg, 8);
    // The only bound on the row index below, so it has to come before the loop.
    if (lc > NUM_PLAYERSTATE_FIELDS)
        Com_Error(ERR_DROP, "MSG_ReadDeltaPlayerstate: number of changed fields (%i) is higher than total field count (%i)",
                  lc, NUM_PLAYERSTATE_FIELDS);

    if (print) Com_Printf("%3i: playerstate ", msg->readcount);
    for (int i = 0; i < lc; i++) {
        if (!MSG_ReadBits(msg, 1)) continue;
        const netField_t *f = &playerStateFields[i];
        uint32_t v;
        if (!ReadField(msg, f, &v, false))
            Com_Error(ERR_DROP, "MSG_ReadDeltaPlayerstate: unrecognized playerstate field type %i for field %i",
                      f->type, i);
        StoreField(to, f, v);
        if (print) PrintPlainField(f, v);
    }

    // A 0 here means that no array changed, and no presence bits follow.
    if (MSG_ReadBits(msg, 1)) {
        for (const playerArray_t &a : playerArrays) {
            if (!MSG_ReadBits(msg, 1)) continue;
            if (shownet == 4) Com_Printf("%s ", a.name);
            // The mask is read in exactly the array's width, so no set bit
            // can name an entry past its end.
            uint32_t mask = (uint32_t)MSG_ReadBits(msg, a.count);
            int32_t *n = ArrayOf(to, &a);
            for (int i = 0; i < a.count; i++) {
                if (mask & (1u << i)) n[i] = MSG_ReadShort(msg);
            }
        }
    }

    if (print) Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

/* ---------------------------------------------------------- user commands */

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
    static const usercmd_t zero = {};
    if (!from) from = &zero;

    // Taken in 64 bits, since the difference of two 32-bit times can overflow 32.
    int64_t dt = (int64_t)to->serverTime - from->serverTime;
    // A step from 1000 to 1050 goes as 50 in 8 bits. A step backwards or of more than 255 sends
    // the whole time.
    if (dt >= 0 && dt <= 255) {
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, (int)dt, 8);
    } else {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, to->serverTime, 32);
    }

    // The time is already out, so a command that repeats the last input ends here with a single 0
    // bit.
    if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] && from->angles[2] == to->angles[2] &&
        from->forwardmove == to->forwardmove && from->rightmove == to->rightmove && from->upmove == to->upmove &&
        from->buttons == to->buttons) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // The new time is mixed into the key, so the reader must decode the time before any keyed
    // field. Both ends also have to keep the same order and widths below.
    key ^= to->serverTime;
    MSG_WriteDeltaKey(msg, key, from->angles[0], to->angles[0], 16);
    MSG_WriteDeltaKey(msg, key, from->angles[1], to->angles[1], 16);
    MSG_WriteDeltaKey(msg, key, from->angles[2], to->angles[2], 16);
    MSG_WriteDeltaKey(msg, key, from->forwardmove, to->forwardmove, 8);
    MSG_WriteDeltaKey(msg, key, from->rightmove, to->rightmove, 8);
    MSG_WriteDeltaKey(msg, key, from->upmove, to->upmove, 8);
    MSG_WriteDeltaKey(msg, key, from->buttons, to->buttons, 16);
}

void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
    static const usercmd_t zero = {};
    if (!from) from = &zero;
    // Built in a local copy because the base's fields are still needed while the new ones are
    // decoded, which also lets `to` be the same record as `from`.
    usercmd_t cmd = *from;

    // Unsigned sum: a hostile base time must not overflow.
    if (MSG_ReadBits(msg, 1)) cmd.serverTime = (int32_t)((uint32_t)from->serverTime + (uint32_t)MSG_ReadBits(msg, 8));
    else cmd.serverTime = MSG_ReadBits(msg, 32);

    // On 0 the command is the base's input at the new time.
    if (MSG_ReadBits(msg, 1)) {
        key ^= cmd.serverTime;
        // The cast restores the sign that the 16-bit field lost on the wire.
        cmd.angles[0] = (int16_t)MSG_ReadDeltaKey(msg, key, from->angles[0], 16);
        cmd.angles[1] = (int16_t)MSG_ReadDeltaKey(msg, key, from->angles[1], 16);
        cmd.angles[2] = (int16_t)MSG_ReadDeltaKey(msg, key, from->angles[2], 16);
        // The same for 8 bits: a move of -127 travels as 129, and the cast turns it back into
        // -127.
        cmd.forwardmove = (int8_t)MSG_ReadDeltaKey(msg, key, from->forwardmove, 8);
        cmd.rightmove = (int8_t)MSG_ReadDeltaKey(msg, key, from->rightmove, 8);
        cmd.upmove = (int8_t)MSG_ReadDeltaKey(msg, key, from->upmove, 8);
        // Buttons are a set of bits, so they stay unsigned.
        cmd.buttons = (uint16_t)MSG_ReadDeltaKey(msg, key, from->buttons, 16);
    }
    *to = cmd;
}

/* -------------------------------------------------------------- eyes */

void MSG_WriteDeltaEyeInfo(msg_t *msg, const usereyes_t *from, const usereyes_t *to) {
    static const usereyes_t zero = {};
    if (!from) from = &zero;
    // Compared as values, so an angle going from 0.0 to -0.0 does not count as a change.
    if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] && from->ofs[0] == to->ofs[0] &&
        from->ofs[1] == to->ofs[1] && from->ofs[2] == to->ofs[2]) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // The offsets go before the angles, and the reader takes them in that order.
    for (int i = 0; i < 3; i++) MSG_WriteDelta(msg, from->ofs[i], to->ofs[i], 8);
    MSG_WriteDeltaFloat(msg, from->angles[0], to->angles[0]);
    MSG_WriteDeltaFloat(msg, from->angles[1], to->angles[1]);
}

void MSG_ReadDeltaEyeInfo(msg_t *msg, const usereyes_t *from, usereyes_t *to) {
    static const usereyes_t zero = {};
    if (!from) from = &zero;
    // A local copy, as for user commands, so `from` stays whole until the end.
    usereyes_t eyes = *from;
    if (MSG_ReadBits(msg, 1)) {
        for (int i = 0; i < 3; i++) eyes.ofs[i] = (int8_t)MSG_ReadDelta(msg, from->ofs[i], 8);
        eyes.angles[0] = MSG_ReadDeltaFloat(msg, from->angles[0]);
        eyes.angles[1] = MSG_ReadDeltaFloat(msg, from->angles[1]);
    }
    *to = eyes;
}

/* ------------------------------------------------------------- sounds */

// volume, min_dist and pitch go out only when they differ from -1.
static void WriteOptionalFloat(msg_t *msg, float v) {
    // Here -1 stands for a value not given, which costs one bit instead of a whole float.
    if (v == -1.0f) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteFloat(msg, v);
}

void MSG_WriteSounds(msg_t *msg, const snapshotSound_t *sounds, int count) {
    // A longer list would be cut by the 7-bit count, or refused by readers.
    if (count > MAX_SNAPSHOT_SOUNDS) count = MAX_SNAPSHOT_SOUNDS;
    if (count <= 0) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, count, 7);
    for (int i = 0; i < count; i++) {
        const snapshotSound_t *s = &sounds[i];
        // Stopping a sound needs only its entity and channel, so the record ends after them.
        if (s->stop_flag) {
            MSG_WriteBits(msg, 1, 1);
            MSG_WriteBits(msg, s->entnum, GENTITYNUM_BITS);
            MSG_WriteBits(msg, s->channel, 7);
            continue;
        }
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, s->streamed ? 1 : 0, 1);
        // An origin at exactly zero counts as none and is left out; the reader's cleared record
        // gives the same zeros back.
        if (s->origin[0] != 0.0f || s->origin[1] != 0.0f || s->origin[2] != 0.0f) {
            MSG_WriteBits(msg, 1, 1);
            MSG_WriteFloat(msg, s->origin[0]);
            MSG_WriteFloat(msg, s->origin[1]);
            MSG_WriteFloat(msg, s->origin[2]);
        } else {
            MSG_WriteBits(msg, 0, 1);
        }
        // One bit wider than in a stop record; MSG_ReadSounds must keep the same difference.
        MSG_WriteBits(msg, s->entnum, GENTITYNUM_BITS + 1);
        MSG_WriteBits(msg, s->channel, 7);
        MSG_WriteBits(msg, s->sound_index, 9);
        WriteOptionalFloat(msg, s->volume);
        WriteOptionalFloat(msg, s->min_dist);
        WriteOptionalFloat(msg, s->pitch);
        MSG_WriteFloat(msg, s->maxDist);
    }
}

// `sounds` must have room for MAX_SNAPSHOT_SOUNDS records. When the message carries no list,
// *count is left as it was, so the caller sets it beforehand.
void MSG_ReadSounds(msg_t *msg, snapshotSound_t *sounds, int *count) {
    if (!MSG_ReadBits(msg, 1)) return;
    int n = MSG_ReadBits(msg, 7);
    if (n > MAX_SNAPSHOT_SOUNDS) {
        // Not a list any writer makes: take none, so no stale count survives.
        *count = 0;
        return;
    }
    for (int i = 0; i < n; i++) {
        snapshotSound_t *s = &sounds[i];
        // Fields a record does not carry then read as zero, among them the origin and, in a stop
        // record, everything past the entity and channel.
        memset(s, 0, sizeof(*s));
        if (MSG_ReadBits(msg, 1)) {
            s->stop_flag = qtrue;
            s->entnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
            s->channel = MSG_ReadBits(msg, 7);
            continue;
        }
        s->streamed = MSG_ReadBits(msg, 1);
        if (MSG_ReadBits(msg, 1)) {
            s->origin[0] = MSG_ReadFloat(msg);
            s->origin[1] = MSG_ReadFloat(msg);
            s->origin[2] = MSG_ReadFloat(msg);
        }
        s->entnum = MSG_ReadBits(msg, GENTITYNUM_BITS + 1);
        s->channel = MSG_ReadBits(msg, 7);
        s->sound_index = MSG_ReadBits(msg, 9);
        s->volume = MSG_ReadBits(msg, 1) ? MSG_ReadFloat(msg) : -1.0f;
        s->min_dist = MSG_ReadBits(msg, 1) ? MSG_ReadFloat(msg) : -1.0f;
        // An absent pitch reads as 1.0, whereas an absent volume or min_dist reads as -1.
        s->pitch = MSG_ReadBits(msg, 1) ? MSG_ReadFloat(msg) : 1.0f;
        s->maxDist = MSG_ReadFloat(msg);
    }
    *count = n;
}
