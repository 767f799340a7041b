// The geometry library: vectors, angles, axes, bounds, planes, colours,
// clamps, small generators and noise. Its other files hold the wire's
// direction table (math_directions.cpp), quaternions (math_quaternion.cpp)
// and 4x4 matrices (math_matrix.cpp); mathlib.h declares them all.
//
// Every routine takes and fills caller arrays and tolerates an output that
// aliases an input, so products go through a local before they are stored.
#include "core/mathlib.h"

#include <cfloat>
#include <cstring>

#include "core/random.h"

const vec3_t vec3_origin = {0, 0, 0};
const vec3_t axisDefault[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

/* -------------------------------------------------------------- vectors */

void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
    vec3_t r = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    VectorCopy(r, out);
}

vec_t VectorLength(const vec3_t v) { return std::sqrt(DotProduct(v, v)); }
vec_t VectorLengthSquared(const vec3_t v) { return DotProduct(v, v); }

// The old length comes back so callers can spot a zero vector: PlaneFromPoints treats a return of
// 0 as collinear input.
vec_t VectorNormalize(vec3_t v) {
    float length = std::sqrt(DotProduct(v, v));
    if (length != 0.0f) VectorScale(v, 1.0f / length, v);
    return length;
}

vec_t VectorNormalize2(const vec3_t v, vec3_t out) {
    float length = std::sqrt(DotProduct(v, v));
    if (length != 0.0f) {
        VectorScale(v, 1.0f / length, out);
    } else {
        VectorClear(out);
    }
    return length;
}

// A zero vector stays zero here, because Q_rsqrt(0) is large but finite and multiplies zeros.
// Other results are only close to unit length, as the root is an estimate.
void VectorNormalizeFast(vec3_t v) { VectorScale(v, Q_rsqrt(DotProduct(v, v)), v); }

vec_t Vector2Normalize(vec2_t v) { return Vector2Normalize2(v, v); }

vec_t Vector2Normalize2(const vec2_t v, vec2_t out) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (length != 0.0f) {
        float il = 1.0f / length;
        out[0] = v[0] * il;
        out[1] = v[1] * il;
    } else {
        out[0] = out[1] = 0.0f;
    }
    return length;
}

vec_t VectorMaxComponent(const vec3_t v) { return std::fmax(v[0], std::fmax(v[1], v[2])); }
vec_t VectorMinComponent(const vec3_t v) { return std::fmin(v[0], std::fmin(v[1], v[2])); }

// Dividing by the largest component keeps the hue and brings that component to 1: (0.5, 0.25, 0)
// becomes (1, 0.5, 0).
void NormalizeColor(const vec3_t in, vec3_t out) {
    float max = VectorMaxComponent(in);
    if (max == 0.0f) {
        VectorClear(out);
    } else {
        VectorScale(in, 1.0f / max, out);
    }
}

// Maps each component from [-1, 1] to [0, 1], so (0, 0, 1) becomes (0.5, 0.5, 1). A zero normal
// gives 0.5 in all three, since VectorNormalize2 clears its output.
void NormalToColor(const vec3_t normal, vec3_t color) {
    vec3_t n;
    VectorNormalize2(normal, n);
    for (int i = 0; i < 3; i++) color[i] = n[i] * 0.5f + 0.5f;
}

void PerpendicularVector(vec3_t dst, const vec3_t src) {
    // Project the axis the vector leans on least; ties keep the earlier axis.
    int pos = 0;
    // Starting at 1 suits a unit src, which has at least one component below 1. For (0, 0, 1) axis
    // 0 wins with 0, the tie on axis 1 is ignored, and the result is (1, 0, 0).
    float minelem = 1.0f;
    for (int i = 0; i < 3; i++) {
        if (std::fabs(src[i]) < minelem) {
            pos = i;
            minelem = std::fabs(src[i]);
        }
    }
    vec3_t temp = {0, 0, 0};
    temp[pos] = 1.0f;
    ProjectPointOnPlane(dst, temp, src);
    VectorNormalize(dst);
}

void MakePerpendicularVectors(const vec3_t forward, vec3_t right, vec3_t up) {
    // A rotated copy of forward can never be parallel to it.
    vec3_t r = {forward[2], -forward[0], forward[1]};
    float d = DotProduct(r, forward);
    // Removes the part of r that lies along forward. The dot product is not divided by forward's
    // squared length, so forward must be a unit vector for r to end up perpendicular.
    VectorMultiplyAdd(r, -d, forward, r);
    VectorNormalize(r);
    CrossProduct(r, forward, up);
    // Stored last because right may be the same array as forward, which the cross product above
    // still reads.
    VectorCopy(r, right);
}

