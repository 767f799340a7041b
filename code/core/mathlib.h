// The engine's geometry library: vectors, Euler angles, 3x3 axes, bounds,
// planes, the quantised direction table of the wire, packed entity bounds,
// colour packing, clamps, small random generators and noise, then
// quaternions and column-major 4x4 matrices.
//
// Everything works on caller-owned arrays (vec3_t, float[3][3], float[16])
// and is a pure computation; an output may alias an input. Conventions:
//   - Euler angles are degrees, index 0 pitch, 1 yaw, 2 roll; positive pitch
//     looks down: forward = (cos p cos y, cos p sin y, -sin p).
//   - An axis is three rows forward, left, up; a 3x3 matrix is the same
//     array, element (r, c) at r*3 + c.
//   - A 4x4 matrix is column-major, element (r, c) at c*4 + r; columns 0..2
//     are the transformed axes, elements 12..14 the translation.
//   - A 3x4 transform is three rows of four, the fourth being translation.
//   - A quaternion is x, y, z, w (w the scalar part).
#pragma once

#include <cmath>

#include "types.h"

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

#define DEG2RAD(a) ((a) * (float)(M_PI / 180.0))
#define RAD2DEG(a) ((a) * (float)(180.0 / M_PI))

#define NUMVERTEXNORMALS 162

extern const vec3_t vec3_origin;
extern const vec3_t axisDefault[3];

/* -------------------------------------------------------------- vectors */

inline vec_t DotProduct(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2];
}
inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2];
}
inline void VectorScale(const vec3_t in, vec_t s, vec3_t out) {
    out[0] = in[0] * s; out[1] = in[1] * s; out[2] = in[2] * s;
}
// out = a + s * b
inline void VectorMultiplyAdd(const vec3_t a, vec_t s, const vec3_t b, vec3_t out) {
    out[0] = a[0] + s * b[0]; out[1] = a[1] + s * b[1]; out[2] = a[2] + s * b[2];
}
inline void VectorCopy(const vec3_t in, vec3_t out) { out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; }
inline void VectorClear(vec3_t v) { v[0] = v[1] = v[2] = 0.0f; }
inline void VectorSet(vec3_t v, vec_t x, vec_t y, vec_t z) { v[0] = x; v[1] = y; v[2] = z; }
inline void VectorNegate(const vec3_t in, vec3_t out) { out[0] = -in[0]; out[1] = -in[1]; out[2] = -in[2]; }
inline int VectorCompare(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
inline void Vector4Copy(const vec4_t in, vec4_t out) { out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = in[3]; }

void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out);
vec_t VectorLength(const vec3_t v);
vec_t VectorLengthSquared(const vec3_t v);
vec_t VectorNormalize(vec3_t v);                      // returns the old length; zero stays zero
vec_t VectorNormalize2(const vec3_t v, vec3_t out);   // returns the length
void VectorNormalizeFast(vec3_t v);                   // Q_rsqrt, no zero test
vec_t Vector2Normalize(vec2_t v);
vec_t Vector2Normalize2(const vec2_t v, vec2_t out);
vec_t VectorMaxComponent(const vec3_t v);
vec_t VectorMinComponent(const vec3_t v);
void NormalizeColor(const vec3_t in, vec3_t out);
void NormalToColor(const vec3_t normal, vec3_t color);
void PerpendicularVector(vec3_t dst, const vec3_t src);
void MakePerpendicularVectors(const vec3_t forward, vec3_t right, vec3_t up);
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal);
void ProjectPointOntoLine(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd, vec3_t out);
void ProjectPointOntoRay(const vec3_t point, const vec3_t lineStart, const vec3_t lineEnd, vec3_t out);
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
void TriangleNormal(const vec3_t p0, const vec3_t p1, const vec3_t p2, vec3_t normal);
// Squared distance between segments p1-p2 and q1-q2; *s and *t (may be
// null) receive the parameters of the closest points along each.
float SegmentDistanceSquared(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2,
                             float *s, float *t);
float SegmentDistance(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2,
                      float *s, float *t);
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);

