// Hit-location traces. The bounds, grown so limbs out of the idle pose are
// still caught, reject most segments with one box trace; only then are the
// bones asked for, location by location in a fixed order, so the first
// sphere in the table wins over a nearer one later in it.
#include "collision/cm_deeptrace.h"

#include <cmath>
#include <cstring>

#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "tiki/tiki.h"

/* ---------------------------------------------------------------- state */

typedef struct HitLocation {
    const char *bone;
    float radius1;
    // Measured along the bone's own three axes, so the sphere turns with the bone.
    vec3_t offset1;
    float radius2;  // 0: no second sphere
    vec3_t offset2;
} HitLocation;

// The row number is the location a trace reports, so moving a row changes both that number and its
// priority.
static const HitLocation hitLocations[HITLOC_COUNT] = {
    {"Bip01 Head", 5.0f, {2.5f, 3.5f, 0}, 0, {0, 0, 0}},
    {"Bip01 Head", 5.5f, {8.5f, 1.0f, 0}, 5.5f, {7.0f, -2.5f, 0}},
    {"Bip01 Neck", 4.0f, {3.5f, -1.0f, 0}, 4.0f, {2.0f, 2.0f, 0}},
    {"Bip01 Spine2", 9.0f, {5.0f, 1.0f, 3.0f}, 9.0f, {5.0f, 1.0f, -3.0f}},
    {"Bip01 Spine1", 8.0f, {2.0f, 1.0f, 3.0f}, 8.0f, {2.0f, 1.0f, -3.0f}},
    {"Bip01 Spine", 9.0f, {1.0f, 1.0f, 3.0f}, 9.0f, {1.0f, 1.0f, -3.0f}},
    {"Bip01 Pelvis", 9.0f, {-3.0f, 1.0f, 4.0f}, 9.0f, {-3.0f, 1.0f, -4.0f}},
    {"Bip01 R UpperArm", 7.0f, {4.0f, 0, 0}, 6.0f, {11.5f, 0, 0}},
    {"Bip01 L UpperArm", 7.0f, {4.0f, 0, 0}, 6.0f, {11.5f, 0, 0}},
    {"Bip01 R Thigh", 8.0f, {12.0f, 0, 0}, 8.0f, {22.0f, 0, 0}},
    {"Bip01 L Thigh", 8.0f, {12.0f, 0, 0}, 8.0f, {22.0f, 0, 0}},
    {"Bip01 R Forearm", 5.5f, {5.0f, 1.0f, 0}, 5.0f, {11.5f, 0, 0}},
    {"Bip01 L Forearm", 5.5f, {5.0f, 1.0f, 0}, 5.0f, {11.5f, 0, 0}},
    {"Bip01 R Calf", 7.5f, {8.0f, 0, 0}, 6.5f, {19.0f, 0, 0}},
    {"Bip01 L Calf", 7.5f, {8.0f, 0, 0}, 6.5f, {19.0f, 0, 0}},
    {"Bip01 R Hand", 6.0f, {5.0f, 1.0f, 0}, 0, {0, 0, 0}},
    {"Bip01 L Hand", 6.0f, {5.0f, 1.0f, 0}, 0, {0, 0, 0}},
    {"Bip01 R Foot", 6.0f, {3.0f, 2.0f, 0}, 5.0f, {4.0f, 9.0f, 0}},
    {"Bip01 L Foot", 6.0f, {3.0f, 2.0f, 0}, 5.0f, {4.0f, 9.0f, 0}},
};

static struct {
    // Without this hook no bone can be placed, and a trace that reaches the bounds still ends as a
    // miss.
    CM_TagOrientation_t tagOrientation;
    CM_DebugCircle_t debugCircle;
} dt;

void CM_SetDeepTraceHooks(CM_TagOrientation_t tagOrientation, CM_DebugCircle_t debugCircle) {
    dt.tagOrientation = tagOrientation;
    dt.debugCircle = debugCircle;
}

/* ------------------------------------------------------------ the table */