// The plane passes through the origin. Dividing by the squared normal lets the normal have any
// length: p (1, 2, 3) with normal (0, 0, 2) gives d = 6 / 4 = 1.5 and the result (1, 2, 0).
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal) {
    float denom = DotProduct(normal, normal);
    if (denom == 0.0f) {  // no plane to project onto
        VectorCopy(p, dst);
        return;
    }
    float d = DotProduct(normal, p) / denom;
    VectorMultiplyAdd(p, -d, normal, dst);
}

void ProjectPointOntoLine(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd, vec3_t out) {
    vec3_t dir, rel;
    VectorSubtract(lineEnd, lineStart, dir);
    VectorSubtract(point, lineStart, rel);
    float len2 = DotProduct(dir, dir);
    // The parameter is not clamped, so the result can lie beyond either end point. When both ends
    // coincide, t = 0 returns lineStart instead of dividing by zero.
    float t = len2 != 0.0f ? DotProduct(rel, dir) / len2 : 0.0f;
    VectorMultiplyAdd(lineStart, t, dir, out);
}

// Like ProjectPointOntoLine, but with an estimated unit direction in place of the division, so the
// result is approximate. Points behind lineStart project behind it, as the distance along dir is
// not clamped.
void ProjectPointOntoRay(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd, vec3_t out) {
    vec3_t dir, rel;
    VectorSubtract(lineEnd, lineStart, dir);
    VectorScale(dir, Q_rsqrt(DotProduct(dir, dir)), dir);
    VectorSubtract(point, lineStart, rel);
    VectorMultiplyAdd(lineStart, DotProduct(rel, dir), dir, out);
}

// Moves the point into a frame whose third axis is dir, turns it about that axis and moves it
// back. Positive degrees turn counterclockwise seen from the tip of dir: about (0, 0, 1), 90
// degrees takes (1, 0, 0) to (0, 1, 0).
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
    vec3_t vr, vup;
    PerpendicularVector(vr, dir);
    CrossProduct(vr, dir, vup);

    float m[3][3], im[3][3], zrot[3][3], tmp[3][3], rot[3][3];
    for (int i = 0; i < 3; i++) {
        m[i][0] = vr[i];
        m[i][1] = vup[i];
        m[i][2] = dir[i];
    }
    // The transpose stands in for the inverse, which holds only while the three columns are
    // orthonormal, so dir must have unit length.
    MatrixTranspose(m, im);

    float rad = DEG2RAD(degrees);
    std::memset(zrot, 0, sizeof(zrot));
    zrot[0][0] = zrot[1][1] = std::cos(rad);
    zrot[0][1] = std::sin(rad);
    zrot[1][0] = -std::sin(rad);
    zrot[2][2] = 1.0f;

    MatrixMultiply(m, zrot, tmp);
    MatrixMultiply(tmp, im, rot);
    vec3_t r;
    for (int i = 0; i < 3; i++) r[i] = DotProduct(rot[i], point);
    VectorCopy(r, dst);
}

// The normal points to the side from which p0, p1, p2 run counterclockwise: (0,0,0), (1,0,0),
// (0,1,0) give (0, 0, 1). PlaneFromPoints returns the opposite side for the same order. Collinear
// points leave a zero normal if their cross product is exactly zero.
void TriangleNormal(const vec3_t p0, const vec3_t p1, const vec3_t p2, vec3_t normal) {
    vec3_t d1, d2;
    VectorSubtract(p0, p1, d1);
    VectorSubtract(p0, p2, d2);
    // Scaling the edges first keeps the size of the triangle out of the cross product, so very
    // small or large triangles do not underflow or overflow there.
    VectorNormalize(d1);
    VectorNormalize(d2);
    CrossProduct(d1, d2, normal);
    VectorNormalize(normal);
}

