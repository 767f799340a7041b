// Column-major 4x4 matrices of the geometry library: builders, composition,
// projections, views, extraction and transforms. Element (r, c) is at
// c*4 + r; elements 12..14 hold the translation.
#include "core/mathlib.h"

#include <cfloat>
#include <cstring>

/* --------------------------------------------------------- 4x4 matrices */

#define M4(m, r, c) ((m)[(c) * 4 + (r)])

// Builds, composes, inverts and applies 4x4 float matrices for column vectors, so in a product a*b
// the right factor acts first. Most builders start from Matrix4Identity or Matrix4Clear and then
// overwrite a few elements; the in-place composers build a local matrix and pass it through
// Matrix4Multiply. Rotations, views and angle extraction all treat columns 0 to 2 as forward, left
// and up, except for the view matrices, whose rows are the camera axes. No state is kept between
// calls: results go to caller-owned arrays.
void Matrix4Identity(float m[16]) {
    Matrix4Clear(m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Matrix4Clear(float m[16]) { std::memset(m, 0, 16 * sizeof(float)); }
// memmove rather than memcpy, so in and out may be the same matrix or overlap.
void Matrix4Copy(const float in[16], float out[16]) { std::memmove(out, in, 16 * sizeof(float)); }

// Exact comparison with no tolerance: a NaN element makes a matrix unequal even to itself, while 0
// and -0 count as equal.
qboolean Matrix4Compare(const float a[16], const float b[16]) {
    for (int i = 0; i < 16; i++)
        if (a[i] != b[i]) return qfalse;
    return qtrue;
}

// Works in a local copy because writing straight to out would overwrite elements still to be read
// when in and out are the same.
void Matrix4Transpose(const float in[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) M4(r, i, j) = M4(in, j, i);
    Matrix4Copy(r, out);
}

// out = a * b, so a point transformed by out goes through b first and a second. The local result
// lets out alias either input, which Matrix4MultiplyInPlace depends on.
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

// These 12-element matrices are row-major, element (r, c) at r*4 + c, unlike the column-major 4x4
// ones here. Their fourth row is taken to be 0 0 0 1.
void MatrixMultiply34(const float a[12], const float b[12], float out[12]) {
    float r[12];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j];
        // The implied last row of b contributes a 1 in column 3 only, so a's own translation is
        // added there after the three products.
        r[i * 4 + 3] += a[i * 4 + 3];
    }
    std::memmove(out, r, sizeof(r));
}

