// The geometry library: vectors, angles, axes, bounds, planes, the wire's
// direction table, colours, clamps, small generators and noise (this half),
// then quaternions and 4x4 matrices (second half).
//
// Every routine takes and fills caller arrays and tolerates an output that
// aliases an input, so products go through a local before they are stored.
#include "core/mathlib.h"

#include <cfloat>
#include <cstring>

#include "core/random.h"

const vec3_t vec3_origin = {0, 0, 0};
const vec3_t axisDefault[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// ---------------------------------------------------------------------------
// The direction table
// ---------------------------------------------------------------------------
// A geodesic sphere: each icosahedron face split into 16 triangles, pushed
// out to unit length (tools/dirtable/make_dirtable.py prints it). Both ends
// of a connection index this table, so its order is part of the protocol.
static const vec3_t dirTable[NUMVERTEXNORMALS] = {
    {-0.525731f, 0.000000f, 0.850651f},  // 0
    {-0.442863f, 0.238856f, 0.864188f},  // 1
    {-0.295242f, 0.000000f, 0.955423f},  // 2
    {0.295242f, 0.000000f, 0.955423f},  // 3
    {-0.162460f, -0.262866f, 0.951057f},  // 4
    {0.000000f, 0.000000f, 1.000000f},  // 5
    {0.162460f, -0.262866f, 0.951057f},  // 6
    {0.162460f, 0.262866f, 0.951057f},  // 7
    {-0.162460f, 0.262866f, 0.951057f},  // 8
    {-0.442863f, -0.238856f, 0.864188f},  // 9
    {0.442863f, -0.238856f, 0.864188f},  // 10
    {0.442863f, 0.238856f, 0.864188f},  // 11
    {0.000000f, -0.525731f, 0.850651f},  // 12
    {0.525731f, 0.000000f, 0.850651f},  // 13
    {0.000000f, 0.525731f, 0.850651f},  // 14
    {-0.309017f, -0.500000f, 0.809017f},  // 15
    {0.309017f, -0.500000f, 0.809017f},  // 16
    {0.309017f, 0.500000f, 0.809017f},  // 17
    {-0.309017f, 0.500000f, 0.809017f},  // 18
    {-0.681718f, -0.147621f, 0.716567f},  // 19
    {0.681718f, -0.147621f, 0.716567f},  // 20
    {0.681718f, 0.147621f, 0.716567f},  // 21
    {-0.681718f, 0.147621f, 0.716567f},  // 22
    {-0.587785f, -0.425325f, 0.688191f},  // 23
    {0.587785f, -0.425325f, 0.688191f},  // 24
    {0.587785f, 0.425325f, 0.688191f},  // 25
    {-0.587785f, 0.425325f, 0.688191f},  // 26
    {-0.147621f, -0.716567f, 0.681718f},  // 27
    {0.147621f, -0.716567f, 0.681718f},  // 28
    {0.147621f, 0.716567f, 0.681718f},  // 29
    {-0.147621f, 0.716567f, 0.681718f},  // 30
    {-0.425325f, -0.688191f, 0.587785f},  // 31
    {0.425325f, -0.688191f, 0.587785f},  // 32
    {0.425325f, 0.688191f, 0.587785f},  // 33
    {-0.425325f, 0.688191f, 0.587785f},  // 34
    {0.000000f, -0.850651f, 0.525731f},  // 35
    {0.850651f, 0.000000f, 0.525731f},  // 36
    {0.000000f, 0.850651f, 0.525731f},  // 37
    {-0.850651f, 0.000000f, 0.525731f},  // 38
    {-0.809017f, -0.309017f, 0.500000f},  // 39
    {0.809017f, -0.309017f, 0.500000f},  // 40
    {0.809017f, 0.309017f, 0.500000f},  // 41
    {-0.809017f, 0.309017f, 0.500000f},  // 42
    {-0.238856f, -0.864188f, 0.442863f},  // 43
    {0.238856f, -0.864188f, 0.442863f},  // 44
    {0.238856f, 0.864188f, 0.442863f},  // 45
    {-0.238856f, 0.864188f, 0.442863f},  // 46
    {-0.688191f, -0.587785f, 0.425325f},  // 47
    {0.688191f, -0.587785f, 0.425325f},  // 48
    {0.688191f, 0.587785f, 0.425325f},  // 49
    {-0.688191f, 0.587785f, 0.425325f},  // 50
    {-0.500000f, -0.809017f, 0.309017f},  // 51
    {0.500000f, -0.809017f, 0.309017f},  // 52
    {0.500000f, 0.809017f, 0.309017f},  // 53
    {-0.500000f, 0.809017f, 0.309017f},  // 54
    {0.000000f, -0.955423f, 0.295242f},  // 55
    {0.000000f, 0.955423f, 0.295242f},  // 56
    {-0.951057f, -0.162460f, 0.262866f},  // 57
    {0.951057f, -0.162460f, 0.262866f},  // 58
    {0.951057f, 0.162460f, 0.262866f},  // 59
    {-0.951057f, 0.162460f, 0.262866f},  // 60
    {-0.864188f, -0.442863f, 0.238856f},  // 61
    {0.864188f, -0.442863f, 0.238856f},  // 62
    {0.864188f, 0.442863f, 0.238856f},  // 63
    {-0.864188f, 0.442863f, 0.238856f},  // 64
    {-0.262866f, -0.951057f, 0.162460f},  // 65
    {0.262866f, -0.951057f, 0.162460f},  // 66
    {0.262866f, 0.951057f, 0.162460f},  // 67
    {-0.262866f, 0.951057f, 0.162460f},  // 68
    {-0.716567f, -0.681718f, 0.147621f},  // 69
    {0.716567f, -0.681718f, 0.147621f},  // 70
    {0.716567f, 0.681718f, 0.147621f},  // 71
    {-0.716567f, 0.681718f, 0.147621f},  // 72
    {-0.955423f, -0.295242f, 0.000000f},  // 73
    {-0.850651f, -0.525731f, 0.000000f},  // 74
    {-0.525731f, -0.850651f, 0.000000f},  // 75
    {0.000000f, -1.000000f, 0.000000f},  // 76
    {0.525731f, -0.850651f, 0.000000f},  // 77
    {0.850651f, -0.525731f, 0.000000f},  // 78
    {0.955423f, -0.295242f, 0.000000f},  // 79
    {1.000000f, 0.000000f, 0.000000f},  // 80
    {0.955423f, 0.295242f, 0.000000f},  // 81
    {0.850651f, 0.525731f, 0.000000f},  // 82
    {0.525731f, 0.850651f, 0.000000f},  // 83
    {0.000000f, 1.000000f, 0.000000f},  // 84
    {-0.525731f, 0.850651f, 0.000000f},  // 85
    {-0.850651f, 0.525731f, 0.000000f},  // 86
    {-0.955423f, 0.295242f, 0.000000f},  // 87
    {-1.000000f, 0.000000f, 0.000000f},  // 88
    {-0.716567f, -0.681718f, -0.147621f},  // 89
    {0.716567f, -0.681718f, -0.147621f},  // 90
    {0.716567f, 0.681718f, -0.147621f},  // 91
    {-0.716567f, 0.681718f, -0.147621f},  // 92
    {-0.262866f, -0.951057f, -0.162460f},  // 93
    {0.262866f, -0.951057f, -0.162460f},  // 94
    {0.262866f, 0.951057f, -0.162460f},  // 95
    {-0.262866f, 0.951057f, -0.162460f},  // 96
    {-0.864188f, -0.442863f, -0.238856f},  // 97
    {0.864188f, -0.442863f, -0.238856f},  // 98
    {0.864188f, 0.442863f, -0.238856f},  // 99
    {-0.864188f, 0.442863f, -0.238856f},  // 100
    {-0.951057f, -0.162460f, -0.262866f},  // 101
    {0.951057f, -0.162460f, -0.262866f},  // 102
    {0.951057f, 0.162460f, -0.262866f},  // 103
    {-0.951057f, 0.162460f, -0.262866f},  // 104
    {0.000000f, -0.955423f, -0.295242f},  // 105
    {0.000000f, 0.955423f, -0.295242f},  // 106
    {-0.500000f, -0.809017f, -0.309017f},  // 107
    {0.500000f, -0.809017f, -0.309017f},  // 108
    {0.500000f, 0.809017f, -0.309017f},  // 109
    {-0.500000f, 0.809017f, -0.309017f},  // 110
    {-0.688191f, -0.587785f, -0.425325f},  // 111
    {0.688191f, -0.587785f, -0.425325f},  // 112
    {0.688191f, 0.587785f, -0.425325f},  // 113
    {-0.688191f, 0.587785f, -0.425325f},  // 114
    {-0.238856f, -0.864188f, -0.442863f},  // 115
    {0.238856f, -0.864188f, -0.442863f},  // 116
    {0.238856f, 0.864188f, -0.442863f},  // 117
    {-0.238856f, 0.864188f, -0.442863f},  // 118
    {-0.809017f, -0.309017f, -0.500000f},  // 119
    {0.809017f, -0.309017f, -0.500000f},  // 120
    {0.809017f, 0.309017f, -0.500000f},  // 121
    {-0.809017f, 0.309017f, -0.500000f},  // 122
    {0.000000f, -0.850651f, -0.525731f},  // 123
    {0.850651f, 0.000000f, -0.525731f},  // 124
    {0.000000f, 0.850651f, -0.525731f},  // 125
    {-0.850651f, 0.000000f, -0.525731f},  // 126
    {-0.425325f, -0.688191f, -0.587785f},  // 127
    {0.425325f, -0.688191f, -0.587785f},  // 128
    {0.425325f, 0.688191f, -0.587785f},  // 129
    {-0.425325f, 0.688191f, -0.587785f},  // 130
    {-0.147621f, -0.716567f, -0.681718f},  // 131
    {0.147621f, -0.716567f, -0.681718f},  // 132
    {0.147621f, 0.716567f, -0.681718f},  // 133
    {-0.147621f, 0.716567f, -0.681718f},  // 134
    {-0.587785f, -0.425325f, -0.688191f},  // 135
    {0.587785f, -0.425325f, -0.688191f},  // 136
    {0.587785f, 0.425325f, -0.688191f},  // 137
    {-0.587785f, 0.425325f, -0.688191f},  // 138
    {-0.681718f, -0.147621f, -0.716567f},  // 139
    {0.681718f, -0.147621f, -0.716567f},  // 140
    {0.681718f, 0.147621f, -0.716567f},  // 141
    {-0.681718f, 0.147621f, -0.716567f},  // 142
    {-0.309017f, -0.500000f, -0.809017f},  // 143
    {0.309017f, -0.500000f, -0.809017f},  // 144
    {0.309017f, 0.500000f, -0.809017f},  // 145
    {-0.309017f, 0.500000f, -0.809017f},  // 146
    {0.000000f, -0.525731f, -0.850651f},  // 147
    {0.525731f, 0.000000f, -0.850651f},  // 148
    {0.000000f, 0.525731f, -0.850651f},  // 149
    {-0.525731f, 0.000000f, -0.850651f},  // 150
    {-0.442863f, -0.238856f, -0.864188f},  // 151
    {0.442863f, -0.238856f, -0.864188f},  // 152
    {0.442863f, 0.238856f, -0.864188f},  // 153
    {-0.442863f, 0.238856f, -0.864188f},  // 154
    {-0.162460f, -0.262866f, -0.951057f},  // 155
    {0.162460f, -0.262866f, -0.951057f},  // 156
    {0.162460f, 0.262866f, -0.951057f},  // 157
    {-0.162460f, 0.262866f, -0.951057f},  // 158
    {0.295242f, 0.000000f, -0.955423f},  // 159
    {-0.295242f, 0.000000f, -0.955423f},  // 160
    {0.000000f, 0.000000f, -1.000000f},  // 161
};

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
    vec3_t r = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    VectorCopy(r, out);
}