float SegmentDistanceSquared(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2,
                             float *sOut, float *tOut) {
    // Closest points of two segments: minimise over s, t in [0, 1], with the
    // degenerate (point) segments handled before any division.
    vec3_t d1, d2, r;
    VectorSubtract(p2, p1, d1);
    VectorSubtract(q2, q1, d2);
    VectorSubtract(p1, q1, r);
    // With r = p1 - q1, these are the coefficients of the squared distance as a quadratic in s and
    // t. a and e are squared lengths, so they also serve as the test for point segments.
    double a = DotProduct(d1, d1), e = DotProduct(d2, d2), f = DotProduct(d2, r);
    double s, t;
    const double eps = 1e-12;
    if (a <= eps && e <= eps) {
        s = t = 0.0;
    } else if (a <= eps) {
        s = 0.0;
        t = ClampDouble(f / e, 0.0, 1.0);
    } else {
        double c = DotProduct(d1, r);
        if (e <= eps) {
            t = 0.0;
            s = ClampDouble(-c / a, 0.0, 1.0);
        } else {
            double b = DotProduct(d1, d2);
            double denom = a * e - b * b;
            // denom is a * e times the squared sine of the angle between the segments, hence a
            // threshold relative to a * e. For near-parallel segments many pairs are equally
            // close, so s = 0 is picked and t follows from it.
            s = denom > eps * a * e ? ClampDouble((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            // The best t for the chosen s. If it falls outside [0, 1] it is pinned to that end and
            // s must be solved again for the pinned point. For (0,0,0)-(2,0,0) against
            // (1,1,0)-(1,3,0), s = 0.5 and t = -0.5, so t becomes 0, s stays 0.5 and the squared
            // distance is 1.
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = ClampDouble(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = ClampDouble((b - c) / a, 0.0, 1.0);
            }
        }
    }
    double dist2 = 0.0;
    for (int i = 0; i < 3; i++) {
        double diff = (p1[i] + s * d1[i]) - (q1[i] + t * d2[i]);
        dist2 += diff * diff;
    }
    if (sOut) *sOut = (float)s;
    if (tOut) *tOut = (float)t;
    return (float)dist2;
}

float SegmentDistance(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2, float *s, float *t) {
    return std::sqrt(SegmentDistanceSquared(p1, p2, q1, q2, s, t));
}

// The sphere is centred on the origin of the box's coordinates, not on the middle of the box. Mins
// (-3, -1, 0) and maxs (1, 4, 0) give the corner (3, 4, 0) and radius 5.
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) corner[i] = std::fmax(std::fabs(mins[i]), std::fabs(maxs[i]));
    return VectorLength(corner);
}

/* --------------------------------------------------------------- angles */

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    const float toRad = (float)(M_PI / 180.0);
    float y = angles[1] * toRad, p = angles[0] * toRad;
    float sy = std::sin(y), cy = std::cos(y), sp = std::sin(p), cp = std::cos(p);
    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    // Roll leaves forward unchanged, so its sine and cosine are computed only when right or up is
    // wanted. Each output may be null.
    if (right || up) {
        float r = angles[2] * toRad;
        float sr = std::sin(r), cr = std::cos(r);
        if (right) {
            right[0] = -sr * sp * cy + cr * sy;
            right[1] = -sr * sp * sy - cr * cy;
            right[2] = -sr * cp;
        }
        if (up) {
            up[0] = cr * sp * cy + sr * sy;
            up[1] = cr * sp * sy - sr * cy;
            up[2] = cr * cp;
        }
    }
}

void AngleVectorsLeft(const vec3_t angles, vec3_t forward, vec3_t left, vec3_t up) {
    AngleVectors(angles, forward, left, up);
    if (left) VectorNegate(left, left);
}

// Inverse of the forward vector of AngleVectors, with roll 0. Pitch comes out at or below zero: 45
// degrees up is -45, while 45 degrees down is -315, the same direction as 45.
void VectorToAngles(const vec3_t value, vec3_t angles) {
    float yaw, pitch;
    if (value[1] == 0.0f && value[0] == 0.0f) {
        yaw = 0.0f;
        // Straight up or down has no yaw, so it is fixed at 0. A zero vector also lands here and
        // gets -270, the straight-down answer.
        pitch = value[2] > 0.0f ? -90.0f : -270.0f;
    } else {
        yaw = RAD2DEG(std::atan2(value[1], value[0]));
        if (yaw < 0.0f) yaw += 360.0f;
        float forward = std::sqrt(value[0] * value[0] + value[1] * value[1]);
        float p = RAD2DEG(std::atan2(value[2], forward));
        if (p < 0.0f) p += 360.0f;
        pitch = -p;
    }
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0.0f;
}

// Needs a unit vector, because the horizontal length is derived from the z component alone. Unlike
// VectorToAngles it returns pitch in [0, 360), so straight up is 270 and straight down 90.
void UnitVectorToAngles(const vec3_t vec, vec3_t angles) {
    float yaw, pitch;
    if (vec[1] == 0.0f && vec[0] == 0.0f) {
        yaw = 0.0f;
        pitch = vec[2] > 0.0f ? -90.0f : -270.0f;
    } else {
        yaw = RAD2DEG(std::atan2(vec[1], vec[0]));
        if (yaw < 0.0f) yaw += 360.0f;
        // Rounding can push the square of z slightly above 1; the fmax keeps the root from
        // returning NaN.
        float forward = std::sqrt(std::fmax(0.0f, 1.0f - vec[2] * vec[2]));
        pitch = -RAD2DEG(std::atan2(vec[2], forward));
    }
    if (pitch < 0.0f) pitch += 360.0f;
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0.0f;
}