static const char *LocationInfo(int location, bool second, float *radius, float *offset) {
    // A location outside the table still fills both outputs, with a radius of 8 and no offset; the
    // null name tells the caller.
    if (location < 0 || location >= HITLOC_COUNT) {
        *radius = 8.0f;
        VectorClear(offset);
        return nullptr;
    }
    const HitLocation &h = hitLocations[location];
    *radius = second ? h.radius2 : h.radius1;
    VectorCopy(second ? h.offset2 : h.offset1, offset);
    return h.bone;
}

const char *CM_GetHitLocationInfo(int location, float *radius, float *offset) {
    return LocationInfo(location, false, radius, offset);
}

// A radius of 0 means that the location has no second sphere, as for location 0.
const char *CM_GetHitLocationInfoSecondary(int location, float *radius, float *offset) {
    return LocationInfo(location, true, radius, offset);
}

// One known bone is enough. The trace skips the locations whose bones the model lacks.
qboolean CM_HasHitLocations(const struct dtiki_s *tiki) {
    if (!tiki) return qfalse;
    for (int i = 0; i < HITLOC_COUNT; i++)
        if (TIKI_Tag_NameToNum(tiki, hitLocations[i].bone) >= 0) return qtrue;
    return qfalse;
}

/* ------------------------------------------------------ the sphere test */

// sqrt(1 - c^2) for c in 0..1, by the polynomials the hit fractions have
// always been worked out with (kept so hits land where they always did).
static float ChordFactor(float c) {
    // The two fits are close but not exact: c = 0 gives about 1.0009, c = 0.5 about 0.868 against
    // a true 0.866, and c = 1 about 0.044 instead of 0.
    if (c <= 0.5f) return (float)((-0.531387674508458 * c - 2.11e-14) * c + 1.00086138065435);
    return (float)((((((6580.58002318442 - 1507.55394345521 * c) * c - 11860.0735285953) * c +
                      11290.7510782536) * c - 5986.89654545347) * c + 1675.66417006387) * c -
                   192.426950291139);
}

// Finds the point on the line nearest the centre, then steps back half the chord to the entry
// point. From x = 0 to 100 with radius 5 and the centre at x = 50 on the line, entry is near 45
// and the fraction about 0.45. On a miss the result is left untouched.
qboolean CM_TraceThroughHitSphere(trace_t *result, float radius, const vec3_t centre, const vec3_t start,
                                  const vec3_t end) {
    vec3_t dir, toCentre;
    VectorSubtract(end, start, dir);
    VectorSubtract(centre, start, toCentre);
    const float w = DotProduct(toCentre, toCentre);
    const float r2 = radius * radius;
    const float len = VectorLength(dir);
    // A segment of no length cannot be normalised: it hits when it starts
    // inside the sphere.
    if (len <= 0.0f) {
        if (w > r2) return qfalse;
        result->fraction = 0.0f;
        return qtrue;
    }
    VectorScale(dir, 1.0f / len, dir);
    const float v = DotProduct(toCentre, dir);
    // The centre lies behind the start and the start is outside the sphere, so the move only leads
    // away from it.
    if (v < 0 && r2 < w) return qfalse;
    // By Pythagoras this is the squared distance from the centre to the line, with v the distance
    // along the line to the nearest point.
    const float d2 = w - v * v;
    if (r2 < d2) return qfalse;
    // The sphere lies wholly past the end. With length 100 and radius 5, v = 107 is rejected here,
    // while v = 103 goes on to the entry calculation.
    if (len < v && radius < v - len) return qfalse;
    // Rounding can take d2 just below zero when the line runs through the centre, and the root
    // would then be NaN. The test of r2 above keeps d / radius within 0..1, the range ChordFactor
    // is fitted for.
    const float d = d2 > 0 ? sqrtf(d2) : 0.0f;
    float fraction = (v - ChordFactor(d / radius) * radius) / len;
    // A start inside the sphere hits at once; a hit found just past the
    // end still ends there.
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    result->fraction = fraction;
    return qtrue;
}