vec_t VectorLength(const vec3_t v) { return std::sqrt(DotProduct(v, v)); }
vec_t VectorLengthSquared(const vec3_t v) { return DotProduct(v, v); }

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

void NormalizeColor(const vec3_t in, vec3_t out) {
    float max = VectorMaxComponent(in);
    if (max == 0.0f) {
        VectorClear(out);
    } else {
        VectorScale(in, 1.0f / max, out);
    }
}

void NormalToColor(const vec3_t normal, vec3_t color) {
    vec3_t n;
    VectorNormalize2(normal, n);
    for (int i = 0; i < 3; i++) color[i] = n[i] * 0.5f + 0.5f;
}

void PerpendicularVector(vec3_t dst, const vec3_t src) {
    // Project the axis the vector leans on least; ties keep the earlier axis.
    int pos = 0;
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
    VectorMultiplyAdd(r, -d, forward, r);
    VectorNormalize(r);
    CrossProduct(r, forward, up);
    VectorCopy(r, right);
}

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
    float t = len2 != 0.0f ? DotProduct(rel, dir) / len2 : 0.0f;
    VectorMultiplyAdd(lineStart, t, dir, out);
}

void ProjectPointOntoRay(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd, vec3_t out) {
    vec3_t dir, rel;
    VectorSubtract(lineEnd, lineStart, dir);
    VectorScale(dir, Q_rsqrt(DotProduct(dir, dir)), dir);
    VectorSubtract(point, lineStart, rel);
    VectorMultiplyAdd(lineStart, DotProduct(rel, dir), dir, out);
}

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