// 90 becomes 16384 steps and returns as 90; -90 becomes -16384, which the mask turns into 49152,
// or 270. The scaled angle must fit an int before the mask is applied.
float AngleQuantize360(float a) {
    // 1/65536 turn; the mask wraps negative angles into [0, 360).
    return (360.0f / 65536.0f) * ((int)(a * (65536.0f / 360.0f)) & 65535);
}

float AngleQuantize180(float a) {
    a = AngleQuantize360(a);
    return a > 180.0f ? a - 360.0f : a;
}

// Signed shortest turn from b to a, with the precision of one quantising step: 10 against 350
// gives about 20.0006. AngleSubtract does the same without quantising.
float AngleDelta(float a, float b) { return AngleQuantize180(a - b); }

float AngleSubtract(float a, float b) {
    float d = a - b;
    // Far-out values are reduced first so the stepping below stays short.
    if (std::fabs(d) > 3600.0f) d = std::fmod(d, 360.0f);
    while (d > 180.0f) d -= 360.0f;
    while (d < -180.0f) d += 360.0f;
    // The result lies in [-180, 180]; both ends are kept, since neither loop moves an exact half
    // turn.
    return d;
}

void AnglesSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
    for (int i = 0; i < 3; i++) out[i] = AngleSubtract(a[i], b[i]);
}

float AngleNormalize360(float a) {
    float r = std::fmod(a, 360.0f);
    if (r < 0.0f) r += 360.0f;
    if (r >= 360.0f) r -= 360.0f;  // a tiny negative rounds up to 360
    return r;
}

// The range is (-180, 180]: 270 becomes -90, and -180 comes back as 180.
float AngleNormalize180(float a) {
    a = AngleNormalize360(a);
    return a > 180.0f ? a - 360.0f : a;
}

// Takes the short way round with at most one full turn of correction, so the inputs must not be
// several turns apart. From 350 to 10, the target becomes 370 and the halfway value is 360; the
// result is not wrapped.
float AngleLerp(float from, float to, float frac) {
    if (to - from > 180.0f) to -= 360.0f;
    if (to - from < -180.0f) to += 360.0f;
    return from + frac * (to - from);
}

// The wrap of b depends on reference, not on a. With a = 10, b = 350, reference = 0 and frac =
// 0.5, b becomes -10 and the result is 0.
float AngleLerpRelative(float a, float b, float reference, float frac) {
    if (b - reference > 180.0f) b -= 360.0f;
    if (b - reference < -180.0f) b += 360.0f;
    return a + frac * (b - a);
}

/* ------------------------------------------------ axes and 3x3 matrices */

void AxisClear(vec3_t axis[3]) { AxisCopy(axisDefault, axis); }

void AxisCopy(const vec3_t in[3], vec3_t out[3]) {
    VectorCopy(in[0], out[0]);
    VectorCopy(in[1], out[1]);
    VectorCopy(in[2], out[2]);
}

void AnglesToAxis(const vec3_t angles, vec3_t axis[3]) { AngleVectorsLeft(angles, axis[0], axis[1], axis[2]); }

// Row 0 must be a unit vector. The order matters: row 1 is rolled first, so that row 2, the cross
// product of the other two, turns with it.
void AxisFromForward(vec3_t axis[3], float roll) {
    PerpendicularVector(axis[1], axis[0]);
    if (roll != 0.0f) {
        vec3_t turned;
        RotatePointAroundVector(turned, axis[0], axis[1], roll);
        VectorCopy(turned, axis[1]);
    }
    CrossProduct(axis[0], axis[1], axis[2]);
}

void MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    float r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(out, r, sizeof(r));
}

void Matrix3x3Multiply(const float a[3][3], const float b[3][3], float out[3][3]) { MatrixMultiply(a, b, out); }

void MatrixTranspose(const float in[3][3], float out[3][3]) {
    float r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = in[j][i];
    std::memcpy(out, r, sizeof(r));
}