// General inverse, computed in double. On qfalse out is left untouched; on success out may be the
// same array as in, because the input was copied first.
qboolean Matrix4x4Inverse(const float in[16], float out[16]) {
    // Cofactors from the 2x2 determinants of the top and bottom row pairs.
    double a[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) a[r][c] = M4(in, r, c);
    // s0 to s5 are determinants from rows 0 and 1, c0 to c5 from rows 2 and 3. Each s is paired in
    // the determinant with the c of the two other columns, so s0 (columns 0, 1) goes with c5
    // (columns 2, 3). For diag(2, 2, 2, 1), s0 is 4, c5 is 2 and det is 8.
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
    // Only an exact zero or a non-finite determinant is refused; a nearly singular matrix still
    // passes and yields very large elements.
    if (det == 0.0 || !std::isfinite(det)) return qfalse;
    double id = 1.0 / det;
    double b[4][4];
    // For diag(2, 2, 2, 1) this gives 2 * 2 / 8 = 0.5, the reciprocal of the scale.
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

// Leaves out one row and one column and writes the other nine elements row by row, the order
// Matrix3Determinant reads.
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

// Expands along row 0, with the sign alternating from plus at column 0.
float Matrix4Determinant(const float m[16]) {
    float det = 0.0f, minor[9];
    for (int c = 0; c < 4; c++) {
        Matrix4Minor(m, 0, c, minor);
        float cof = Matrix3Determinant(minor);
        det += (c & 1 ? -1.0f : 1.0f) * M4(m, 0, c) * cof;
    }
    return det;
}

// Same contract as Matrix4x4Inverse, but in float and through sixteen separate 3x3 determinants,
// so it is slower and rounds more. A failure returns before out is written.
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

// Valid only for a rotation plus translation: the 3x3 part is inverted by transposing it, which
// does not undo scale or shear. The last row of the input is ignored and comes out as 0 0 0 1.
void Matrix4AffineInverse(const float in[16], float out[16]) {
    float r[16];
    Matrix4Identity(r);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M4(r, i, j) = M4(in, j, i);
    // Uses the already transposed rotation in r, so it must follow the loop above: the new
    // translation is the old one rotated back and negated. With no rotation, a translation of (5,
    // 0, 0) becomes (-5, 0, 0).
    for (int i = 0; i < 3; i++)
        M4(r, i, 3) = -(M4(r, i, 0) * M4(in, 0, 3) + M4(r, i, 1) * M4(in, 1, 3) + M4(r, i, 2) * M4(in, 2, 3));
    Matrix4Copy(r, out);
}

/* ------------------------------------------------------------- builders */

void Matrix4FromRotateX(float m[16], float degrees) {
    // Positive degrees turn y towards z: at 90, (0, 1, 0) goes to (0, 0, 1).
    float s = std::sin(DEG2RAD(degrees)), c = std::cos(DEG2RAD(degrees));
    Matrix4Identity(m);
    M4(m, 1, 1) = c;
    M4(m, 1, 2) = -s;
    M4(m, 2, 1) = s;
    M4(m, 2, 2) = c;
}

void Matrix4FromRotateY(float m[16], float degrees) {
    // The minus sign sits below the diagonal here, unlike in the X and Z versions, because a
    // positive turn about y takes z towards x.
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

// Offsets x and y in proportion to z: with sx = 0.5, the point (0, 0, 2) moves to (1, 0, 2).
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

// q should have unit length, since QuatToMat does not normalize it.
void Matrix4FromQuaternionAndOrigin(float m[16], const quat_t q, const vec3_t origin) {
    float r[3][3];
    QuatToMat(q, r);
    Matrix4FromRotationAndOrigin(m, r, origin);
}

// rot is indexed [row][column], the layout QuatToMat fills. Matrix3ToAngles instead reads each row
// of its argument as an axis, so the same array cannot serve both.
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

// Column 1 holds left, so right is negated into a local and the caller's vector stays unchanged.
void Matrix4FromVectorsFRU(float m[16], const vec3_t forward, const vec3_t right, const vec3_t up) {
    vec3_t left;
    VectorNegate(right, left);
    Matrix4FromVectors(m, forward, left, up);
}

// Mirrors across the plane where normal . p = dist; normal must have unit length. For normal (0,
// 0, 1) and dist 3, z becomes 6 - z, so 5 maps to 1.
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
    // The plus plane of each axis has the even index and the minus plane the odd one. Planes are
    // not normalized, and a point is inside when the plane's dot product with (x, y, z, 1) is not
    // negative. The identity gives (1, 0, 0, 1) and (-1, 0, 0, 1) for x.
    for (int axis = 0; axis < 3; axis++)
        for (int c = 0; c < 4; c++) {
            planes[axis * 2][c] = M4(m, 3, c) + M4(m, axis, c);
            planes[axis * 2 + 1][c] = M4(m, 3, c) - M4(m, axis, c);
        }
}

void Matrix4FromClipPlanes(float m[16], const vec4_t planes[6]) {
    // Needs the planes at the scale Matrix4ToClipPlanes gave them: normalizing them one by one
    // would break the cancellation. The last row is taken from the x pair alone, as each pair sums
    // to twice that row.
    for (int c = 0; c < 4; c++) {
        for (int axis = 0; axis < 3; axis++) M4(m, axis, c) = 0.5f * (planes[axis * 2][c] - planes[axis * 2 + 1][c]);
        M4(m, 3, c) = 0.5f * (planes[0][c] + planes[1][c]);
    }
}

/* ------------------------------------------------- in-place composition */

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

// The offset is expressed in m's own space: if m scales by 2, a translation of (1, 0, 0) moves the
// result by (2, 0, 0).
void Matrix4MultiplyTranslate(float m[16], float x, float y, float z) {
    float r[16];
    Matrix4FromTranslation(r, x, y, z);
    Matrix4MultiplyInPlace(m, r);
}

/* ---------------------------------------------------------- projections */

void Matrix4Ortho(float m[16], float l, float r, float b, float t, float n, float f) {
    // The view looks down -z: z = -n maps to depth -1 and z = -f to 1. Opposite bounds must
    // differ, or the divisions have a zero denominator.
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
    // Replaces only the depth row, so that z = n gives 0 and z = f gives 1.
    M4(m, 2, 2) = 1.0f / (f - n);
    M4(m, 2, 3) = -n / (f - n);
}

void Matrix4OrthoRH(float m[16], float l, float r, float b, float t, float n, float f) {
    Matrix4Ortho(m, l, r, b, t, n, f);
    // Depth also runs from 0 to 1, but for a view down -z: z = -n gives 0 and z = -f gives 1.
    M4(m, 2, 2) = 1.0f / (n - f);
    M4(m, 2, 3) = n / (n - f);
}

// Maps mins to -1 and maxs to 1 on each axis, without the z flip of Matrix4Ortho.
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
    // Cleared rather than set to identity, because element (3, 3) must be 0: w becomes -z alone,
    // and the later divide by w gives the perspective. Depth is -1 at z = -n and 1 at z = -f.
    Matrix4Clear(m);
    M4(m, 0, 0) = 2.0f * n / (r - l);
    M4(m, 1, 1) = 2.0f * n / (t - b);
    M4(m, 0, 2) = (r + l) / (r - l);
    M4(m, 1, 2) = (t + b) / (t - b);
    M4(m, 2, 2) = -(f + n) / (f - n);
    M4(m, 2, 3) = -2.0f * f * n / (f - n);
    M4(m, 3, 2) = -1.0f;
}