void TriangleNormal(const vec3_t p0, const vec3_t p1, const vec3_t p2, vec3_t normal) {
    vec3_t d1, d2;
    VectorSubtract(p0, p1, d1);
    VectorSubtract(p0, p2, d2);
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
            s = denom > eps * a * e ? ClampDouble((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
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

float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) corner[i] = std::fmax(std::fabs(mins[i]), std::fabs(maxs[i]));
    return VectorLength(corner);
}

// ---------------------------------------------------------------------------
// Angles
// ---------------------------------------------------------------------------

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    const float toRad = (float)(M_PI / 180.0);
    float y = angles[1] * toRad, p = angles[0] * toRad;
    float sy = std::sin(y), cy = std::cos(y), sp = std::sin(p), cp = std::cos(p);
    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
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

void VectorToAngles(const vec3_t value, vec3_t angles) {
    float yaw, pitch;
    if (value[1] == 0.0f && value[0] == 0.0f) {
        yaw = 0.0f;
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

void UnitVectorToAngles(const vec3_t vec, vec3_t angles) {
    float yaw, pitch;
    if (vec[1] == 0.0f && vec[0] == 0.0f) {
        yaw = 0.0f;
        pitch = vec[2] > 0.0f ? -90.0f : -270.0f;
    } else {
        yaw = RAD2DEG(std::atan2(vec[1], vec[0]));
        if (yaw < 0.0f) yaw += 360.0f;
        float forward = std::sqrt(std::fmax(0.0f, 1.0f - vec[2] * vec[2]));
        pitch = -RAD2DEG(std::atan2(vec[2], forward));
    }
    if (pitch < 0.0f) pitch += 360.0f;
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0.0f;
}

float AngleQuantize360(float a) {
    // 1/65536 turn; the mask wraps negative angles into [0, 360).
    return (360.0f / 65536.0f) * ((int)(a * (65536.0f / 360.0f)) & 65535);
}

float AngleQuantize180(float a) {
    a = AngleQuantize360(a);
    return a > 180.0f ? a - 360.0f : a;
}

float AngleDelta(float a, float b) { return AngleQuantize180(a - b); }

float AngleSubtract(float a, float b) {
    float d = a - b;
    // Far-out values are reduced first so the stepping below stays short.
    if (std::fabs(d) > 3600.0f) d = std::fmod(d, 360.0f);
    while (d > 180.0f) d -= 360.0f;
    while (d < -180.0f) d += 360.0f;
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

float AngleNormalize180(float a) {
    a = AngleNormalize360(a);
    return a > 180.0f ? a - 360.0f : a;
}

float AngleLerp(float from, float to, float frac) {
    if (to - from > 180.0f) to -= 360.0f;
    if (to - from < -180.0f) to += 360.0f;
    return from + frac * (to - from);
}

float AngleLerpRelative(float a, float b, float reference, float frac) {
    if (b - reference > 180.0f) b -= 360.0f;
    if (b - reference < -180.0f) b += 360.0f;
    return a + frac * (b - a);
}

// ---------------------------------------------------------------------------
// Axes and 3x3 matrices
// ---------------------------------------------------------------------------

void AxisClear(vec3_t axis[3]) { AxisCopy(axisDefault, axis); }

void AxisCopy(const vec3_t in[3], vec3_t out[3]) {
    VectorCopy(in[0], out[0]);
    VectorCopy(in[1], out[1]);
    VectorCopy(in[2], out[2]);
}

void AnglesToAxis(const vec3_t angles, vec3_t axis[3]) { AngleVectorsLeft(angles, axis[0], axis[1], axis[2]); }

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

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------

void ClearBounds(vec3_t mins, vec3_t maxs) {
    mins[0] = mins[1] = mins[2] = 99999.0f;
    maxs[0] = maxs[1] = maxs[2] = -99999.0f;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        if (v[i] < mins[i]) mins[i] = v[i];
        if (v[i] > maxs[i]) maxs[i] = v[i];
    }
}

qboolean BoundsAreCleared(const vec3_t mins, const vec3_t maxs) {
    for (int i = 0; i < 3; i++)
        if (mins[i] != 99999.0f || maxs[i] != -99999.0f) return qfalse;
    return qtrue;
}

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
    vec3_t lo, hi;
    ClearBounds(lo, hi);
    for (int i = 0; i < 8; i++) {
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
    if (!(v > 0.0f)) return 0;
    if (v >= (float)max) return max;
    return (int)v;
}

int BoundingBoxToInteger(const vec3_t mins, const vec3_t maxs) {
    int x = PackField(maxs[0], 511);
    int y = PackField(maxs[1], 255);
    int zd = PackField(mins[2] + 16.0f, 31);
    int zu = PackField(maxs[2], 511);
    return x | (y << 9) | (zd << 17) | (zu << 22);
}

void IntegerToBoundingBox(int num, vec3_t mins, vec3_t maxs) {
    unsigned n = (unsigned)num;
    float x = (float)(n & 511), y = (float)((n >> 9) & 255);
    float zd = (float)((n >> 17) & 31), zu = (float)((n >> 22) & 511);
    VectorSet(mins, -x, -y, zd - 16.0f);
    VectorSet(maxs, x, y, zu);
}

// ---------------------------------------------------------------------------
// Planes
// ---------------------------------------------------------------------------

void SetPlaneSignbits(cplane_t *plane) {
    int bits = 0;
    for (int j = 0; j < 3; j++)
        if (plane->normal[j] < 0.0f) bits |= 1 << j;
    plane->signbits = (byte)bits;
}

int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const cplane_t *p) {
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
    if (dist1 >= p->dist) sides = 1;
    if (dist2 < p->dist) sides |= 2;
    return sides;
}

qboolean PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t d1, d2;
    VectorSubtract(b, a, d1);
    VectorSubtract(c, a, d2);
    CrossProduct(d2, d1, plane);
    if (VectorNormalize(plane) == 0.0f) return qfalse;
    plane[3] = DotProduct(a, plane);
    return qtrue;
}

qboolean RayPlaneIntersection(const vec3_t origin, const vec3_t dir, const vec3_t normal, float dist,
                              vec3_t out) {
    vec3_t d;
    if (VectorNormalize2(dir, d) == 0.0f) return qfalse;
    float denom = DotProduct(normal, d);
    if (denom == 0.0f) return qfalse;
    float t = (dist - DotProduct(normal, origin)) / denom;
    VectorMultiplyAdd(origin, t, d, out);
    return qtrue;
}

qboolean SegmentPlaneIntersection(const vec3_t start, const vec3_t end, const vec3_t normal, float dist,
                                  float *frac, vec3_t out) {
    float d1 = DotProduct(start, normal) - dist;
    float d2 = DotProduct(end, normal) - dist;
    if (d1 == d2) return qfalse;
    float f = d1 / (d1 - d2);
    vec3_t delta;
    VectorSubtract(end, start, delta);
    if (frac) *frac = f;
    VectorMultiplyAdd(start, f, delta, out);
    return qtrue;
}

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

// ---------------------------------------------------------------------------
// Directions, colours, clamps and scalars
// ---------------------------------------------------------------------------

int DirToByte(const vec3_t dir) {
    if (!dir) return 0;
    // The first of equal candidates wins, and nothing beats a dot product of 0.
    float bestd = 0.0f;
    int best = 0;
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        float d = DotProduct(dir, dirTable[i]);
        if (d > bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

void ByteToDir(int b, vec3_t dir) {
    if ((unsigned)b >= NUMVERTEXNORMALS) {
        VectorClear(dir);
        return;
    }
    VectorCopy(dirTable[b], dir);
}

static unsigned ColorByte(float c) {
    if (!(c > 0.0f)) return 0;  // NaN too
    return c >= 1.0f ? 255u : (unsigned)(c * 255.0f);
}

unsigned ColorBytes3(float r, float g, float b) { return ColorByte(r) | (ColorByte(g) << 8) | (ColorByte(b) << 16); }

unsigned ColorBytes4(float r, float g, float b, float a) { return ColorBytes3(r, g, b) | (ColorByte(a) << 24); }

signed char ClampChar(int i) { return (signed char)ClampInt(i, -128, 127); }
short ClampShort(int i) { return (short)ClampInt(i, -32768, 32767); }
byte ClampByte(int i) { return (byte)ClampInt(i, 0, 255); }

void ClampColor(vec4_t color) {
    for (int i = 0; i < 4; i++) color[i] = ClampFloat(color[i], 0.0f, 1.0f);
}

int ClampInt(int value, int min, int max) { return value < min ? min : (value > max ? max : value); }
float ClampFloat(float value, float min, float max) { return value < min ? min : (value > max ? max : value); }
double ClampDouble(double value, double min, double max) { return value < min ? min : (value > max ? max : value); }

float Q_fabs(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits &= 0x7fffffffu;
    std::memcpy(&f, &bits, 4);
    return f;
}

float Q_acos(float c) {
    float angle = std::acos(c);
    if (angle > (float)M_PI) return (float)M_PI;
    if (angle < -(float)M_PI) return (float)M_PI;
    return angle;
}

float Q_rsqrt(float number) {
    int32_t i;
    float y = number;
    std::memcpy(&i, &y, 4);
    i = 0x5f3759df - (i >> 1);
    std::memcpy(&y, &i, 4);
    return y * (1.5f - 0.5f * number * y * y);
}

float RoundFloat(float f) { return std::floor(f + 0.5f); }

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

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
    return (bits & 0x7fffffffu) > 0x7f800000u ? qtrue : qfalse;
}

int SignInt(int i) { return i < 0 ? -1 : 1; }
float SignFloat(float f) { return f < 0.0f ? -1.0f : 1.0f; }
double SignDouble(double d) { return d < 0.0 ? -1.0 : 1.0; }
float AbsDifferenceFloat(float a, float b) { return std::fabs(a - b); }
double AbsDifferenceDouble(double a, double b) { return std::fabs(a - b); }
qboolean NearlyEqualFloat(float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; }
qboolean NearlyEqualDouble(double a, double b, double tolerance) { return std::fabs(a - b) < tolerance; }
qboolean NearlyZeroFloat(float f, float tolerance) { return std::fabs(f) < tolerance; }
qboolean NearlyZeroDouble(double d, double tolerance) { return std::fabs(d) < tolerance; }
float EpsilonFloat(void) { return 1e-6f; }
double EpsilonDouble(void) { return 1e-6; }

// ---------------------------------------------------------------------------
// Random numbers and noise
// ---------------------------------------------------------------------------

uint32_t RandomNext(uint32_t *seed) {
    *seed = *seed * 69069u + 1u;
    return *seed;
}

float RandomUnit(uint32_t *seed) { return (float)(RandomNext(seed) & 0xffff) / 65536.0f; }

float RandomSigned(uint32_t *seed) { return 2.0f * (RandomUnit(seed) - 0.5f); }

float RandomExponential(float mean) {
    float u;
    do {
        u = (float)Rand_Next() / (float)RAND_MAX_15;
    } while (u == 0.0f);
    return -mean * std::log(u);
}

static struct {
    bool haveGaussian = false;
    float gaussian = 0.0f;
    bool noiseReady = false;
    int perm[256];
    float grad[256];
} mrand;

float RandomGaussian(void) {
    if (mrand.haveGaussian) {
        mrand.haveGaussian = false;
        return mrand.gaussian;
    }
    float u, v, s;
    do {
        v = ((float)Rand_Next() / (float)RAND_MAX_15) * 2.0f - 1.0f;
        u = ((float)Rand_Next() / (float)RAND_MAX_15) * 2.0f - 1.0f;
        s = u * u + v * v;
    } while (s <= 0.0f || s >= 1.0f);
    float m = std::sqrt(-2.0f * std::log(s) / s);
    mrand.gaussian = u * m;
    mrand.haveGaussian = true;
    return v * m;
}

float Noise1D(float x) {
    if (!mrand.noiseReady) {
        for (int i = 0; i < 256; i++) {
            mrand.perm[i] = i;
            mrand.grad[i] = (float)((Rand_Next() % 512) - 256) / 256.0f;
        }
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
    return f * g0 + ((f - 1.0f) * g1 - f * g0) * (3.0f - 2.0f * f) * f * f;
}

// ---------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------

// Trace method, else the largest diagonal; in double so near-180-degree
// rotations keep their precision.
static void RotationToQuat(const double m[3][3], quat_t q) {
    double t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0) {
        double s = std::sqrt(t + 1.0);
        q[3] = (float)(s * 0.5);
        s = 0.5 / s;
        q[0] = (float)((m[2][1] - m[1][2]) * s);
        q[1] = (float)((m[0][2] - m[2][0]) * s);
        q[2] = (float)((m[1][0] - m[0][1]) * s);
        return;
    }
    static const int next[3] = {1, 2, 0};
    int i = m[1][1] > m[0][0] ? 1 : 0;
    if (m[2][2] > m[i][i]) i = 2;
    int j = next[i], k = next[j];
    double s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0);
    q[i] = (float)(s * 0.5);
    s = 0.5 / s;
    q[3] = (float)((m[k][j] - m[j][k]) * s);
    q[j] = (float)((m[j][i] + m[i][j]) * s);
    q[k] = (float)((m[k][i] + m[i][k]) * s);
}

void MatToQuat(const float m[3][3], quat_t q) {
    double d[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) d[r][c] = m[r][c];
    RotationToQuat(d, q);
}

void EulerToQuat(const vec3_t angles, quat_t q) {
    if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    vec3_t axis[3];
    AnglesToAxis(angles, axis);
    MatToQuat(axis, q);
}

void QuatToMat(const quat_t q, float m[3][3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y - w * z);
    m[0][2] = 2.0f * (x * z + w * y);
    m[1][0] = 2.0f * (x * y + w * z);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z - w * x);
    m[2][0] = 2.0f * (x * z - w * y);
    m[2][1] = 2.0f * (y * z + w * x);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void QuatToAngles(const quat_t q, vec3_t angles) {
    // The inverse of QuatFromAngles: the angles of the rotation's columns.
    // The cosine terms are w^2 + x^2 - y^2 - z^2 and w^2 - x^2 - y^2 + z^2;
    // with their signs flipped the identity came out as (0, 180, 180).
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float sp = ClampFloat(-2.0f * (x * z - w * y), -1.0f, 1.0f);
    angles[0] = RAD2DEG(std::asin(sp));
    angles[1] = RAD2DEG(std::atan2(2.0f * (z * w + x * y), w * w + x * x - y * y - z * z));
    angles[2] = RAD2DEG(std::atan2(2.0f * (x * w + y * z), w * w - x * x - y * y + z * z));
}

void QuatFromAxisAngle(quat_t q, float degrees, const vec3_t axis) {
    double half = degrees * (M_PI / 360.0);
    float s = (float)std::sin(half);
    q[0] = axis[0] * s;
    q[1] = axis[1] * s;
    q[2] = axis[2] * s;
    q[3] = (float)std::cos(half);
}

void QuatFromAngles(quat_t q, float pitch, float yaw, float roll) {
    float m[16];
    Matrix4FromAngles(m, pitch, yaw, roll);
    QuatFromMatrix4(q, m);
}

void QuatFromMatrix4(quat_t q, const float m[16]) {
    double d[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) d[r][c] = m[c * 4 + r];
    RotationToQuat(d, q);
}

void QuatMultiply(const quat_t a, const quat_t b, quat_t out) {
    float r[4] = {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
        a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
        a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
    };
    Vector4Copy(r, out);
}

void QuatMultiplyInPlace(quat_t a, const quat_t b) { QuatMultiply(a, b, a); }

void QuatProduct(quat_t out, const quat_t a, const quat_t b) { QuatMultiply(b, a, out); }

void QuatMultiply1(const quat_t a, const quat_t b, quat_t out) {
    float r[4] = {
        a[0] * b[3] + a[3] * b[0] + a[1] * b[2] + a[2] * b[1],
        a[3] * b[1] - a[1] * b[3] - a[2] * b[0] + a[0] * b[2],
        a[3] * b[2] - a[2] * b[3] - a[0] * b[1] + a[1] * b[0],
        a[3] * b[3] - a[0] * b[0] - a[1] * b[1] + a[2] * b[2],
    };
    Vector4Copy(r, out);
}

void QuatMultiply2(const quat_t a, const quat_t b, quat_t out) {
    float r[4] = {
        a[0] * b[3] + a[3] * b[0] + a[1] * b[2] + a[2] * b[1],
        a[1] * b[3] - a[3] * b[1] - a[2] * b[0] + a[0] * b[2],
        a[2] * b[3] - a[3] * b[2] - a[0] * b[1] + a[1] * b[0],
        a[0] * b[0] - a[3] * b[3] - a[1] * b[1] - a[2] * b[2],
    };
    Vector4Copy(r, out);
}

void QuatMultiply3(const quat_t a, const quat_t b, quat_t out) {
    float r[4] = {
        a[3] * b[0] - a[0] * b[3] - a[1] * b[2] - a[2] * b[1],
        -a[3] * b[1] - a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
        -a[3] * b[2] - a[2] * b[3] + a[0] * b[1] - a[1] * b[0],
        -a[3] * b[3] - a[0] * b[0] + a[1] * b[1] - a[2] * b[2],
    };
    Vector4Copy(r, out);
}

float QuatNormalize(quat_t q) {
    float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length != 0.0f) {
        float il = 1.0f / length;
        for (int i = 0; i < 4; i++) q[i] *= il;
    }
    return length;
}