// Each output component is the dot product with one row. VectorRotateTranspose sums the rows
// instead, and undoes this when the rows are orthonormal. With forward (0, 1, 0) and left (-1, 0,
// 0), (1, 0, 0) goes to (0, -1, 0) here and to (0, 1, 0) there.
void VectorRotate(const vec3_t in, const vec3_t axis[3], vec3_t out) {
    vec3_t r = {DotProduct(in, axis[0]), DotProduct(in, axis[1]), DotProduct(in, axis[2])};
    VectorCopy(r, out);
}

void MatrixTransformVector(const float m[3][3], const vec3_t in, vec3_t out) { VectorRotate(in, m, out); }

void VectorRotateTranspose(const vec3_t in, const vec3_t axis[3], vec3_t out) {
    vec3_t r;
    for (int i = 0; i < 3; i++) r[i] = in[0] * axis[0][i] + in[1] * axis[1][i] + in[2] * axis[2][i];
    VectorCopy(r, out);
}

/* --------------------------------------------------------------- bounds */

void ClearBounds(vec3_t mins, vec3_t maxs) {
    // An inside-out box, so the first point added replaces both corners. This works for
    // coordinates within these limits, and BoundsAreCleared compares against exactly the same
    // values, so the two must change together.
    mins[0] = mins[1] = mins[2] = 99999.0f;
    maxs[0] = maxs[1] = maxs[2] = -99999.0f;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        if (v[i] < mins[i]) mins[i] = v[i];
        // Not an else branch: the first point added to a cleared box has to set both its min and
        // its max.
        if (v[i] > maxs[i]) maxs[i] = v[i];
    }
}

qboolean BoundsAreCleared(const vec3_t mins, const vec3_t maxs) {
    for (int i = 0; i < 3; i++)
        if (mins[i] != 99999.0f || maxs[i] != -99999.0f) return qfalse;
    return qtrue;
}

// Boxes that merely share a face, edge or corner count as intersecting.
qboolean BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
    for (int i = 0; i < 3; i++)
        if (maxs[i] < mins2[i] || mins[i] > maxs2[i]) return qfalse;
    return qtrue;
}

qboolean BoundsContainPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point) {
    for (int i = 0; i < 3; i++)
        if (point[i] < mins[i] || point[i] > maxs[i]) return qfalse;
    return qtrue;
}

qboolean BoundsTouchSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, float radius) {
    // Distance from the centre to the nearest point of the box.
    float d2 = 0.0f;
    for (int i = 0; i < 3; i++) {
        float d = 0.0f;
        if (origin[i] < mins[i]) d = mins[i] - origin[i];
        else if (origin[i] > maxs[i]) d = origin[i] - maxs[i];
        d2 += d * d;
    }
    return d2 <= radius * radius ? qtrue : qfalse;
}

void RotateBoundsByAxis(const vec3_t mins, const vec3_t maxs, const vec3_t axis[3], vec3_t outMins,
                        vec3_t outMaxs) {
    // The corners are gathered in locals because the outputs may be the input arrays, which the
    // loop reads to the end.
    vec3_t lo, hi;
    ClearBounds(lo, hi);
    for (int i = 0; i < 8; i++) {
        // The three bits of i select min or max per axis, so i = 5 takes maxs x, mins y and maxs
        // z. The box around the eight turned corners encloses the turned box and is often larger
        // than it.
        vec3_t corner = {(i & 1) ? maxs[0] : mins[0], (i & 2) ? maxs[1] : mins[1], (i & 4) ? maxs[2] : mins[2]};
        vec3_t rotated;
        VectorRotateTranspose(corner, axis, rotated);
        AddPointToBounds(rotated, lo, hi);
    }
    VectorCopy(lo, outMins);
    VectorCopy(hi, outMaxs);
}

void RotateBoundsByAngles(const vec3_t mins, const vec3_t maxs, const vec3_t angles, vec3_t outMins,
                          vec3_t outMaxs) {
    vec3_t axis[3];
    AnglesToAxis(angles, axis);
    RotateBoundsByAxis(mins, maxs, axis, outMins, outMaxs);
}

// Truncates toward zero and clamps into [0, max]; clamping in float first
// keeps a hostile value (huge, NaN) from an undefined conversion.
static int PackField(float v, int max) {
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also gives 0.
    if (!(v > 0.0f)) return 0;
    if (v >= (float)max) return max;
    return (int)v;
}

// Packs 9, 8, 5 and 9 bits, 31 in all, so the result is never negative. The x and y of mins are
// ignored, since unpacking mirrors them from maxs. Mins z of -8 with maxs (15, 15, 32) stores 15,
// 15, 8 and 32, giving 135273999.
int BoundingBoxToInteger(const vec3_t mins, const vec3_t maxs) {
    int x = PackField(maxs[0], 511);
    int y = PackField(maxs[1], 255);
    // The offset of 16 lets five bits cover a bottom from -16 to 15; lower or higher values are
    // clamped.
    int zd = PackField(mins[2] + 16.0f, 31);
    int zu = PackField(maxs[2], 511);
    return x | (y << 9) | (zd << 17) | (zu << 22);
}