// Looks down +z, so w is z itself, the off-centre terms change sign and depth runs from 0 at n to
// 1 at f.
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
    // x, y and w stay as in Matrix4Frustum; only depth changes, to 0 at z = -n and 1 at z = -f.
    M4(m, 2, 2) = f / (n - f);
    M4(m, 2, 3) = n * f / (n - f);
}

void Matrix4PerspectiveFovLH(float m[16], float fovX, float fovY, float n, float f) {
    // The fields of view are full angles in degrees, halved to get the half extents on the near
    // plane. At 90 degrees the tangent is 1, so w equals n.
    float w = n * std::tan(DEG2RAD(fovX) * 0.5f), h = n * std::tan(DEG2RAD(fovY) * 0.5f);
    Matrix4FrustumLH(m, -w, w, -h, h, n, f);
}

void Matrix4PerspectiveFovRH(float m[16], float fovX, float fovY, float n, float f) {
    float w = n * std::tan(DEG2RAD(fovX) * 0.5f), h = n * std::tan(DEG2RAD(fovY) * 0.5f);
    Matrix4FrustumRH(m, -w, w, -h, h, n, f);
}

// aspect is width over height. Depth runs from -1 to 1, unlike in the two PerspectiveFov versions.
void Matrix4PerspectiveAspect(float m[16], float fovY, float aspect, float n, float f) {
    float h = n * std::tan(DEG2RAD(fovY) * 0.5f);
    Matrix4Frustum(m, -h * aspect, h * aspect, -h, h, n, f);
}

void Matrix4PerspectiveInfinite(float m[16], float fovX, float fovY, float n) {
    Matrix4Clear(m);
    M4(m, 0, 0) = 1.0f / std::tan(DEG2RAD(fovX) * 0.5f);
    M4(m, 1, 1) = 1.0f / std::tan(DEG2RAD(fovY) * 0.5f);
    // The depth terms are the limits of Matrix4Frustum's as f grows without bound. Depth is -1 at
    // distance n, 0.5 at 4n, and approaches 1 without reaching it.
    M4(m, 2, 2) = -1.0f;
    M4(m, 3, 2) = -1.0f;
    M4(m, 2, 3) = -2.0f * n;
}

/* ---------------------------------------------------------------- views */