/* ----------------------------------------------------------- locations */

static void AddScaled(const vec3_t a, float scale, const vec3_t b, vec3_t out) {
    // Each component is read before it is written, so out may be the same vector as a, as
    // SphereCentre relies on.
    for (int i = 0; i < 3; i++) out[i] = a[i] + scale * b[i];
}

static void SphereCentre(const orientation_t &bone, const vec3_t offset, vec3_t out) {
    VectorCopy(bone.origin, out);
    AddScaled(out, offset[0], bone.axis[0], out);
    AddScaled(out, offset[1], bone.axis[1], out);
    AddScaled(out, offset[2], bone.axis[2], out);
}

// The segment must be in the same frame as the bone. The second sphere is tried only after the
// first misses, so the first wins even where the second would be entered sooner.
static bool TestHitLocation(trace_t *tr, const orientation_t &bone, int location, const vec3_t start,
                            const vec3_t end) {
    const HitLocation &h = hitLocations[location];
    vec3_t centre;
    SphereCentre(bone, h.offset1, centre);
    if (CM_TraceThroughHitSphere(tr, h.radius1, centre, start, end)) return true;
    if (h.radius2 <= 0) return false;
    SphereCentre(bone, h.offset2, centre);
    return CM_TraceThroughHitSphere(tr, h.radius2, centre, start, end) != qfalse;
}

// The trace works in the entity's frame but the circles are drawn in the world, so the bone is
// carried over here first.
static void DrawHitLocation(const gentity_t *ent, const orientation_t &bone, int location, bool hit) {
    if (!dt.debugCircle || !Cvar_VariableIntegerValue("sv_deeptracedebug")) return;
    const HitLocation &h = hitLocations[location];
    vec3_t forward, right, up, left;
    AngleVectors(ent->s.angles, forward, right, up);
    // The second entity axis points left, as in CM_DeepTrace, while AngleVectors gives right.
    VectorNegate(right, left);
    if (hit) Com_Printf("Hit %i '%s'\n", location, h.bone);

    vec3_t origin;
    VectorCopy(ent->s.origin, origin);
    AddScaled(origin, bone.origin[0], forward, origin);
    AddScaled(origin, bone.origin[1], left, origin);
    AddScaled(origin, bone.origin[2], up, origin);
    float entityAxis[3][3], boneAxis[3][3], worldAxis[3][3];
    for (int i = 0; i < 3; i++) {
        entityAxis[0][i] = forward[i];
        entityAxis[1][i] = left[i];
        entityAxis[2][i] = up[i];
        for (int j = 0; j < 3; j++) boneAxis[i][j] = bone.axis[i][j];
    }
    // The rows of boneAxis are expressed in entity axes; multiplying by those axes turns them into
    // world directions.
    Matrix3x3Multiply(boneAxis, entityAxis, worldAxis);
    orientation_t world;
    VectorCopy(origin, world.origin);
    for (int i = 0; i < 3; i++) VectorCopy(worldAxis[i], world.axis[i]);

    vec3_t centre;
    SphereCentre(world, h.offset1, centre);
    if (hit) dt.debugCircle(centre, h.radius1, 1, 0.5f, 0, 1, qfalse);
    else dt.debugCircle(centre, h.radius1, 0, 0.5f, 1, 1, qfalse);
    if (h.radius2 <= 0) return;
    SphereCentre(world, h.offset2, centre);
    if (hit) dt.debugCircle(centre, h.radius2, 1, 0, 0.5f, 1, qfalse);
    else dt.debugCircle(centre, h.radius2, 0.5f, 0, 1, 1, qfalse);
}

/* ----------------------------------------------------------- the trace */

static void ClearToMiss(trace_t *result, const vec3_t end) {
    // Both kinds of miss end here. The end point is set again from the caller's world-space end
    // because the box trace ran in the entity's frame.
    result->allsolid = result->startsolid = 0;
    result->fraction = 1.0f;
    VectorCopy(end, result->endpos);
    result->entityNum = HITLOC_MISS_ENTITY;
    result->location = HITLOC_MISS_LOCATION;
    result->ent = nullptr;
}