// Fractions and clamped amounts are not recovered, so packing and unpacking returns the same box
// only for whole values in range that are symmetric in x and y.
void IntegerToBoundingBox(int num, vec3_t mins, vec3_t maxs) {
    unsigned n = (unsigned)num;
    float x = (float)(n & 511), y = (float)((n >> 9) & 255);
    float zd = (float)((n >> 17) & 31), zu = (float)((n >> 22) & 511);
    VectorSet(mins, -x, -y, zd - 16.0f);
    VectorSet(maxs, x, y, zu);
}

/* --------------------------------------------------------------- planes */

void SetPlaneSignbits(cplane_t *plane) {
    int bits = 0;
    for (int j = 0; j < 3; j++)
        if (plane->normal[j] < 0.0f) bits |= 1 << j;
    plane->signbits = (byte)bits;
}

// Returns 1 for a box in front of the plane, 2 for one behind and 3 for one that straddles it.
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const cplane_t *p) {
    // A type below 3 is the index of the axis the normal points along, in the positive direction,
    // so one coordinate per corner decides and the normal itself is not read.
    if (p->type < 3) {
        if (p->dist <= mins[p->type]) return 1;
        if (p->dist >= maxs[p->type]) return 2;
        return 3;
    }
    // The far corner takes maxs where the normal is positive, the near one mins.
    float dist1 = 0.0f, dist2 = 0.0f;
    if (p->signbits < 8) {
        for (int i = 0; i < 3; i++) {
            bool negative = (p->signbits >> i) & 1;
            dist1 += p->normal[i] * (negative ? mins[i] : maxs[i]);
            dist2 += p->normal[i] * (negative ? maxs[i] : mins[i]);
        }
    }
    int sides = 0;
    // For the box (0,0,0)-(1,1,1), normal (0.6, -0.8, 0) and distance 0, signbits is 2, dist1 is
    // 0.6 and dist2 is -0.8, so both bits are set and the result is 3.
    if (dist1 >= p->dist) sides = 1;
    if (dist2 < p->dist) sides |= 2;
    return sides;
}

qboolean PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t d1, d2;
    VectorSubtract(b, a, d1);
    VectorSubtract(c, a, d2);
    // This operand order makes the normal face the side from which a, b, c run clockwise: (0,0,0),
    // (1,0,0), (0,1,0) give (0, 0, -1).
    CrossProduct(d2, d1, plane);
    if (VectorNormalize(plane) == 0.0f) return qfalse;
    // The distance has to be taken after the normal is scaled to unit length. On the false return
    // above, element 3 is left unwritten.
    plane[3] = DotProduct(a, plane);
    return qtrue;
}

qboolean RayPlaneIntersection(const vec3_t origin, const vec3_t dir, const vec3_t normal, float dist,
                              vec3_t out) {
    vec3_t d;
    if (VectorNormalize2(dir, d) == 0.0f) return qfalse;
    float denom = DotProduct(normal, d);
    if (denom == 0.0f) return qfalse;
    // t may be negative, so a plane behind the origin is also reported. From (0, 0, 10) along (0,
    // 0, -2) to the plane z = 4, d is (0, 0, -1), t = -6 / -1 = 6 and the hit is at z = 4.
    float t = (dist - DotProduct(normal, origin)) / denom;
    VectorMultiplyAdd(origin, t, d, out);
    return qtrue;
}

qboolean SegmentPlaneIntersection(const vec3_t start, const vec3_t end, const vec3_t normal, float dist,
                                  float *frac, vec3_t out) {
    float d1 = DotProduct(start, normal) - dist;
    float d2 = DotProduct(end, normal) - dist;
    if (d1 == d2) return qfalse;
    // The fraction is not limited to [0, 1], so callers must test it to learn whether the crossing
    // lies between the ends. Signed distances of 3 and -1 give 3 / 4 = 0.75.
    float f = d1 / (d1 - d2);
    vec3_t delta;
    VectorSubtract(end, start, delta);
    if (frac) *frac = f;
    VectorMultiplyAdd(start, f, delta, out);
    return qtrue;
}