void QuatScale(const quat_t q, float s, quat_t out) {
    for (int i = 0; i < 4; i++) out[i] = q[i] * s;
}

static bool QuatEqual(const quat_t a, const quat_t b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

void QuatSlerp(const quat_t a, const quat_t b, float t, quat_t out) {
    if (t <= 0.0f || QuatEqual(a, b)) {
        Vector4Copy(a, out);
        return;
    }
    if (t >= 1.0f) {
        Vector4Copy(b, out);
        return;
    }
    float cosom = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float c = std::fabs(cosom);
    float s0 = 1.0f - t, s1 = t;
    if (1.0f - c > 1e-6f) {
        float sinom = std::sqrt(1.0f - c * c);
        float omega = std::atan2(sinom, c);
        s0 = std::sin((1.0f - t) * omega) / sinom;
        s1 = std::sin(t * omega) / sinom;
    }
    if (cosom < 0.0f) s1 = -s1;  // the shorter way round
    float r[4];
    for (int i = 0; i < 4; i++) r[i] = s0 * a[i] + s1 * b[i];
    Vector4Copy(r, out);
}

void QuatSlerpShortest(const quat_t a, const quat_t b, float t, quat_t out) {
    double cosom = (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2] + (double)a[3] * b[3];
    float bb[4];
    Vector4Copy(b, bb);
    if (cosom < 0.0) {
        for (int i = 0; i < 4; i++) bb[i] = -bb[i];
        cosom = -cosom;
    } else if (QuatEqual(a, b)) {
        Vector4Copy(b, out);
        return;
    }
    double s0 = 1.0 - t, s1 = t;
    if (1.0 - cosom > 1e-6) {
        double omega = std::acos(cosom < 1.0 ? cosom : 1.0);
        double sinom = std::sin(omega);
        s0 = std::sin((1.0 - t) * omega) / sinom;
        s1 = std::sin(t * omega) / sinom;
    }
    float r[4];
    for (int i = 0; i < 4; i++) r[i] = (float)(s0 * a[i] + s1 * bb[i]);
    Vector4Copy(r, out);
}

// The half angle from both the vector part and w, so a negative w gives an
// angle above 180 degrees about the same axis rather than a turn the wrong
// way, and w = 0 needs no division.
static double QuatHalfAngle(const quat_t q, double *vlen) {
    *vlen = std::sqrt((double)q[0] * q[0] + (double)q[1] * q[1] + (double)q[2] * q[2]);
    return std::atan2(*vlen, (double)q[3]);
}

void QuatAngle(const quat_t q, float *degrees) {
    double vlen;
    *degrees = (float)(QuatHalfAngle(q, &vlen) * (360.0 / M_PI));
}

void QuatToAxisAngle(const quat_t q, float *degrees, vec3_t axis) {
    double vlen;
    *degrees = (float)(QuatHalfAngle(q, &vlen) * (360.0 / M_PI));
    if (vlen == 0.0) {  // no rotation: any axis will do
        VectorSet(axis, 1.0f, 0.0f, 0.0f);
        return;
    }
    for (int i = 0; i < 3; i++) axis[i] = (float)(q[i] / vlen);
}

void QuatToAxis(const quat_t q, vec3_t axis[3]) {
    float m[3][3];
    QuatToMat(q, m);
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) axis[c][r] = m[r][c];
}