/* --------------------------------------------------------------- angles */

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void AngleVectorsLeft(const vec3_t angles, vec3_t forward, vec3_t left, vec3_t up);
void VectorToAngles(const vec3_t value, vec3_t angles);
void UnitVectorToAngles(const vec3_t vec, vec3_t angles);
float AngleQuantize360(float a);
float AngleQuantize180(float a);
float AngleDelta(float a, float b);
float AngleSubtract(float a, float b);
void AnglesSubtract(const vec3_t a, const vec3_t b, vec3_t out);
float AngleNormalize360(float a);
float AngleNormalize180(float a);
float AngleLerp(float from, float to, float frac);
// a + frac * (b' - a), b' being b moved by 360 to within 180 of reference.
float AngleLerpRelative(float a, float b, float reference, float frac);

/* ------------------------------------------------ axes and 3x3 matrices */

void AxisClear(vec3_t axis[3]);
void AxisCopy(const vec3_t in[3], vec3_t out[3]);
void AnglesToAxis(const vec3_t angles, vec3_t axis[3]);
// Fills rows 1 and 2 from row 0 (which the caller sets), rolled by degrees.
void AxisFromForward(vec3_t axis[3], float roll);
void MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3]);
void Matrix3x3Multiply(const float a[3][3], const float b[3][3], float out[3][3]);
void MatrixTranspose(const float in[3][3], float out[3][3]);
void VectorRotate(const vec3_t in, const vec3_t axis[3], vec3_t out);           // into the frame
void MatrixTransformVector(const float m[3][3], const vec3_t in, vec3_t out);   // same product
void VectorRotateTranspose(const vec3_t in, const vec3_t axis[3], vec3_t out);  // out of the frame

/* ---------------------------------------------------- bounds and planes */

void ClearBounds(vec3_t mins, vec3_t maxs);
void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs);
qboolean BoundsAreCleared(const vec3_t mins, const vec3_t maxs);
qboolean BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
qboolean BoundsContainPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point);
qboolean BoundsTouchSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, float radius);
void RotateBoundsByAxis(const vec3_t mins, const vec3_t maxs, const vec3_t axis[3],
                        vec3_t outMins, vec3_t outMaxs);
void RotateBoundsByAngles(const vec3_t mins, const vec3_t maxs, const vec3_t angles,
                          vec3_t outMins, vec3_t outMaxs);
int BoundingBoxToInteger(const vec3_t mins, const vec3_t maxs);
void IntegerToBoundingBox(int num, vec3_t mins, vec3_t maxs);

void SetPlaneSignbits(cplane_t *plane);
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const cplane_t *plane);
// plane = normal (0..2) and distance (3).
qboolean PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);
// False when the direction is zero or parallel to the plane.
qboolean RayPlaneIntersection(const vec3_t origin, const vec3_t dir, const vec3_t normal, float dist,
                              vec3_t out);
// False when both ends lie at the same distance from the plane.
qboolean SegmentPlaneIntersection(const vec3_t start, const vec3_t end, const vec3_t normal, float dist,
                                  float *frac, vec3_t out);
// Planes as normal and distance; false when the normals are dependent.
qboolean PlanesIntersection(const vec4_t p1, const vec4_t p2, const vec4_t p3, vec3_t out);

/* ------------------------------ directions, colours, clamps and scalars */

int DirToByte(const vec3_t dir);
void ByteToDir(int b, vec3_t dir);
unsigned ColorBytes3(float r, float g, float b);
unsigned ColorBytes4(float r, float g, float b, float a);
signed char ClampChar(int i);
short ClampShort(int i);
byte ClampByte(int i);
void ClampColor(vec4_t color);
int ClampInt(int value, int min, int max);
float ClampFloat(float value, float min, float max);
double ClampDouble(double value, double min, double max);
float Q_fabs(float f);
float Q_acos(float c);
float Q_rsqrt(float f);
float RoundFloat(float f);
int NextPowerOfTwo(int n);
int Log2Floor(int n);
qboolean FloatIsNaN(float f);
int SignInt(int i);
float SignFloat(float f);
double SignDouble(double d);
float AbsDifferenceFloat(float a, float b);
double AbsDifferenceDouble(double a, double b);
qboolean NearlyEqualFloat(float a, float b, float tolerance = 1e-6f);
qboolean NearlyEqualDouble(double a, double b, double tolerance = 1e-6);
qboolean NearlyZeroFloat(float f, float tolerance = 1e-6f);
qboolean NearlyZeroDouble(double d, double tolerance = 1e-6);
float EpsilonFloat(void);
double EpsilonDouble(void);