// Cramer's rule: each distance weights the cross product of the other two normals, divided by the
// determinant. The limit on the determinant is absolute, so it presumes normals of about unit
// length.
qboolean PlanesIntersection(const vec4_t p1, const vec4_t p2, const vec4_t p3, vec3_t out) {
    vec3_t c23, c31, c12;
    CrossProduct(p2, p3, c23);
    CrossProduct(p3, p1, c31);
    CrossProduct(p1, p2, c12);
    float denom = DotProduct(p1, c23);
    if (std::fabs(denom) < 1e-6f) return qfalse;
    vec3_t r = {0, 0, 0};
    VectorMultiplyAdd(r, p1[3], c23, r);
    VectorMultiplyAdd(r, p2[3], c31, r);
    VectorMultiplyAdd(r, p3[3], c12, r);
    VectorScale(r, 1.0f / denom, out);
    return qtrue;
}

/* ------------------------------------------ colours, clamps and scalars */

static unsigned ColorByte(float c) {
    if (!(c > 0.0f)) return 0;  // NaN too
    // Truncates rather than rounds, so 0.5 becomes 127. Handling 1 and above separately keeps the
    // conversion within a byte.
    return c >= 1.0f ? 255u : (unsigned)(c * 255.0f);
}

// Red takes the lowest byte and the top byte stays 0 for ColorBytes4 to fill: (1, 0, 0.5) gives
// 255 + 127 * 65536 = 8323327.
unsigned ColorBytes3(float r, float g, float b) { return ColorByte(r) | (ColorByte(g) << 8) | (ColorByte(b) << 16); }

unsigned ColorBytes4(float r, float g, float b, float a) { return ColorBytes3(r, g, b) | (ColorByte(a) << 24); }

// Saturates before narrowing, so 300 becomes 127, where a bare cast would keep just the low eight
// bits and give 44.
signed char ClampChar(int i) { return (signed char)ClampInt(i, -128, 127); }
short ClampShort(int i) { return (short)ClampInt(i, -32768, 32767); }
byte ClampByte(int i) { return (byte)ClampInt(i, 0, 255); }

void ClampColor(vec4_t color) {
    for (int i = 0; i < 4; i++) color[i] = ClampFloat(color[i], 0.0f, 1.0f);
}

int ClampInt(int value, int min, int max) { return value < min ? min : (value > max ? max : value); }
// NaN fails both comparisons and is returned unchanged.
float ClampFloat(float value, float min, float max) { return value < min ? min : (value > max ? max : value); }
double ClampDouble(double value, double min, double max) { return value < min ? min : (value > max ? max : value); }

float Q_fabs(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits &= 0x7fffffffu;
    std::memcpy(&f, &bits, 4);
    return f;
}

// An argument outside [-1, 1] makes acos return NaN, which passes both comparisons and reaches the
// caller.
float Q_acos(float c) {
    float angle = std::acos(c);
    if (angle > (float)M_PI) return (float)M_PI;
    if (angle < -(float)M_PI) return (float)M_PI;
    return angle;
}

// Halving and negating the exponent through the integer bits gives a first guess, which one Newton
// step refines to within about 0.2 percent: 4 gives about 0.499. The argument must be positive for
// a meaningful result.
float Q_rsqrt(float number) {
    int32_t i;
    float y = number;
    std::memcpy(&i, &y, 4);
    i = 0x5f3759df - (i >> 1);
    std::memcpy(&y, &i, 4);
    return y * (1.5f - 0.5f * number * y * y);
}

// Halves go upward, not away from zero: 2.5 gives 3 and -2.5 gives -2.
float RoundFloat(float f) { return std::floor(f + 0.5f); }

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    // A power of two is returned as it is, 5 gives 8, and zero or negative input gives 1. The loop
    // stops at 1 << 30, as another shift would overflow an int.
    return p;
}

// Counts the halvings down to 1: 10, 5, 2, 1 gives 3. Input of 1 or less gives 0.
int Log2Floor(int n) {
    int r = 0;
    while (n > 1) {
        n >>= 1;
        r++;
    }
    return r;
}

qboolean FloatIsNaN(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // With the sign removed, infinity is exactly 0x7f800000 and each NaN is above it. Testing the
    // bits still works where fast-math options let f != f be optimised away.
    return (bits & 0x7fffffffu) > 0x7f800000u ? qtrue : qfalse;
}