void CM_DeepTrace(trace_t *result, const vec3_t start, const vec3_t end, int mask, gentity_t *ent) {
    vec3_t localStart, localEnd, forward, left, up;
    VectorSubtract(start, ent->s.origin, localStart);
    VectorSubtract(end, ent->s.origin, localEnd);

    // The bounds, in the entity's own frame.
    vec3_t mins, maxs;
    for (int i = 0; i < 3; i++) {
        mins[i] = ent->r.mins[i] - HITLOC_BOUNDS_GROWTH;
        maxs[i] = ent->r.maxs[i] + HITLOC_BOUNDS_GROWTH;
    }
    // This takes over the shared temporary box, so a box the caller set up earlier is gone after a
    // deep trace.
    const clipHandle_t box = CM_TempBoxModel(mins, maxs, ent->r.contents);
    AngleVectorsLeft(ent->s.angles, forward, left, up);
    vec3_t s, e;
    const vec3_t zero = {0, 0, 0};
    // Dot products with the entity's axes turn the offsets into its frame. A rotation keeps
    // lengths, so a fraction found there also holds for the world segment.
    s[0] = DotProduct(localStart, forward), s[1] = DotProduct(localStart, left), s[2] = DotProduct(localStart, up);
    e[0] = DotProduct(localEnd, forward), e[1] = DotProduct(localEnd, left), e[2] = DotProduct(localEnd, up);
    // Zero extents make this a point trace. A start inside the grown box sets a solid flag, so the
    // bones are still tested even if the fraction stayed at 1.
    CM_BoxTrace(result, s, e, zero, zero, box, mask, qfalse);
    // A bounds miss is a miss like any other: whatever the box trace left
    // in the entity number would name an entity that was never hit.
    if (result->fraction == 1.0f && !result->startsolid && !result->allsolid) {
        ClearToMiss(result, end);
        return;
    }

    for (int location = 0; location < HITLOC_COUNT; location++) {
        // An entity without a model, or a model without this bone, skips the location rather than
        // ending the search.
        const int tag = ent->r.tiki ? TIKI_Tag_NameToNum(ent->r.tiki, hitLocations[location].bone) : -1;
        if (tag < 0 || !dt.tagOrientation) continue;
        const orientation_t bone = dt.tagOrientation(ent, tag);
        if (!TestHitLocation(result, bone, location, s, e)) {
            DrawHitLocation(ent, bone, location, false);
            continue;
        }
        DrawHitLocation(ent, bone, location, true);
        // The solid flags came from the grown box, not from a limb, so they must not reach the
        // caller.
        result->allsolid = result->startsolid = 0;
        // The fraction is now the sphere's, not the box's. Applied to the caller's own start and
        // end it gives a world point: 0.25 of a move from x = 100 to 300 ends at 150.
        for (int i = 0; i < 3; i++) result->endpos[i] = start[i] + result->fraction * (end[i] - start[i]);
        result->contents = ent->r.contents;
        result->entityNum = ent->s.number;
        result->location = location;
        result->ent = nullptr;
        return;
    }
    // The segment crossed the grown bounds but no sphere that could be tested.
    ClearToMiss(result, end);
}

// Traces into a record of its own, so the running trace changes only when this entity is hit
// sooner.
qboolean CM_DeepTraceClip(trace_t *running, const vec3_t start, const vec3_t end, int mask, gentity_t *ent) {
    trace_t own;
    // The whole record is copied on a hit, so it starts from zeros rather than undefined bytes.
    memset(&own, 0, sizeof(own));
    CM_DeepTrace(&own, start, end, mask, ent);
    if (own.location < 0 || own.entityNum == HITLOC_MISS_ENTITY) return qfalse;
    // A tie keeps the earlier result. A sphere hit clamped to fraction 1 therefore cannot replace
    // a running trace that is still at 1.
    if (own.fraction >= running->fraction) return qfalse;
    *running = own;
    return qtrue;
}