/* --------------------------------------------- random numbers and noise */

uint32_t RandomNext(uint32_t *seed);   // seed = seed * 69069 + 1
float RandomUnit(uint32_t *seed);      // [0, 1)
float RandomSigned(uint32_t *seed);    // [-1, 1)
float RandomExponential(float mean);   // engine generator (Rand_Next)
float RandomGaussian(void);            // engine generator, polar method
float Noise1D(float x);

/* ---------------------------------------------------------- quaternions */
// EulerToQuat and MatToQuat give the quaternion whose QuatToMat is the axis
// rows; QuatFromAngles and QuatFromMatrix4 read the 4x4 columns, so they
// give its conjugate. QuatToAngles inverts QuatFromAngles.

void EulerToQuat(const vec3_t angles, quat_t q);
void MatToQuat(const float m[3][3], quat_t q);
void QuatToMat(const quat_t q, float m[3][3]);
void QuatToAngles(const quat_t q, vec3_t angles);
void QuatFromAxisAngle(quat_t q, float degrees, const vec3_t axis);
void QuatFromAngles(quat_t q, float pitch, float yaw, float roll);
void QuatFromMatrix4(quat_t q, const float m[16]);
void QuatMultiply(const quat_t a, const quat_t b, quat_t out);  // out = a * b (Hamilton)
void QuatMultiplyInPlace(quat_t a, const quat_t b);             // a = a * b
void QuatProduct(quat_t out, const quat_t a, const quat_t b);   // out = b * a
void QuatMultiply1(const quat_t a, const quat_t b, quat_t out); // the three sign variants
void QuatMultiply2(const quat_t a, const quat_t b, quat_t out);
void QuatMultiply3(const quat_t a, const quat_t b, quat_t out);
float QuatNormalize(quat_t q);
void QuatScale(const quat_t q, float s, quat_t out);
void QuatSlerp(const quat_t a, const quat_t b, float t, quat_t out);
void QuatSlerpShortest(const quat_t a, const quat_t b, float t, quat_t out);
void QuatAngle(const quat_t q, float *degrees);
void QuatToAxisAngle(const quat_t q, float *degrees, vec3_t axis);
void QuatToAxis(const quat_t q, vec3_t axis[3]);
void QuatToVectors(const quat_t q, vec3_t forward, vec3_t right, vec3_t up);
void QuatRotateVector(const quat_t q, const vec3_t v, vec3_t out);

/* ----------------------- 4x4 matrices (column-major) and 3x4 transforms */

void Matrix4Identity(float m[16]);
void Matrix4Clear(float m[16]);
void Matrix4Copy(const float in[16], float out[16]);
qboolean Matrix4Compare(const float a[16], const float b[16]);
void Matrix4Transpose(const float in[16], float out[16]);

void Matrix4Multiply(const float a[16], const float b[16], float out[16]);  // out = a * b
void Matrix4MultiplyInPlace(float a[16], const float b[16]);               // a = a * b
void MatrixMultiply34(const float a[12], const float b[12], float out[12]);

qboolean Matrix4x4Inverse(const float in[16], float out[16]);  // cofactors; false when singular
qboolean Matrix4InverseAdjugate(const float in[16], float out[16]);
float Matrix4Determinant(const float m[16]);
void Matrix4Minor(const float m[16], int row, int col, float out[9]);  // out row-major 3x3
float Matrix3Determinant(const float m[9]);
void Matrix4AffineInverse(const float in[16], float out[16]);

