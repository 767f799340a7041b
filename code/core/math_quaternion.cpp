// Quaternions of the geometry library: from and to axes and angles,
// products, interpolation and the half-angle helpers. Conventions are
// mathlib.h's: x, y, z, w with w the scalar part.
#include "core/mathlib.h"

#include <cfloat>
#include <cstring>

/* ---------------------------------------------------------- quaternions */

// Trace method, else the largest diagonal; in double so near-180-degree
// rotations keep their precision.
static void RotationToQuat(const double m[3][3], quat_t q) {
    // For a rotation the trace is 4w^2 - 1, so a positive trace means w is above 0.5 and can be
    // divided by without losing precision. The identity has trace 3, which makes s 2 and w 1.
    double t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0) {
        double s = std::sqrt(t + 1.0);
        q[3] = (float)(s * 0.5);
        // s now becomes 1 / (4w), the factor that turns the off-diagonal differences into x, y and
        // z.
        s = 0.5 / s;
        q[0] = (float)((m[2][1] - m[1][2]) * s);
        q[1] = (float)((m[0][2] - m[2][0]) * s);
        q[2] = (float)((m[1][0] - m[0][1]) * s);
        return;
    }
    // Cyclic successors: taking j and k in this order keeps the signs of the differences below
    // correct for each choice of i.
    static const int next[3] = {1, 2, 0};
    // With the trace at or below zero, the largest diagonal marks the largest of x, y and z, which
    // is at least 0.5, so the root is at least 1. A half turn about z has diagonal (-1, -1, 1): i
    // is 2, s is 2 and the result is (0, 0, 1, 0).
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
    // Zero angles give the exact identity and skip the conversion.
    if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    vec3_t axis[3];
    AnglesToAxis(angles, axis);
    // The axes are passed as the rows of the matrix, while QuatFromAngles places them in columns,
    // so the two functions are not interchangeable.
    MatToQuat(axis, q);
}

// Fills m as [row][column] for column vectors. q must have unit length, as nothing here divides by
// its length. A 90 degree turn about z, (0, 0, 0.7071, 0.7071), gives m[0][1] = -1 and m[1][0] =
// 1.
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
    // This is the negated z of the forward column; the clamp keeps rounding from taking asin out
    // of its domain.
    float sp = ClampFloat(-2.0f * (x * z - w * y), -1.0f, 1.0f);
    angles[0] = RAD2DEG(std::asin(sp));
    angles[1] = RAD2DEG(std::atan2(2.0f * (z * w + x * y), w * w + x * x - y * y - z * z));
    angles[2] = RAD2DEG(std::atan2(2.0f * (x * w + y * z), w * w - x * x - y * y + z * z));
}

void QuatFromAxisAngle(quat_t q, float degrees, const vec3_t axis) {
    // Pi / 360 converts to radians and halves in one step. axis must have unit length for the
    // result to have it: 180 degrees about z gives (0, 0, 1) with w practically 0.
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

// The product a * b, which rotates by b first and then by a, the same order as Matrix4Multiply.
// The temporary allows out to be a or b.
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

// Swaps the operands, so here a is the rotation applied first.
void QuatProduct(quat_t out, const quat_t a, const quat_t b) { QuatMultiply(b, a, out); }

// This and the next two use the same products as QuatMultiply with other signs, so none can stand
// in for another. With b = (0, 0, 0, 1), this one returns a with y and z negated, QuatMultiply2
// returns a with w negated, and QuatMultiply3 returns a wholly negated.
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

// Returns the length before scaling. A zero quaternion is left as it is and returns 0.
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
    // Values of t outside 0 to 1 are clamped to the end points, which are returned exactly,
    // without the sign change made below.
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
    // Nearly parallel inputs keep the linear weights, since the sine would be close to zero as a
    // divisor. For inputs 90 degrees apart as 4-vectors, t = 0.5 gives both weights as 0.7071.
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

// Unlike QuatSlerp, does not clamp t, so values outside 0 to 1 extrapolate. Both inputs should
// have unit length.
void QuatSlerpShortest(const quat_t a, const quat_t b, float t, quat_t out) {
    double cosom = (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2] + (double)a[3] * b[3];
    float bb[4];
    Vector4Copy(b, bb);
    // q and -q are the same rotation, so a local copy of b is flipped to take the shorter arc. At
    // t = 1 the result is then -b rather than b.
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
    // Only the ratio matters to atan2, so q need not have unit length. The result lies between 0
    // and pi because the vector length is never negative.
    return std::atan2(*vlen, (double)q[3]);
}

// The factor 360 / pi doubles the half angle and converts it to degrees: a half angle of pi / 4
// gives 90.
void QuatAngle(const quat_t q, float *degrees) {
    double vlen;
    *degrees = (float)(QuatHalfAngle(q, &vlen) * (360.0 / M_PI));
}

// The angle runs from 0 to 360. For (0, 0, 0, -1) it is 360 with the default axis, still no net
// rotation.
void QuatToAxisAngle(const quat_t q, float *degrees, vec3_t axis) {
    double vlen;
    *degrees = (float)(QuatHalfAngle(q, &vlen) * (360.0 / M_PI));
    if (vlen == 0.0) {  // no rotation: any axis will do
        VectorSet(axis, 1.0f, 0.0f, 0.0f);
        return;
    }
    for (int i = 0; i < 3; i++) axis[i] = (float)(q[i] / vlen);
}

// Transposes while copying: the matrix columns become axis[0] to axis[2], that is forward, left
// and up.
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
    // axis[1] points left, so it is negated to give right.
    VectorNegate(axis[1], right);
    VectorCopy(axis[2], up);
}

// Rebuilds the matrix on each call; for many vectors with one q, calling QuatToMat once is
// cheaper. q must have unit length, or the matrix is not a pure rotation.
void QuatRotateVector(const quat_t q, const vec3_t v, vec3_t out) {
    float m[3][3];
    QuatToMat(q, m);
    MatrixTransformVector(m, v, out);
}