// Zero counts as positive in all three sign functions, so the result is never 0.
int SignInt(int i) { return i < 0 ? -1 : 1; }
float SignFloat(float f) { return f < 0.0f ? -1.0f : 1.0f; }
double SignDouble(double d) { return d < 0.0 ? -1.0 : 1.0; }
float AbsDifferenceFloat(float a, float b) { return std::fabs(a - b); }
double AbsDifferenceDouble(double a, double b) { return std::fabs(a - b); }
// The comparison is strict, so a tolerance of 0 reports even identical values as different.
qboolean NearlyEqualFloat(float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; }
qboolean NearlyEqualDouble(double a, double b, double tolerance) { return std::fabs(a - b) < tolerance; }
qboolean NearlyZeroFloat(float f, float tolerance) { return std::fabs(f) < tolerance; }
qboolean NearlyZeroDouble(double d, double tolerance) { return std::fabs(d) < tolerance; }
float EpsilonFloat(void) { return 1e-6f; }
double EpsilonDouble(void) { return 1e-6; }

/* --------------------------------------------- random numbers and noise */

uint32_t RandomNext(uint32_t *seed) {
    *seed = *seed * 69069u + 1u;
    return *seed;
}

// Sixteen bits fit a float exactly, so the largest result is 65535 / 65536 and never rounds up to
// 1. The low 16 bits of this generator repeat after 65536 draws.
float RandomUnit(uint32_t *seed) { return (float)(RandomNext(seed) & 0xffff) / 65536.0f; }

float RandomSigned(uint32_t *seed) { return 2.0f * (RandomUnit(seed) - 0.5f); }

float RandomExponential(float mean) {
    float u;
    do {
        // Zero is drawn again because its logarithm is infinite. The negated logarithm of a
        // uniform value, times mean, is exponentially distributed.
        u = (float)Rand_Next() / (float)RAND_MAX_15;
    } while (u == 0.0f);
    return -mean * std::log(u);
}

// State kept between calls: the spare value of RandomGaussian and the tables of Noise1D. Nothing
// locks it, so these two functions must not run on several threads at once.
static struct {
    bool haveGaussian = false;
    float gaussian = 0.0f;
    bool noiseReady = false;
    int perm[256];
    float grad[256];
} mrand;

// Each accepted point yields two independent normal values with mean 0 and deviation 1. One is
// returned and the other kept, so every second call draws nothing from Rand_Next.
float RandomGaussian(void) {
    if (mrand.haveGaussian) {
        mrand.haveGaussian = false;
        return mrand.gaussian;
    }
    float u, v, s;
    do {
        v = ((float)Rand_Next() / (float)RAND_MAX_15) * 2.0f - 1.0f;
        u = ((float)Rand_Next() / (float)RAND_MAX_15) * 2.0f - 1.0f;
        // Points outside the unit circle are rejected to keep the direction uniform, and the
        // centre because s is a divisor and goes through the logarithm.
        s = u * u + v * v;
    } while (s <= 0.0f || s >= 1.0f);
    float m = std::sqrt(-2.0f * std::log(s) / s);
    mrand.gaussian = u * m;
    mrand.haveGaussian = true;
    return v * m;
}

float Noise1D(float x) {
    // The tables are built on first use and take 511 draws from Rand_Next. The noise therefore
    // depends on the generator's state at that moment, and the first call shifts the sequence
    // other users see.
    if (!mrand.noiseReady) {
        for (int i = 0; i < 256; i++) {
            mrand.perm[i] = i;
            mrand.grad[i] = (float)((Rand_Next() % 512) - 256) / 256.0f;
        }
        // Shuffles by swapping from the last slot down, so perm remains a permutation of 0 to 255
        // and each gradient stays reachable.
        for (int j = 0; j < 255; j++) {
            int k = Rand_Next() % 256;
            int t = mrand.perm[255 - j];
            mrand.perm[255 - j] = mrand.perm[k];
            mrand.perm[k] = t;
        }
        mrand.noiseReady = true;
    }
    // The tables repeat every 256 entries, so any lattice point has a
    // successor; values beyond the float range of lattice points give 0.
    double xp = (double)x + 4096.0;
    if (!std::isfinite(xp) || std::fabs(xp) > 1e9) return 0.0f;
    double fl = std::floor(xp);
    long long i = (long long)fl;
    float f = (float)(xp - fl);
    float g0 = mrand.grad[mrand.perm[i & 255]];
    float g1 = mrand.grad[mrand.perm[(i + 1) & 255]];
    // Blends the two gradient ramps with the weight 3f^2 - 2f^3, which is flat at both ends, so
    // neighbouring cells join smoothly. Whole x gives 0; at f = 0.5 the weight is 0.5 and the
    // result is (g0 - g1) / 4.
    return f * g0 + ((f - 1.0f) * g1 - f * g0) * (3.0f - 2.0f * f) * f * f;
}