void QuatToVectors(const quat_t q, vec3_t forward, vec3_t right, vec3_t up) {
    vec3_t axis[3];
    QuatToAxis(q, axis);
    VectorCopy(axis[0], forward);
    VectorNegate(axis[1], right);
    VectorCopy(axis[2], up);
}

void QuatRotateVector(const quat_t q, const vec3_t v, vec3_t out) {
    float m[3][3];
    QuatToMat(q, m);
    MatrixTransformVector(m, v, out);
}

// ---------------------------------------------------------------------------
// 4x4 matrices
// ---------------------------------------------------------------------------

#define M4(m, r, c) ((m)[(c) * 4 + (r)])

void Matrix4Identity(float m[16]) {
    Matrix4Clear(m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Matrix4Clear(float m[16]) { std::memset(m, 0, 16 * sizeof(float)); }
void Matrix4Copy(const float in[16], float out[16]) { std::memmove(out, in, 16 * sizeof(float)); }

qboolean Matrix4Compare(const float a[16], const float b[16]) {
    for (int i = 0; i < 16; i++)
        if (a[i] != b[i]) return qfalse;
    return qtrue;
}

void Matrix4Transpose(const float in[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) M4(r, i, j) = M4(in, j, i);
    Matrix4Copy(r, out);
}

void Matrix4Multiply(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += M4(a, i, k) * M4(b, k, j);
            M4(r, i, j) = s;
        }
    Matrix4Copy(r, out);
}

void Matrix4MultiplyInPlace(float a[16], const float b[16]) { Matrix4Multiply(a, b, a); }

void MatrixMultiply34(const float a[12], const float b[12], float out[12]) {
    float r[12];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j];
        r[i * 4 + 3] += a[i * 4 + 3];
    }
    std::memmove(out, r, sizeof(r));
}