void Matrix4FromRotateX(float m[16], float degrees);
void Matrix4FromRotateY(float m[16], float degrees);
void Matrix4FromRotateZ(float m[16], float degrees);
void Matrix4FromAngles(float m[16], float pitch, float yaw, float roll);
void Matrix4FromScale(float m[16], float sx, float sy, float sz);
void Matrix4FromShear(float m[16], float sx, float sy);  // x += sx*z, y += sy*z
void Matrix4FromTranslation(float m[16], float x, float y, float z);
void Matrix4FromQuaternion(float m[16], const quat_t q);
void Matrix4FromQuaternionAndOrigin(float m[16], const quat_t q, const vec3_t origin);
void Matrix4FromRotationAndOrigin(float m[16], const float rot[3][3], const vec3_t origin);
void Matrix4FromVectors(float m[16], const vec3_t forward, const vec3_t left, const vec3_t up);
void Matrix4FromVectorsAndOrigin(float m[16], const vec3_t forward, const vec3_t left, const vec3_t up,
                                 const vec3_t origin);
void Matrix4FromVectorsFRU(float m[16], const vec3_t forward, const vec3_t right, const vec3_t up);
void Matrix4FromReflection(float m[16], const vec3_t normal, float dist);
// Rebuilds a projection from its planes left, right, bottom, top, near, far
// as (a, b, c, d) with a*x + b*y + c*z + d >= 0 inside, unnormalised.
void Matrix4FromClipPlanes(float m[16], const vec4_t planes[6]);
void Matrix4ToClipPlanes(const float m[16], vec4_t planes[6]);

void Matrix4MultiplyRotation(float m[16], float pitch, float yaw, float roll);
void Matrix4MultiplyRotateZ(float m[16], float degrees);
void Matrix4MultiplyScale(float m[16], float sx, float sy, float sz);
void Matrix4MultiplyShear(float m[16], float sx, float sy);
void Matrix4MultiplyTranslate(float m[16], float x, float y, float z);

void Matrix4Ortho(float m[16], float l, float r, float b, float t, float n, float f);    // depth [-1, 1]
void Matrix4OrthoLH(float m[16], float l, float r, float b, float t, float n, float f);  // depth [0, 1]
void Matrix4OrthoRH(float m[16], float l, float r, float b, float t, float n, float f);  // depth [0, 1]
void Matrix4OrthoBox(float m[16], const vec3_t mins, const vec3_t maxs);    // all axes [-1, 1]
void Matrix4OrthoBoxZO(float m[16], const vec3_t mins, const vec3_t maxs);  // depth [0, 1]
void Matrix4Frustum(float m[16], float l, float r, float b, float t, float n, float f);    // OpenGL
void Matrix4FrustumLH(float m[16], float l, float r, float b, float t, float n, float f);  // depth [0, 1]
void Matrix4FrustumRH(float m[16], float l, float r, float b, float t, float n, float f);  // depth [0, 1]
void Matrix4PerspectiveFovLH(float m[16], float fovX, float fovY, float n, float f);
void Matrix4PerspectiveFovRH(float m[16], float fovX, float fovY, float n, float f);
void Matrix4PerspectiveAspect(float m[16], float fovY, float aspect, float n, float f);
void Matrix4PerspectiveInfinite(float m[16], float fovX, float fovY, float n);

void Matrix4LookAtLH(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up);
void Matrix4LookAtRH(float m[16], const vec3_t origin, const vec3_t dir, const vec3_t up);

void Matrix4ToAngles(const float m[16], vec3_t angles);
void Matrix3ToAngles(const float m[3][3], vec3_t angles);
void Matrix4ToVectors(const float m[16], vec3_t forward, vec3_t left, vec3_t up);
void Matrix4ToVectorsFRU(const float m[16], vec3_t forward, vec3_t right, vec3_t up);

void Matrix4TransformVec4(const float m[16], const vec4_t in, vec4_t out);
void Matrix4TransformNormal(const float m[16], const vec3_t in, vec3_t out);
void Matrix4TransformNormalInPlace(const float m[16], vec3_t v);
void Matrix4TransformPoint(const float m[16], const vec3_t in, vec3_t out);
void Matrix4TransformPointInPlace(const float m[16], vec3_t v);
// Planes as normal and distance; the matrix is a rigid transform.
void Matrix4TransformPlane(const float m[16], const vec4_t in, vec4_t out);
void Matrix4TransformPlaneInPlace(const float m[16], vec4_t plane);