static void LookAt(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up, bool rightHanded) {
    vec3_t f, s, u;
    // dir is a direction, not a target point, and need not have unit length. It must not be
    // parallel to up, or the cross product below is zero and there is no side axis.
    VectorNormalize2(dir, f);
    if (rightHanded) {
        CrossProduct(f, up, s);
    } else {
        CrossProduct(up, f, s);
    }
    VectorNormalize(s);
    // s and f are perpendicular unit vectors by now, so u needs no normalizing. It replaces the
    // caller's up, which may lean towards dir.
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
    // Rotates the origin by the finished rows and negates it, so the camera position itself maps
    // to (0, 0, 0).
    for (int r = 0; r < 3; r++)
        M4(m, r, 3) = -(M4(m, r, 0) * origin[0] + M4(m, r, 1) * origin[1] + M4(m, r, 2) * origin[2]);
}

void Matrix4LookAtLH(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up) {
    LookAt(m, origin, dir, up, false);
}

void Matrix4LookAtRH(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up) {
    LookAt(m, origin, dir, up, true);
}

/* ----------------------------------------------------------- extraction */

static void VectorsToAngles(const vec3_t forward, const vec3_t left, const vec3_t up, vec3_t angles) {
    // The clamp keeps rounding from pushing the value past 1, where asin returns NaN. Pitch is
    // negated because positive pitch looks down: a forward z of 0.5 gives -30 degrees.
    float pitch = std::asin(ClampFloat(forward[2], -1.0f, 1.0f));
    angles[0] = -RAD2DEG(pitch);
    // The limit is about 0.06 degrees from vertical; closer than that, forward's x and y are too
    // small to give a dependable yaw.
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

// The rows of m are taken as forward, left and up, whereas Matrix4ToAngles takes them from the
// columns.
void Matrix3ToAngles(const float m[3][3], vec3_t angles) { VectorsToAngles(m[0], m[1], m[2], angles); }

void Matrix4ToVectors(const float m[16], vec3_t forward, vec3_t left, vec3_t up) {
    for (int r = 0; r < 3; r++) {
        forward[r] = M4(m, r, 0);
        left[r] = M4(m, r, 1);
        up[r] = M4(m, r, 2);
    }
}

void Matrix4ToVectorsFRU(const float m[16], vec3_t forward, vec3_t right, vec3_t up) {
    // right briefly holds the left vector, then is negated in place.
    Matrix4ToVectors(m, forward, right, up);
    VectorNegate(right, right);
}

/* ----------------------------------------------------------- transforms */

void Matrix4TransformVec4(const float m[16], const vec4_t in, vec4_t out) {
    float r[4];
    for (int i = 0; i < 4; i++)
        r[i] = M4(m, i, 0) * in[0] + M4(m, i, 1) * in[1] + M4(m, i, 2) * in[2] + M4(m, i, 3) * in[3];
    Vector4Copy(r, out);
}

// Uses only the 3x3 part, so translation has no effect. The result is not renormalized and keeps
// any scale in m.
void Matrix4TransformNormal(const float m[16], const vec3_t in, vec3_t out) {
    vec3_t r;
    for (int i = 0; i < 3; i++) r[i] = M4(m, i, 0) * in[0] + M4(m, i, 1) * in[1] + M4(m, i, 2) * in[2];
    VectorCopy(r, out);
}

void Matrix4TransformNormalInPlace(const float m[16], vec3_t v) { Matrix4TransformNormal(m, v, v); }

// Ignores the last row and does no divide by w, so it suits affine matrices, not perspective
// projections.
void Matrix4TransformPoint(const float m[16], const vec3_t in, vec3_t out) {
    vec3_t r;
    Matrix4TransformNormal(m, in, r);
    for (int i = 0; i < 3; i++) out[i] = r[i] + M4(m, i, 3);
}

void Matrix4TransformPointInPlace(const float m[16], vec3_t v) { Matrix4TransformPoint(m, v, v); }

// The plane is normal . p = dist, not the added fourth term of Matrix4ToClipPlanes, and m should
// be a rotation plus translation. Moving the plane (1, 0, 0, 2) by (3, 0, 0) gives a distance of 2
// + 3 = 5.
void Matrix4TransformPlane(const float m[16], const vec4_t in, vec4_t out) {
    vec3_t n;
    Matrix4TransformNormal(m, in, n);
    float d = in[3] + n[0] * m[12] + n[1] * m[13] + n[2] * m[14];
    VectorCopy(n, out);
    out[3] = d;
}

void Matrix4TransformPlaneInPlace(const float m[16], vec4_t plane) { Matrix4TransformPlane(m, plane, plane); }