qboolean Matrix4x4Inverse(const float in[16], float out[16]) {
    // Cofactors from the 2x2 determinants of the top and bottom row pairs.
    double a[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) a[r][c] = M4(in, r, c);
    double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0 || !std::isfinite(det)) return qfalse;
    double id = 1.0 / det;
    double b[4][4];
    b[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * id;
    b[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * id;
    b[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * id;
    b[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * id;
    b[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * id;
    b[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * id;
    b[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * id;
    b[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * id;
    b[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * id;
    b[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * id;
    b[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * id;
    b[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * id;
    b[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * id;
    b[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * id;
    b[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * id;
    b[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * id;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) M4(out, r, c) = (float)b[r][c];
    return qtrue;
}

void Matrix4Minor(const float m[16], int row, int col, float out[9]) {
    int n = 0;
    for (int r = 0; r < 4; r++) {
        if (r == row) continue;
        for (int c = 0; c < 4; c++) {
            if (c == col) continue;
            out[n++] = M4(m, r, c);
        }
    }
}

float Matrix3Determinant(const float m[9]) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

float Matrix4Determinant(const float m[16]) {
    float det = 0.0f, minor[9];
    for (int c = 0; c < 4; c++) {
        Matrix4Minor(m, 0, c, minor);
        float cof = Matrix3Determinant(minor);
        det += (c & 1 ? -1.0f : 1.0f) * M4(m, 0, c) * cof;
    }
    return det;
}

qboolean Matrix4InverseAdjugate(const float in[16], float out[16]) {
    float det = Matrix4Determinant(in);
    if (det == 0.0f || !std::isfinite(det)) return qfalse;
    float r[16], minor[9];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            Matrix4Minor(in, i, j, minor);
            float cof = ((i + j) & 1 ? -1.0f : 1.0f) * Matrix3Determinant(minor);
            M4(r, j, i) = cof / det;  // the adjugate is the transposed cofactors
        }
    Matrix4Copy(r, out);
    return qtrue;
}

void Matrix4AffineInverse(const float in[16], float out[16]) {
    float r[16];
    Matrix4Identity(r);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M4(r, i, j) = M4(in, j, i);
    for (int i = 0; i < 3; i++)
        M4(r, i, 3) = -(M4(r, i, 0) * M4(in, 0, 3) + M4(r, i, 1) * M4(in, 1, 3) + M4(r, i, 2) * M4(in, 2, 3));
    Matrix4Copy(r, out);
}

// --- builders ---

void Matrix4FromRotateX(float m[16], float degrees) {
    float s = std::sin(DEG2RAD(degrees)), c = std::cos(DEG2RAD(degrees));
    Matrix4Identity(m);
    M4(m, 1, 1) = c;
    M4(m, 1, 2) = -s;
    M4(m, 2, 1) = s;
    M4(m, 2, 2) = c;
}

void Matrix4FromRotateY(float m[16], float degrees) {
    float s = std::sin(DEG2RAD(degrees)), c = std::cos(DEG2RAD(degrees));
    Matrix4Identity(m);
    M4(m, 0, 0) = c;
    M4(m, 0, 2) = s;
    M4(m, 2, 0) = -s;
    M4(m, 2, 2) = c;
}

void Matrix4FromRotateZ(float m[16], float degrees) {
    float s = std::sin(DEG2RAD(degrees)), c = std::cos(DEG2RAD(degrees));
    Matrix4Identity(m);
    M4(m, 0, 0) = c;
    M4(m, 0, 1) = -s;
    M4(m, 1, 0) = s;
    M4(m, 1, 1) = c;
}

void Matrix4FromAngles(float m[16], float pitch, float yaw, float roll) {
    vec3_t angles = {pitch, yaw, roll}, forward, left, up;
    AngleVectorsLeft(angles, forward, left, up);
    Matrix4FromVectors(m, forward, left, up);
}

void Matrix4FromScale(float m[16], float sx, float sy, float sz) {
    Matrix4Identity(m);
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

void Matrix4FromShear(float m[16], float sx, float sy) {
    Matrix4Identity(m);
    M4(m, 0, 2) = sx;
    M4(m, 1, 2) = sy;
}

void Matrix4FromTranslation(float m[16], float x, float y, float z) {
    Matrix4Identity(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void Matrix4FromQuaternion(float m[16], const quat_t q) { Matrix4FromQuaternionAndOrigin(m, q, vec3_origin); }

void Matrix4FromQuaternionAndOrigin(float m[16], const quat_t q, const vec3_t origin) {
    float r[3][3];
    QuatToMat(q, r);
    Matrix4FromRotationAndOrigin(m, r, origin);
}

void Matrix4FromRotationAndOrigin(float m[16], const float rot[3][3], const vec3_t origin) {
    Matrix4Identity(m);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) M4(m, r, c) = rot[r][c];
        M4(m, r, 3) = origin[r];
    }
}

void Matrix4FromVectors(float m[16], const vec3_t forward, const vec3_t left, const vec3_t up) {
    Matrix4FromVectorsAndOrigin(m, forward, left, up, vec3_origin);
}

void Matrix4FromVectorsAndOrigin(float m[16], const vec3_t forward, const vec3_t left, const vec3_t up,
                                 const vec3_t origin) {
    Matrix4Identity(m);
    for (int r = 0; r < 3; r++) {
        M4(m, r, 0) = forward[r];
        M4(m, r, 1) = left[r];
        M4(m, r, 2) = up[r];
        M4(m, r, 3) = origin[r];
    }
}

void Matrix4FromVectorsFRU(float m[16], const vec3_t forward, const vec3_t right, const vec3_t up) {
    vec3_t left;
    VectorNegate(right, left);
    Matrix4FromVectors(m, forward, left, up);
}

void Matrix4FromReflection(float m[16], const vec3_t normal, float dist) {
    Matrix4Identity(m);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) M4(m, r, c) -= 2.0f * normal[r] * normal[c];
        M4(m, r, 3) = 2.0f * dist * normal[r];
    }
}

// A clip-space test w +- x >= 0 and so on: each plane is the last row plus
// or minus another, so the rows come back as half sums and differences.
void Matrix4ToClipPlanes(const float m[16], vec4_t planes[6]) {
    for (int axis = 0; axis < 3; axis++)
        for (int c = 0; c < 4; c++) {
            planes[axis * 2][c] = M4(m, 3, c) + M4(m, axis, c);
            planes[axis * 2 + 1][c] = M4(m, 3, c) - M4(m, axis, c);
        }
}

void Matrix4FromClipPlanes(float m[16], const vec4_t planes[6]) {
    for (int c = 0; c < 4; c++) {
        for (int axis = 0; axis < 3; axis++) M4(m, axis, c) = 0.5f * (planes[axis * 2][c] - planes[axis * 2 + 1][c]);
        M4(m, 3, c) = 0.5f * (planes[0][c] + planes[1][c]);
    }
}

// --- in-place composition ---

void Matrix4MultiplyRotation(float m[16], float pitch, float yaw, float roll) {
    float r[16];
    Matrix4FromAngles(r, pitch, yaw, roll);
    Matrix4MultiplyInPlace(m, r);
}

void Matrix4MultiplyRotateZ(float m[16], float degrees) {
    float r[16];
    Matrix4FromRotateZ(r, degrees);
    Matrix4MultiplyInPlace(m, r);
}

void Matrix4MultiplyScale(float m[16], float sx, float sy, float sz) {
    float r[16];
    Matrix4FromScale(r, sx, sy, sz);
    Matrix4MultiplyInPlace(m, r);
}

void Matrix4MultiplyShear(float m[16], float sx, float sy) {
    float r[16];
    Matrix4FromShear(r, sx, sy);
    Matrix4MultiplyInPlace(m, r);
}

void Matrix4MultiplyTranslate(float m[16], float x, float y, float z) {
    float r[16];
    Matrix4FromTranslation(r, x, y, z);
    Matrix4MultiplyInPlace(m, r);
}

// --- projections ---

void Matrix4Ortho(float m[16], float l, float r, float b, float t, float n, float f) {
    Matrix4Identity(m);
    M4(m, 0, 0) = 2.0f / (r - l);
    M4(m, 1, 1) = 2.0f / (t - b);
    M4(m, 2, 2) = -2.0f / (f - n);
    M4(m, 0, 3) = -(r + l) / (r - l);
    M4(m, 1, 3) = -(t + b) / (t - b);
    M4(m, 2, 3) = -(f + n) / (f - n);
}

void Matrix4OrthoLH(float m[16], float l, float r, float b, float t, float n, float f) {
    Matrix4Ortho(m, l, r, b, t, n, f);
    M4(m, 2, 2) = 1.0f / (f - n);
    M4(m, 2, 3) = -n / (f - n);
}

void Matrix4OrthoRH(float m[16], float l, float r, float b, float t, float n, float f) {
    Matrix4Ortho(m, l, r, b, t, n, f);
    M4(m, 2, 2) = 1.0f / (n - f);
    M4(m, 2, 3) = n / (n - f);
}

void Matrix4OrthoBox(float m[16], const vec3_t mins, const vec3_t maxs) {
    Matrix4Identity(m);
    for (int i = 0; i < 3; i++) {
        M4(m, i, i) = 2.0f / (maxs[i] - mins[i]);
        M4(m, i, 3) = -(maxs[i] + mins[i]) / (maxs[i] - mins[i]);
    }
}

void Matrix4OrthoBoxZO(float m[16], const vec3_t mins, const vec3_t maxs) {
    Matrix4OrthoBox(m, mins, maxs);
    M4(m, 2, 2) = 1.0f / (maxs[2] - mins[2]);
    M4(m, 2, 3) = -mins[2] / (maxs[2] - mins[2]);
}

void Matrix4Frustum(float m[16], float l, float r, float b, float t, float n, float f) {
    Matrix4Clear(m);
    M4(m, 0, 0) = 2.0f * n / (r - l);
    M4(m, 1, 1) = 2.0f * n / (t - b);
    M4(m, 0, 2) = (r + l) / (r - l);
    M4(m, 1, 2) = (t + b) / (t - b);
    M4(m, 2, 2) = -(f + n) / (f - n);
    M4(m, 2, 3) = -2.0f * f * n / (f - n);
    M4(m, 3, 2) = -1.0f;
}

void Matrix4FrustumLH(float m[16], float l, float r, float b, float t, float n, float f) {
    Matrix4Clear(m);
    M4(m, 0, 0) = 2.0f * n / (r - l);
    M4(m, 1, 1) = 2.0f * n / (t - b);
    M4(m, 0, 2) = (l + r) / (l - r);
    M4(m, 1, 2) = (t + b) / (b - t);
    M4(m, 2, 2) = f / (f - n);
    M4(m, 2, 3) = -n * f / (f - n);
    M4(m, 3, 2) = 1.0f;
}

void Matrix4FrustumRH(float m[16], float l, float r, float b, float t, float n, float f) {
    Matrix4Frustum(m, l, r, b, t, n, f);
    M4(m, 2, 2) = f / (n - f);
    M4(m, 2, 3) = n * f / (n - f);
}

void Matrix4PerspectiveFovLH(float m[16], float fovX, float fovY, float n, float f) {
    float w = n * std::tan(DEG2RAD(fovX) * 0.5f), h = n * std::tan(DEG2RAD(fovY) * 0.5f);
    Matrix4FrustumLH(m, -w, w, -h, h, n, f);
}

void Matrix4PerspectiveFovRH(float m[16], float fovX, float fovY, float n, float f) {
    float w = n * std::tan(DEG2RAD(fovX) * 0.5f), h = n * std::tan(DEG2RAD(fovY) * 0.5f);
    Matrix4FrustumRH(m, -w, w, -h, h, n, f);
}

void Matrix4PerspectiveAspect(float m[16], float fovY, float aspect, float n, float f) {
    float h = n * std::tan(DEG2RAD(fovY) * 0.5f);
    Matrix4Frustum(m, -h * aspect, h * aspect, -h, h, n, f);
}

void Matrix4PerspectiveInfinite(float m[16], float fovX, float fovY, float n) {
    Matrix4Clear(m);
    M4(m, 0, 0) = 1.0f / std::tan(DEG2RAD(fovX) * 0.5f);
    M4(m, 1, 1) = 1.0f / std::tan(DEG2RAD(fovY) * 0.5f);
    M4(m, 2, 2) = -1.0f;
    M4(m, 3, 2) = -1.0f;
    M4(m, 2, 3) = -2.0f * n;
}

// --- views ---

static void LookAt(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up, bool rightHanded) {
    vec3_t f, s, u;
    VectorNormalize2(dir, f);
    if (rightHanded) {
        CrossProduct(f, up, s);
    } else {
        CrossProduct(up, f, s);
    }
    VectorNormalize(s);
    if (rightHanded) {
        CrossProduct(s, f, u);
    } else {
        CrossProduct(f, s, u);
    }
    Matrix4Identity(m);
    for (int c = 0; c < 3; c++) {
        M4(m, 0, c) = s[c];
        M4(m, 1, c) = u[c];
        M4(m, 2, c) = rightHanded ? -f[c] : f[c];
    }
    for (int r = 0; r < 3; r++)
        M4(m, r, 3) = -(M4(m, r, 0) * origin[0] + M4(m, r, 1) * origin[1] + M4(m, r, 2) * origin[2]);
}

void Matrix4LookAtLH(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up) {
    LookAt(m, origin, dir, up, false);
}

void Matrix4LookAtRH(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up) {
    LookAt(m, origin, dir, up, true);
}

// --- extraction ---

static void VectorsToAngles(const vec3_t forward, const vec3_t left, const vec3_t up, vec3_t angles) {
    float pitch = std::asin(ClampFloat(forward[2], -1.0f, 1.0f));
    angles[0] = -RAD2DEG(pitch);
    if (std::cos(pitch) > 1.0f / 1024.0f) {
        angles[1] = RAD2DEG(std::atan2(forward[1], forward[0]));
        angles[2] = RAD2DEG(std::atan2(left[2], up[2]));
    } else {
        // Straight up or down: yaw from the left vector, no roll.
        angles[1] = -RAD2DEG(std::atan2(left[0], left[1]));
        angles[2] = 0.0f;
    }
}

void Matrix4ToAngles(const float m[16], vec3_t angles) {
    vec3_t forward, left, up;
    Matrix4ToVectors(m, forward, left, up);
    VectorsToAngles(forward, left, up, angles);
}

void Matrix3ToAngles(const float m[3][3], vec3_t angles) { VectorsToAngles(m[0], m[1], m[2], angles); }

void Matrix4ToVectors(const float m[16], vec3_t forward, vec3_t left, vec3_t up) {
    for (int r = 0; r < 3; r++) {
        forward[r] = M4(m, r, 0);
        left[r] = M4(m, r, 1);
        up[r] = M4(m, r, 2);
    }
}

void Matrix4ToVectorsFRU(const float m[16], vec3_t forward, vec3_t right, vec3_t up) {
    Matrix4ToVectors(m, forward, right, up);
    VectorNegate(right, right);
}

// --- transforms ---

void Matrix4TransformVec4(const float m[16], const vec4_t in, vec4_t out) {
    float r[4];
    for (int i = 0; i < 4; i++)
        r[i] = M4(m, i, 0) * in[0] + M4(m, i, 1) * in[1] + M4(m, i, 2) * in[2] + M4(m, i, 3) * in[3];
    Vector4Copy(r, out);
}

void Matrix4TransformNormal(const float m[16], const vec3_t in, vec3_t out) {
    vec3_t r;
    for (int i = 0; i < 3; i++) r[i] = M4(m, i, 0) * in[0] + M4(m, i, 1) * in[1] + M4(m, i, 2) * in[2];
    VectorCopy(r, out);
}

void Matrix4TransformNormalInPlace(const float m[16], vec3_t v) { Matrix4TransformNormal(m, v, v); }

void Matrix4TransformPoint(const float m[16], const vec3_t in, vec3_t out) {
    vec3_t r;
    Matrix4TransformNormal(m, in, r);
    for (int i = 0; i < 3; i++) out[i] = r[i] + M4(m, i, 3);
}

void Matrix4TransformPointInPlace(const float m[16], vec3_t v) { Matrix4TransformPoint(m, v, v); }

void Matrix4TransformPlane(const float m[16], const vec4_t in, vec4_t out) {
    vec3_t n;
    Matrix4TransformNormal(m, in, n);
    float d = in[3] + n[0] * m[12] + n[1] * m[13] + n[2] * m[14];
    VectorCopy(n, out);
    out[3] = d;
}

void Matrix4TransformPlaneInPlace(const float m[16], vec4_t plane) { Matrix4TransformPlane(m, plane, plane); }
