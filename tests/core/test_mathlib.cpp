// The math library against numpy and scipy: random inputs from a fixed seed
// are written to a file, tests/core/math_oracle.py computes the expected
// values under Debian's python, and every result is compared with a
// tolerance. Fixed cases cover the edges the oracle cannot see (exact
// identities, the wire's direction table, packed bounds).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/mathlib.h"
#include "core/random.h"
#include "support/test_support.h"

namespace {

// Checks the math library in two ways. The oracle tests draw inputs from Inputs, run each function
// at once and queue the input, the result and the way to compare them in an Oracle; its check
// method then sends the whole queue through the Python script in a single run, so nothing queued
// is tested until check is called. The direction table test sends a request of its own to the same
// script. The fixed tests need no script and compare with known numbers or with identities, such
// as round trips and two routes to the same matrix.
enum class Cmp {
    Abs,       // element-wise absolute tolerance
    Rel,       // tolerance scaled by the expected value's size
    QuatSign,  // the same rotation: q or -q
    Angles,    // degrees, equal modulo 360
    AtLeast,   // the oracle's value is at least ours (a p-value floor)
};

// One line of the script's input with our side of the answer. The numbers are flat, so their order
// has to match what the script reads for that op. With AtLeast, got holds the lowest accepted
// value instead of a result, and tol is not read.
struct OracleCase {
    std::string op;
    std::vector<double> in;
    std::vector<double> got;
    double tol;
    Cmp cmp;
};

// Collects cases, runs the oracle once and checks every case.
class Oracle {
public:
    // Only stores the case. The vectors hold copies of the numbers, so a test may reuse or
    // overwrite its arrays right after the call.
    void add(const std::string &op, std::vector<double> in, std::vector<double> got, double tol,
             Cmp cmp = Cmp::Abs) {
        cases_.push_back({op, std::move(in), std::move(got), tol, cmp});
    }

    // Call it last in a test. A failed ASSERT in here leaves this method only, not the test that
    // called it.
    void check() {
        tw::TempDir dir;
        std::ostringstream text;
        // 17 significant digits bring a double back exactly when it is read again, so the script
        // works on the very numbers the tested function got.
        text.precision(17);
        // Each case takes one line and carries no number of its own; answers are matched to cases
        // purely by line order.
        for (const auto &c : cases_) {
            text << c.op;
            for (double v : c.in) text << ' ' << v;
            text << '\n';
        }
        dir.write("in.txt", text.str());
        tw::RunResult run = tw::RunProgram(SYSTEM_PYTHON,
                                           {std::string(TEST_SOURCE_DIR) + "/core/math_oracle.py",
                                            dir.file("in.txt"), dir.file("out.txt")},
                                           dir.path(), "", 60000);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::istringstream out(dir.read("out.txt"));
        std::string line;
        size_t n = 0;
        while (std::getline(out, line)) {
            // Stops before cases_[n] would be read past its end if the script answered with too
            // many lines.
            ASSERT_LT(n, cases_.size());
            std::istringstream ls(line);
            std::vector<double> want;
            double v;
            while (ls >> v) want.push_back(v);
            // A failed ASSERT inside compare returns from compare alone, so n still advances and
            // the later lines stay matched to their cases.
            compare(cases_[n], want, n);
            n++;
        }
        // Without this, a script that stopped early would leave the last cases unchecked and the
        // test would still pass.
        EXPECT_EQ(n, cases_.size());
    }

private:
    // The sizes are compared first, since the loops below index both lists with the same counter.
    static void compare(const OracleCase &c, const std::vector<double> &want, size_t index) {
        ASSERT_EQ(want.size(), c.got.size()) << c.op << " case " << index;
        std::ostringstream where;
        where << c.op << " case " << index << " input";
        for (double v : c.in) where << ' ' << v;
        if (c.cmp == Cmp::QuatSign) {
            // plus is the largest difference from the expected quaternion and minus the largest
            // from its negation. One sign must fit all four elements: (0, 0, 0, 1) against (0, 0,
            // 0, -1) gives plus 2 and minus 0 and passes, while a quaternion with only some signs
            // flipped fails both ways.
            double plus = 0, minus = 0;
            for (size_t i = 0; i < 4; i++) {
                plus = std::fmax(plus, std::fabs(c.got[i] - want[i]));
                minus = std::fmax(minus, std::fabs(c.got[i] + want[i]));
            }
            EXPECT_LT(std::fmin(plus, minus), c.tol) << where.str();
            return;
        }
        if (c.cmp == Cmp::AtLeast) {
            for (size_t i = 0; i < want.size(); i++) EXPECT_GE(want[i], c.got[i]) << c.op;
            return;
        }
        for (size_t i = 0; i < want.size(); i++) {
            double diff = c.got[i] - want[i];
            // Brings the difference into -180 to 180, so 359.999 against 0.001 counts as -0.002
            // and not as 359.998.
            if (c.cmp == Cmp::Angles) diff = std::remainder(diff, 360.0);
            // The scale never drops below 1, so small expected values keep the plain tolerance:
            // with 1e-5, an expected 500 allows 0.005 and an expected 0.01 allows 1e-5.
            double tol = c.cmp == Cmp::Rel ? c.tol * std::fmax(1.0, std::fabs(want[i])) : c.tol;
            EXPECT_LT(std::fabs(diff), tol) << where.str() << " element " << i << " got " << c.got[i]
                                            << " want " << want[i];
        }
    }

    std::vector<OracleCase> cases_;
};

// Each test makes its own Inputs and so starts from the same seed; a new draw in one test shifts
// only the later numbers of that test. The standard fixes the output of mt19937 but not of the
// distributions, so another standard library may produce other inputs.
struct Inputs {
    std::mt19937 rng{20261227u};
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // Writes three components only. Plane tests pass a vec4_t and set the fourth element
    // themselves.
    void vec(vec3_t v, float lo = -100.0f, float hi = 100.0f) {
        for (int i = 0; i < 3; i++) v[i] = uniform(lo, hi);
    }
    // Unit quaternion with a random sign of w, so both hemispheres are used.
    void quat(quat_t q) {
        // Four independent normal values divided by their length are spread evenly over the unit
        // sphere, so no rotation is favoured. A very short draw is repeated, because dividing by
        // its length would be inaccurate or impossible.
        std::normal_distribution<float> n;
        float len;
        do {
            for (int i = 0; i < 4; i++) q[i] = n(rng);
            len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        } while (len < 1e-3f);
        for (int i = 0; i < 4; i++) q[i] /= len;
    }
    // Angles away from straight up and down, where yaw and roll merge.
    void angles(vec3_t a) {
        a[0] = uniform(-85.0f, 85.0f);
        a[1] = uniform(-180.0f, 180.0f);
        a[2] = uniform(-180.0f, 180.0f);
    }
};

// Widens n floats that lie one after another. Callers pass the address of a matrix's first
// element, so a 3x3 matrix becomes nine numbers, row by row.
std::vector<double> D(const float *v, int n) { return std::vector<double>(v, v + n); }
std::vector<double> D3(const vec3_t v) { return D(v, 3); }

std::vector<double> Cat(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> r;
    for (const auto &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

const int N = 40;  // random cases per operation

/* --------------- angles, axes and quaternions against scipy's rotations */

TEST(MathOracle, AnglesAxesAndQuaternions) {
    Inputs in;
    Oracle o;
    for (int i = 0; i < N; i++) {
        vec3_t a, f, r, u, axis[3];
        in.angles(a);
        AngleVectors(a, f, r, u);
        o.add("angvec", D3(a), Cat({D3(f), D3(r), D3(u)}), 1e-5);
        AnglesToAxis(a, axis);
        o.add("axis", D3(a), D(&axis[0][0], 9), 1e-5);

        quat_t q;
        EulerToQuat(a, q);
        o.add("euler2quat", D3(a), D(q, 4), 1e-5, Cmp::QuatSign);
        // Has an op of its own because it turns the opposite way to EulerToQuat; the last loop of
        // QuatToAnglesAndAxisAngleRoundTrip pins how the two are related.
        QuatFromAngles(q, a[0], a[1], a[2]);
        o.add("quatfromangles", D3(a), D(q, 4), 1e-5, Cmp::QuatSign);
        float m4[16];
        Matrix4FromAngles(m4, a[0], a[1], a[2]);
        o.add("m4angles", D3(a), D(m4, 16), 1e-5);
    }
    for (int i = 0; i < N; i++) {
        quat_t q, q2, out;
        in.quat(q);
        in.quat(q2);
        float m[3][3];
        QuatToMat(q, m);
        o.add("quat2mat", D(q, 4), D(&m[0][0], 9), 1e-5);
        quat_t back;
        MatToQuat(m, back);
        // The script gets the matrix that QuatToMat produced and not the quaternion, so this case
        // judges MatToQuat alone, on the floats it really received.
        o.add("mat2quat", D(&m[0][0], 9), D(back, 4), 1e-5, Cmp::QuatSign);
        vec3_t ang;
        QuatToAngles(q, ang);
        o.add("quat2angles", D(q, 4), D3(ang), 2e-3, Cmp::Angles);

        QuatMultiply(q, q2, out);
        o.add("quatmul", Cat({D(q, 4), D(q2, 4)}), D(out, 4), 1e-5, Cmp::QuatSign);
        QuatProduct(out, q2, q);  // q2 then q: the same as q * q2
        o.add("quatmul", Cat({D(q, 4), D(q2, 4)}), D(out, 4), 1e-5, Cmp::QuatSign);

        vec3_t v, rv;
        in.vec(v);
        QuatRotateVector(q, v, rv);
        o.add("quatrotate", Cat({D(q, 4), D3(v)}), D3(rv), 1e-3);

        // The ends are left out here; QuaternionEdges checks QuatSlerp at 0 and 1. Both slerp
        // functions are held to the same expected rotation, with either sign accepted.
        float t = in.uniform(0.01f, 0.99f);
        QuatSlerp(q, q2, t, out);
        o.add("slerp", Cat({D(q, 4), D(q2, 4), {t}}), D(out, 4), 1e-4, Cmp::QuatSign);
        QuatSlerpShortest(q, q2, t, out);
        o.add("slerp", Cat({D(q, 4), D(q2, 4), {t}}), D(out, 4), 1e-4, Cmp::QuatSign);

        // scipy gives the angle in [0, 180]; ours may be the same turn the
        // other way round the reversed axis.
        float deg;
        vec3_t ax;
        QuatToAxisAngle(q, &deg, ax);
        // A turn of 270 degrees about (0, 0, 1) becomes 90 degrees about (0, 0, -1), which is the
        // form the script answers with.
        if (deg > 180.0f) {
            deg = 360.0f - deg;
            VectorNegate(ax, ax);
        }
        o.add("axisangle", D(q, 4), Cat({{deg}, D3(ax)}), 1e-3);

        float mq[16];
        Matrix4FromQuaternion(mq, q);
        vec3_t ma;
        Matrix4ToAngles(mq, ma);
        o.add("m4toangles", D(mq, 16), D3(ma), 2e-3, Cmp::Angles);
        // Both matrix forms describe the same rotation once the 4x4 columns are copied to rows, so
        // Matrix3ToAngles can share the expected angles of Matrix4ToAngles.
        float m3[3][3];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) m3[r][c] = mq[r * 4 + c];  // rows = the 4x4 columns
        Matrix3ToAngles(m3, ma);
        o.add("m4toangles", D(mq, 16), D3(ma), 2e-3, Cmp::Angles);

        vec3_t dir, p, rotated;
        in.vec(dir, -1, 1);
        VectorNormalize(dir);
        in.vec(p);
        float degrees = in.uniform(-360, 360);
        RotatePointAroundVector(rotated, dir, p, degrees);
        o.add("rotatepoint", Cat({D3(dir), D3(p), {degrees}}), D3(rotated), 1e-3);
    }
    // Rotations of 180 degrees and near it take MatToQuat's diagonal branch.
    const float halfTurns[][4] = {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0.6f, 0.8f, 0, 0},
                                  {0, 0.6f, 0.8f, 0.001f}, {0.48f, 0.6f, 0.64f, 0.0f}};
    for (const auto &h : halfTurns) {
        quat_t q = {h[0], h[1], h[2], h[3]}, back;
        // A row such as (0, 0.6, 0.8, 0.001) is slightly longer than 1, so it is normalised before
        // it is used as a rotation.
        QuatNormalize(q);
        float m[3][3];
        QuatToMat(q, m);
        MatToQuat(m, back);
        o.add("mat2quat", D(&m[0][0], 9), D(back, 4), 1e-5, Cmp::QuatSign);
    }
    o.check();
}

/* ------------------ matrices, planes, bounds and segments against numpy */

TEST(MathOracle, MatricesPlanesAndBounds) {
    Inputs in;
    Oracle o;
    for (int i = 0; i < N; i++) {
        float a[3][3], b[3][3], c[3][3];
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) {
                a[r][k] = in.uniform(-2, 2);
                b[r][k] = in.uniform(-2, 2);
            }
        // Taken before the calls, because the second product writes its result over a.
        std::vector<double> ab = Cat({D(&a[0][0], 9), D(&b[0][0], 9)});
        MatrixMultiply(a, b, c);
        o.add("mat3mul", ab, D(&c[0][0], 9), 1e-5);
        Matrix3x3Multiply(a, b, a);  // the output may be an input
        o.add("mat3mul", ab, D(&a[0][0], 9), 1e-5);

        vec3_t v, out;
        in.vec(v);
        VectorRotate(v, b, out);
        o.add("vrotate", Cat({D3(v), D(&b[0][0], 9)}), D3(out), 1e-3);
        // The same product as VectorRotate with the arguments in another order, so it shares the
        // op; only the transposed form needs one of its own.
        MatrixTransformVector(b, v, out);
        o.add("vrotate", Cat({D3(v), D(&b[0][0], 9)}), D3(out), 1e-3);
        VectorRotateTranspose(v, b, out);
        o.add("vrotatet", Cat({D3(v), D(&b[0][0], 9)}), D3(out), 1e-3);

        // Well-conditioned 4x4 matrices: random plus a dominant diagonal.
        float m[16], n[16], r[16];
        for (int k = 0; k < 16; k++) {
            // k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal. Those lie between 3 and 5
            // while the others stay within 1 of zero.
            m[k] = in.uniform(-1, 1) + (k % 5 == 0 ? 4.0f : 0.0f);
            n[k] = in.uniform(-3, 3);
        }
        ASSERT_TRUE(Matrix4x4Inverse(m, r));
        o.add("m4inv", D(m, 16), D(r, 16), 1e-5, Cmp::Rel);
        ASSERT_TRUE(Matrix4InverseAdjugate(m, r));
        o.add("m4inv", D(m, 16), D(r, 16), 1e-5, Cmp::Rel);
        o.add("m4det", D(m, 16), {Matrix4Determinant(m)}, 1e-5, Cmp::Rel);
        Matrix4Multiply(m, n, r);
        o.add("m4mul", Cat({D(m, 16), D(n, 16)}), D(r, 16), 1e-5, Cmp::Rel);

        // A rigid transform: its affine inverse is its inverse.
        quat_t q;
        vec3_t origin;
        in.quat(q);
        in.vec(origin);
        Matrix4FromQuaternionAndOrigin(m, q, origin);
        Matrix4AffineInverse(m, r);
        o.add("m4inv", D(m, 16), D(r, 16), 1e-4, Cmp::Rel);
        Matrix4TransformPoint(m, v, out);
        o.add("m4point", Cat({D(m, 16), D3(v)}), D3(out), 1e-3);

        vec3_t p1, p2, q1, q2;
        in.vec(p1, -10, 10);
        in.vec(p2, -10, 10);
        in.vec(q1, -10, 10);
        in.vec(q2, -10, 10);
        float s, t;
        o.add("segdist", Cat({D3(p1), D3(p2), D3(q1), D3(q2)}),
              {SegmentDistanceSquared(p1, p2, q1, q2, &s, &t)}, 1e-3, Cmp::Rel);

        vec4_t pl[3];
        for (auto &plane : pl) {
            in.vec(plane, -1, 1);
            VectorNormalize(plane);
            plane[3] = in.uniform(-50, 50);
        }
        vec3_t c23;
        CrossProduct(pl[1], pl[2], c23);
        // The triple product is the determinant of the three normals. Near 0 the planes have no
        // clear common point and rounding would swamp the answer, so such a draw is skipped and
        // adds no case.
        if (std::fabs(DotProduct(pl[0], c23)) > 0.05f) {  // well-conditioned only
            ASSERT_TRUE(PlanesIntersection(pl[0], pl[1], pl[2], out));
            o.add("planes", Cat({D(pl[0], 4), D(pl[1], 4), D(pl[2], 4)}), D3(out), 1e-3, Cmp::Rel);
        }

        vec3_t pa, pb, pc;
        in.vec(pa);
        in.vec(pb);
        in.vec(pc);
        vec4_t plane;
        ASSERT_TRUE(PlaneFromPoints(plane, pa, pb, pc));
        o.add("planefrompoints", Cat({D3(pa), D3(pb), D3(pc)}), D(plane, 4), 1e-3, Cmp::Rel);
        TriangleNormal(pa, pb, pc, out);
        o.add("trinormal", Cat({D3(pa), D3(pb), D3(pc)}), D3(out), 1e-4);

        vec3_t mins, maxs;
        in.vec(mins, -50, 0);
        in.vec(maxs, 0, 50);
        cplane_t cp{};
        in.vec(cp.normal, -1, 1);
        VectorNormalize(cp.normal);
        cp.dist = in.uniform(-60, 60);
        cp.type = PLANE_NON_AXIAL;
        // The sign bits are derived from the normal, so this has to come after the normal is
        // final.
        SetPlaneSignbits(&cp);
        // The answer is a whole number, 1, 2 or 3, so a tolerance of 0.5 demands the exact value.
        o.add("boxside", Cat({D3(mins), D3(maxs), D3(cp.normal), {cp.dist}}),
              {(double)BoxOnPlaneSide(mins, maxs, &cp)}, 0.5);

        vec3_t rmins, rmaxs, axis[3], ang;
        in.angles(ang);
        AnglesToAxis(ang, axis);
        RotateBoundsByAxis(mins, maxs, axis, rmins, rmaxs);
        o.add("rotbounds", Cat({D3(mins), D3(maxs), D(&axis[0][0], 9)}), Cat({D3(rmins), D3(rmaxs)}), 1e-3);
        // Must give the same box as the axis form, so the script gets the axis made from these
        // angles and not the angles.
        RotateBoundsByAngles(mins, maxs, ang, rmins, rmaxs);
        o.add("rotbounds", Cat({D3(mins), D3(maxs), D(&axis[0][0], 9)}), Cat({D3(rmins), D3(rmaxs)}), 1e-3);

        vec3_t normal;
        in.vec(normal, -3, 3);  // not unit length
        ProjectPointOnPlane(out, v, normal);
        o.add("projplane", Cat({D3(v), D3(normal)}), D3(out), 1e-3);
    }
    o.check();
}

// Generators against scipy's Kolmogorov-Smirnov test.
TEST(MathOracle, GaussianAndExponentialDistributions) {
    // A fixed seed makes the samples, and with them the p-values, the same on each run. Both loops
    // draw after this one seeding, so swapping them or changing a count changes the samples.
    Rand_Seed(12345);
    // The exponential list starts with the parameter 2.5, which the script receives ahead of the
    // samples.
    std::vector<double> g, e = {2.5};
    for (int i = 0; i < 4000; i++) g.push_back(RandomGaussian());
    for (int i = 0; i < 4000; i++) e.push_back(RandomExponential(2.5f));
    Oracle o;
    // The lowest p-value accepted for a fixed seed.
    o.add("gaussian", g, {0.001}, 0, Cmp::AtLeast);
    o.add("exponential", e, {0.001}, 0, Cmp::AtLeast);
    o.check();
}

/* -------------------------------------- the direction table of the wire */

TEST(DirectionTable, KeepsTheFixedRowsAndRoundTripsEveryEntry) {
    // An index stands for a direction on both ends of the wire, so the order of the rows matters
    // as much as their values.
    const struct {
        int index;
        float x, y, z;
    } fixed[] = {{0, -0.525731f, 0, 0.850651f}, {1, -0.442863f, 0.238856f, 0.864188f},
                 {2, -0.295242f, 0, 0.955423f}, {5, 0, 0, 1}};
    for (const auto &f : fixed) {
        vec3_t d;
        ByteToDir(f.index, d);
        EXPECT_NEAR(d[0], f.x, 1e-6);
        EXPECT_NEAR(d[1], f.y, 1e-6);
        EXPECT_NEAR(d[2], f.z, 1e-6);
    }
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        vec3_t d;
        ByteToDir(i, d);
        EXPECT_NEAR(VectorLength(d), 1.0f, 2e-6) << i;
        // Each entry must be its own best match, which also means that no two entries may
        // coincide.
        EXPECT_EQ(DirToByte(d), i);
    }
    const vec3_t up = {0, 0, 1}, zero = {0, 0, 0};
    // Straight up is an exact row. A zero vector and a null pointer both fall back to index 0.
    EXPECT_EQ(DirToByte(up), 5);
    EXPECT_EQ(DirToByte(zero), 0);
    EXPECT_EQ(DirToByte(nullptr), 0);
    // Valid indexes run from 0 to 161. The vector starts as (9, 9, 9), so a ByteToDir that
    // returned without writing would be noticed.
    for (int bad : {162, 255, -1, 100000}) {
        vec3_t d = {9, 9, 9};
        ByteToDir(bad, d);
        EXPECT_TRUE(VectorCompare(d, zero)) << bad;
    }
}

// A geodesic sphere of 162 points: every point on the convex hull of 320
// triangles, twelve points with five neighbours and the rest with six,
// nearest neighbours all at about the same angle.
TEST(DirectionTable, SpreadsEvenlyOverTheSphere) {
    std::vector<double> pts;
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        vec3_t d;
        ByteToDir(i, d);
        pts.insert(pts.end(), d, d + 3);
    }
    tw::TempDir dir;
    std::ostringstream text;
    // Nine significant digits are enough to bring a float back exactly, and the entries are
    // floats.
    text.precision(9);
    text << "dirtable";
    for (double v : pts) text << ' ' << v;
    dir.write("in.txt", text.str() + "\n");
    tw::RunResult run = tw::RunProgram(SYSTEM_PYTHON,
                                       {std::string(TEST_SOURCE_DIR) + "/core/math_oracle.py",
                                        dir.file("in.txt"), dir.file("out.txt")},
                                       dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::istringstream out(dir.read("out.txt"));
    double vertices, facets, five, six, nearMin, nearMax;
    out >> vertices >> facets >> five >> six >> nearMin >> nearMax;
    // The counts fit together. 320 triangles have 320 * 3 / 2 = 480 edges, and 162 - 480 + 320 =
    // 2, as for a closed convex solid. 12 * 5 + 150 * 6 = 960 counts each edge from both ends.
    EXPECT_EQ(vertices, 162);
    EXPECT_EQ(facets, 320);
    EXPECT_EQ(five, 12);
    EXPECT_EQ(six, 150);
    EXPECT_GT(nearMin, 14.0);
    EXPECT_LT(nearMax / nearMin, 1.25);
    // Every direction of the sphere is within half a neighbour spacing of
    // some entry, so quantising costs at most about 10 degrees.
    Inputs in;
    for (int i = 0; i < 2000; i++) {
        vec3_t v, d;
        in.vec(v, -1, 1);
        // VectorNormalize returns the length from before the call; samples shorter than 0.1 are
        // left out.
        if (VectorNormalize(v) < 0.1f) continue;
        ByteToDir(DirToByte(v), d);
        // The cosine falls as the angle grows, so a larger dot product means a closer entry. If
        // nearMax were 16 degrees, the error could be at most 16 * 0.62 = 9.92 degrees.
        EXPECT_GT(DotProduct(v, d), std::cos(DEG2RAD(nearMax * 0.62)));
    }
}

/* ---------------------------------------------------------- fixed cases */

TEST(MathFixed, PackedBounds) {
    const vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
    int packed = BoundingBoxToInteger(mins, maxs);
    // The fields start at bits 0, 9, 17 and 22 and hold the x extent, the y extent, the lower z
    // plus 16, and the upper z. The lower z of -24 gives -8, is clamped to 0 and unpacks as -16,
    // so this box comes back less deep than it went in.
    EXPECT_EQ(packed, 16 + 16 * (1 << 9) + 0 * (1 << 17) + 32 * (1 << 22));
    vec3_t m, M;
    IntegerToBoundingBox(packed, m, M);
    EXPECT_EQ(m[0], -16);
    EXPECT_EQ(m[1], -16);
    EXPECT_EQ(m[2], -16);
    EXPECT_EQ(M[0], 16);
    EXPECT_EQ(M[1], 16);
    EXPECT_EQ(M[2], 32);
    // Every field clamps into its range, hostile values included.
    const vec3_t hugeMins = {0, 0, 1e30f}, hugeMaxs = {1e30f, NAN, 600};
    // 1e30 and 600 stop at 511, the largest 9-bit number, and NaN becomes 0. The lower z stops at
    // 31, the largest 5-bit number, and unpacks as 15.
    IntegerToBoundingBox(BoundingBoxToInteger(hugeMins, hugeMaxs), m, M);
    EXPECT_EQ(M[0], 511);
    EXPECT_EQ(M[1], 0);
    EXPECT_EQ(m[2], 31 - 16);
    EXPECT_EQ(M[2], 511);
}

TEST(MathFixed, PlaneSidesAndBounds) {
    const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
    cplane_t axial{};
    axial.normal[2] = 1;
    axial.type = PLANE_Z;
    // The box reaches from -8 to 8 in z. Touching the plane from the front counts as in front (1),
    // touching from behind as behind (2), and a plane through the middle gives both bits (3).
    axial.dist = -8;  // touching from the front
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &axial), 1);
    axial.dist = 8;
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &axial), 2);
    axial.dist = 0;
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &axial), 3);

    cplane_t p{};
    VectorSet(p.normal, -1, 1, -1);
    SetPlaneSignbits(&p);
    // One bit for each negative component: x sets 1, y would set 2 and z sets 4.
    EXPECT_EQ(p.signbits, 1 | 4);

    vec3_t bmins, bmaxs;
    ClearBounds(bmins, bmaxs);
    EXPECT_TRUE(BoundsAreCleared(bmins, bmaxs));
    const vec3_t pt = {3, -4, 5};
    AddPointToBounds(pt, bmins, bmaxs);
    EXPECT_FALSE(BoundsAreCleared(bmins, bmaxs));
    // The first point added to cleared bounds becomes both corners, with nothing left of the
    // cleared values.
    EXPECT_TRUE(VectorCompare(bmins, pt) && VectorCompare(bmaxs, pt));
    EXPECT_TRUE(BoundsContainPoint(mins, maxs, maxs));
    const vec3_t far = {20, 0, 0};
    // The box ends at x = 8 and the centre is at 20, a gap of 12. A radius equal to the gap
    // touches, 11.9 does not.
    EXPECT_TRUE(BoundsTouchSphere(mins, maxs, far, 12));
    EXPECT_FALSE(BoundsTouchSphere(mins, maxs, far, 11.9f));
    // The two boxes share only the corner (8, 8, 8), and that already counts as an intersection.
    const vec3_t m2 = {8, 8, 8}, M2 = {9, 9, 9};
    EXPECT_TRUE(BoundsIntersect(mins, maxs, m2, M2));
    // The corner farther from the origin decides: 9 on each axis beats 8, so the radius is the
    // root of 243, about 15.59.
    EXPECT_NEAR(RadiusFromBounds(mins, M2), std::sqrt(3 * 81.0f), 1e-4);
}

TEST(MathFixed, AnglesAndScalars) {
    EXPECT_FLOAT_EQ(AngleQuantize360(-90), 270);
    EXPECT_FLOAT_EQ(AngleQuantize180(270), -90);
    // 10 - 350 is -340, which wraps to 20, the short way round.
    EXPECT_FLOAT_EQ(AngleSubtract(10, 350), 20);
    EXPECT_FLOAT_EQ(AngleNormalize360(-30), 330);
    EXPECT_FLOAT_EQ(AngleNormalize180(350), -10);
    EXPECT_FLOAT_EQ(AngleLerp(350, 10, 0.5f), 360);
    EXPECT_FLOAT_EQ(AngleLerpRelative(0, 350, 0, 0.5f), -5);
    EXPECT_NEAR(AngleDelta(5, 355), 10, 360.0 / 65536);  // quantised by truncation
    // Far-out and infinite angles finish rather than step forever.
    EXPECT_LE(std::fabs(AngleSubtract(1e30f, 0)), 180.0f);
    EXPECT_TRUE(std::isnan(AngleSubtract(INFINITY, 0)));

    vec3_t z = {0, 0, 0};
    // A zero vector reports length 0 and stays zero instead of being divided by its length.
    EXPECT_EQ(VectorNormalize(z), 0);
    EXPECT_TRUE(VectorCompare(z, vec3_origin));

    uint32_t seed = 1;
    // The returned number is also the new seed, so the seed alone carries the whole state of the
    // sequence.
    EXPECT_EQ(RandomNext(&seed), 69070u);
    EXPECT_EQ(seed, 69070u);
    float u = RandomUnit(&seed);
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);

    // Red is the lowest byte and alpha the highest. 0.5 gives 127.5, which is cut to 7f and not
    // rounded to 80.
    EXPECT_EQ(ColorBytes4(1, 0, 0.5f, 1), 0xff7f00ffu);
    // NaN and -1 become 0 and 2 is clamped to ff. The mask drops the top byte, which this check
    // does not pin.
    EXPECT_EQ(ColorBytes3(NAN, -1, 2) & 0xffffff, 0xff0000u);
    EXPECT_EQ(ClampChar(300), 127);
    EXPECT_EQ(ClampChar(-300), -128);
    EXPECT_EQ(ClampShort(40000), 32767);
    EXPECT_EQ(ClampByte(-5), 0);
    EXPECT_EQ(NextPowerOfTwo(0), 1);
    EXPECT_EQ(NextPowerOfTwo(33), 64);
    EXPECT_EQ(NextPowerOfTwo(64), 64);
    EXPECT_EQ(Log2Floor(1), 0);
    EXPECT_EQ(Log2Floor(1023), 9);
    EXPECT_TRUE(FloatIsNaN(NAN));
    EXPECT_FALSE(FloatIsNaN(INFINITY));
    EXPECT_EQ(Q_fabs(-2.5f), 2.5f);
    // Halves round upwards, not away from zero, so -2.5 becomes -2.
    EXPECT_FLOAT_EQ(RoundFloat(2.5f), 3);
    EXPECT_FLOAT_EQ(RoundFloat(-2.5f), -2);
    // Q_rsqrt approximates 1 / sqrt(x), so its product with the true root is near 1 and 0.002
    // bounds the relative error at each magnitude.
    for (float x : {1e-6f, 0.25f, 1.0f, 2.0f, 1234.5f, 1e9f})
        EXPECT_NEAR(Q_rsqrt(x) * std::sqrt(x), 1.0f, 0.002f) << x;
    EXPECT_FLOAT_EQ(Q_acos(-1), (float)M_PI);
}

TEST(MathFixed, DirectionsFromVectors) {
    Inputs in;
    for (int i = 0; i < 200; i++) {
        vec3_t v, n, a, f, p, r, u;
        in.vec(v, -1, 1);
        if (VectorNormalize2(v, n) < 1e-2f) continue;
        // Gets the vector at its own length, while UnitVectorToAngles below gets the unit copy n.
        // Both are checked by turning the angles back into a forward vector, so any angles that
        // name the same direction pass there.
        VectorToAngles(v, a);
        AngleVectors(a, f, nullptr, nullptr);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(f[k], n[k], 1e-5);
        UnitVectorToAngles(n, a);
        EXPECT_GE(a[0], 0.0f);
        EXPECT_LT(a[0], 360.0f);
        AngleVectors(a, f, nullptr, nullptr);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(f[k], n[k], 1e-4);

        PerpendicularVector(p, n);
        EXPECT_NEAR(VectorLength(p), 1, 1e-5);
        EXPECT_NEAR(DotProduct(p, n), 0, 1e-5);
        MakePerpendicularVectors(n, r, u);
        EXPECT_NEAR(DotProduct(r, n), 0, 1e-5);
        EXPECT_NEAR(DotProduct(u, n), 0, 1e-5);
        EXPECT_NEAR(DotProduct(r, u), 0, 1e-5);
        EXPECT_NEAR(VectorLength(u), 1, 1e-5);

        vec3_t axis[3];
        VectorCopy(n, axis[0]);
        // Reads the forward vector from axis[0], which must be set beforehand, and fills the other
        // two rows for the given roll.
        AxisFromForward(axis, in.uniform(-180, 180));
        EXPECT_NEAR(DotProduct(axis[0], axis[1]), 0, 1e-5);
        vec3_t c;
        // axis[1] x axis[2] has to give axis[0] itself; a left-handed frame would give its
        // negation and fail.
        CrossProduct(axis[1], axis[2], c);  // a right-handed frame
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], axis[0][k], 1e-5);
    }
    const vec3_t up = {0, 0, 1}, down = {0, 0, -1};
    vec3_t a;
    VectorToAngles(up, a);
    EXPECT_EQ(a[0], -90);
    VectorToAngles(down, a);
    // -270 is the same pitch as 90 modulo 360, but here the raw number is pinned.
    // UnitVectorToAngles is the one held to 0 up to 360.
    EXPECT_EQ(a[0], -270);
}

TEST(MathFixed, QuaternionEdges) {
    const vec3_t zero = {0, 0, 0}, yaw90 = {0, 90, 0};
    quat_t q;
    EulerToQuat(zero, q);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 1);
    // Half of 90 degrees is 45, whose sine and cosine are both 0.7071068. z is negative in this
    // convention, and QuatToMat then yields the axis rows: forward along +y, left along -x.
    EulerToQuat(yaw90, q);
    EXPECT_NEAR(q[0], 0, 1e-6);
    EXPECT_NEAR(q[1], 0, 1e-6);
    EXPECT_NEAR(q[2], -0.7071068f, 1e-6);
    EXPECT_NEAR(q[3], 0.7071068f, 1e-6);
    float m[3][3];
    QuatToMat(q, m);
    const float rows[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(m[r][c], rows[r][c], 1e-6);

    const quat_t identity = {0, 0, 0, 1};
    QuatToMat(identity, m);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(m[r][c], r == c ? 1 : 0);
    MatToQuat(m, q);
    EXPECT_EQ(q[3], 1);
    EXPECT_EQ(q[0] + q[1] + q[2], 0);

    // A half turn about z. The diagonal sums to -1, so w is 0 and cannot serve as a divisor for
    // the other elements. Either sign of z describes this turn, hence the absolute value.
    const float halfZ[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    MatToQuat(halfZ, q);
    EXPECT_NEAR(std::fabs(q[2]), 1, 1e-6);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[3] * q[3], 0, 1e-12);

    const quat_t minusIdentity = {0, 0, 0, -1};
    // Both ends are the same rotation with opposite signs. Halfway, the result must still be that
    // rotation and not collapse towards zero, while at 0 and 1 the given end comes back with its
    // own sign.
    QuatSlerp(identity, minusIdentity, 0.5f, q);
    EXPECT_NEAR(q[3], 1, 1e-6);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 0, 1e-12);
    QuatSlerp(identity, minusIdentity, 0.0f, q);
    EXPECT_EQ(q[3], 1);
    QuatSlerp(identity, minusIdentity, 1.0f, q);
    EXPECT_EQ(q[3], -1);
}

// The identity gave (0, 180, 180) and axis-angle divided by zero; both are
// checked by round trips over random rotations of either sign of w.
TEST(MathFixed, QuatToAnglesAndAxisAngleRoundTrip) {
    const quat_t identity = {0, 0, 0, 1};
    vec3_t a;
    QuatToAngles(identity, a);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 0);
    // Starts at -1 so that an output left unwritten cannot pass for 0.
    float deg = -1;
    vec3_t axis;
    QuatToAxisAngle(identity, &deg, axis);
    EXPECT_EQ(deg, 0);
    // The identity has no axis of its own, so only the unit length is pinned and not the
    // direction.
    EXPECT_FLOAT_EQ(VectorLength(axis), 1);

    Inputs in;
    for (int i = 0; i < 500; i++) {
        vec3_t ang, back;
        in.angles(ang);
        quat_t q, q2;
        QuatFromAngles(q, ang[0], ang[1], ang[2]);
        QuatToAngles(q, back);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(std::remainder(back[k] - ang[k], 360.0), 0, 2e-3) << i;

        in.quat(q);
        QuatToAxisAngle(q, &deg, axis);
        EXPECT_TRUE(std::isfinite(deg));
        QuatFromAxisAngle(q2, deg, axis);
        // No sign flip is allowed here. A negative w means a half angle over 90 degrees, so the
        // angle must be able to exceed 180 for the sign to survive the round trip.
        for (int k = 0; k < 4; k++) EXPECT_NEAR(q2[k], q[k], 1e-5) << i;  // the same sign too
        float angleOnly;
        QuatAngle(q, &angleOnly);
        EXPECT_FLOAT_EQ(angleOnly, deg);
    }
    // EulerToQuat reads the axis rows, QuatFromAngles the 4x4 columns: one
    // is the other's conjugate.
    for (int i = 0; i < 50; i++) {
        vec3_t ang;
        in.angles(ang);
        quat_t e, f;
        EulerToQuat(ang, e);
        QuatFromAngles(f, ang[0], ang[1], ang[2]);
        // same measures e against the conjugate of f, with x, y and z negated and w equal. flipped
        // measures it against the negated conjugate, which is the same rotation, so one of the two
        // sums must vanish.
        float same = std::fabs(e[0] + f[0]) + std::fabs(e[1] + f[1]) + std::fabs(e[2] + f[2]) +
                     std::fabs(e[3] - f[3]);
        float flipped = std::fabs(e[0] - f[0]) + std::fabs(e[1] - f[1]) + std::fabs(e[2] - f[2]) +
                        std::fabs(e[3] + f[3]);
        EXPECT_LT(std::fmin(same, flipped), 1e-5);
    }
}

// Projections send the corners of their volume to the corners of the clip
// cube; look-at sends its origin to 0 and its direction down the view axis.
TEST(MathFixed, ProjectionsAndViews) {
    // Multiplies the point by m and divides by w, which turns clip coordinates into positions in
    // the clip cube.
    auto project = [](const float m[16], float x, float y, float z, vec3_t ndc) {
        const vec4_t p = {x, y, z, 1};
        vec4_t c;
        Matrix4TransformVec4(m, p, c);
        for (int i = 0; i < 3; i++) ndc[i] = c[i] / c[3];
    };
    auto expect3 = [](const vec3_t v, float x, float y, float z, const char *what) {
        EXPECT_NEAR(v[0], x, 1e-4) << what;
        EXPECT_NEAR(v[1], y, 1e-4) << what;
        EXPECT_NEAR(v[2], z, 1e-4) << what;
    };
    // The volume is off centre and its sides differ in size, so a swapped bound or a wrong sign
    // shows in the result.
    const float l = -2, r = 3, b = -1, t = 4, n = 1.5f, f = 40;
    float m[16];
    vec3_t v;
    // The plain and RH forms look down negative z, so the near plane is at -n; the LH forms look
    // along positive z. The plain forms map depth to -1 to 1, the RH and LH forms to 0 to 1.
    Matrix4Ortho(m, l, r, b, t, n, f);
    project(m, l, b, -n, v);
    expect3(v, -1, -1, -1, "ortho near");
    project(m, r, t, -f, v);
    expect3(v, 1, 1, 1, "ortho far");
    Matrix4OrthoRH(m, l, r, b, t, n, f);
    project(m, r, t, -f, v);
    expect3(v, 1, 1, 1, "ortho rh far");
    project(m, l, b, -n, v);
    expect3(v, -1, -1, 0, "ortho rh near");
    Matrix4OrthoLH(m, l, r, b, t, n, f);
    project(m, l, b, n, v);
    expect3(v, -1, -1, 0, "ortho lh near");
    const vec3_t bmin = {-3, 2, -7}, bmax = {5, 6, 1};
    Matrix4OrthoBox(m, bmin, bmax);
    // The box forms do not flip z: the lower z lands on -1 here and on 0 in the ZO form.
    project(m, bmax[0], bmin[1], bmin[2], v);
    expect3(v, 1, -1, -1, "box");
    Matrix4OrthoBoxZO(m, bmin, bmax);
    project(m, bmax[0], bmin[1], bmin[2], v);
    expect3(v, 1, -1, 0, "box zo");

    Matrix4Frustum(m, l, r, b, t, n, f);
    project(m, l, b, -n, v);
    expect3(v, -1, -1, -1, "frustum near");
    // The frustum widens with distance, so the right edge on the far plane is 3 * 40 / 1.5 = 80.
    project(m, r * f / n, t * f / n, -f, v);
    expect3(v, 1, 1, 1, "frustum far");
    Matrix4FrustumRH(m, l, r, b, t, n, f);
    project(m, r * f / n, b * f / n, -f, v);
    expect3(v, 1, -1, 1, "frustum rh far");
    project(m, l, t, -n, v);
    expect3(v, -1, 1, 0, "frustum rh near");
    Matrix4FrustumLH(m, l, r, b, t, n, f);
    project(m, l, t, n, v);
    expect3(v, -1, 1, 0, "frustum lh near");
    project(m, r * f / n, t * f / n, f, v);
    expect3(v, 1, 1, 1, "frustum lh far");

    // Half of the 90 and 60 degree fields. At distance d the edges of the view lie at d * 1 and
    // about d * 0.577.
    const float tx = std::tan(DEG2RAD(45.0f)), ty = std::tan(DEG2RAD(30.0f));
    Matrix4PerspectiveFovRH(m, 90, 60, n, f);
    project(m, tx * f, ty * f, -f, v);
    expect3(v, 1, 1, 1, "fov rh");
    Matrix4PerspectiveFovLH(m, 90, 60, n, f);
    project(m, -tx * n, ty * n, n, v);
    expect3(v, -1, 1, 0, "fov lh");
    Matrix4PerspectiveAspect(m, 60, 1.5f, n, f);
    project(m, 1.5f * ty * n, ty * n, -n, v);
    expect3(v, 1, 1, -1, "aspect");
    Matrix4PerspectiveInfinite(m, 90, 60, n);
    project(m, tx * n, -ty * n, -n, v);
    expect3(v, 1, -1, -1, "infinite near");
    // Without a far plane the depth only approaches 1, so a point very far away is tested with a
    // tolerance.
    project(m, 0, 0, -1e7f, v);
    EXPECT_NEAR(v[2], 1, 1e-5);

    vec4_t planes[6];
    float rebuilt[16];
    Matrix4Frustum(m, l, r, b, t, n, f);
    Matrix4ToClipPlanes(m, planes);
    // Rebuilding gives m back only if the six planes keep the matrix's own scale.
    Matrix4FromClipPlanes(rebuilt, planes);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(rebuilt[i], m[i], 1e-5) << i;

    // dir is not of unit length but the root of 5.25, about 2.29. The point at eye + dir must land
    // at that distance, so the view keeps lengths and takes a direction, not a target point.
    const vec3_t eye = {10, -4, 3}, dir = {1, 2, -0.5f}, up = {0, 0, 1};
    vec3_t ahead;
    VectorAdd(eye, dir, ahead);
    Matrix4LookAtRH(m, eye, dir, up);
    Matrix4TransformPoint(m, eye, v);
    expect3(v, 0, 0, 0, "look rh eye");
    Matrix4TransformPoint(m, ahead, v);
    expect3(v, 0, 0, -VectorLength(dir), "look rh ahead");
    Matrix4LookAtLH(m, eye, dir, up);
    Matrix4TransformPoint(m, ahead, v);
    expect3(v, 0, 0, VectorLength(dir), "look lh ahead");
    vec3_t above;
    VectorAdd(eye, up, above);
    Matrix4TransformPoint(m, above, v);
    // up is not at right angles to dir, so only the sign of the height is certain.
    EXPECT_GT(v[1], 0.0f);
}

TEST(MathFixed, MatrixBuildersAgreeWithEachOther) {
    Inputs in;
    for (int i = 0; i < 50; i++) {
        vec3_t ang, f, l, u, o;
        in.angles(ang);
        in.vec(o);
        float a[16], b[16], c[16];
        // The angle builder equals its three single-axis rotations.
        Matrix4FromRotateZ(a, ang[1]);
        Matrix4FromRotateY(b, ang[0]);
        // Yaw about z, then pitch about y, then roll about x. Matrix products do not commute, so
        // another order would not match the angle builder.
        Matrix4MultiplyInPlace(a, b);
        Matrix4FromRotateX(b, ang[2]);
        Matrix4MultiplyInPlace(a, b);
        Matrix4FromAngles(c, ang[0], ang[1], ang[2]);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(a[k], c[k], 1e-5);

        Matrix4ToVectors(c, f, l, u);
        Matrix4FromVectorsAndOrigin(a, f, l, u, o);
        Matrix4FromTranslation(b, o[0], o[1], o[2]);
        // Translating first and rotating afterwards must leave the origin o unrotated, which is
        // what the build from vectors and origin gives.
        Matrix4MultiplyRotation(b, ang[0], ang[1], ang[2]);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(a[k], b[k], 1e-4);
        vec3_t r;
        Matrix4ToVectorsFRU(c, f, r, u);
        // Splitting and rebuilding succeeds only if both functions agree on the sign of right,
        // which points opposite to left.
        Matrix4FromVectorsFRU(b, f, r, u);
        EXPECT_TRUE(Matrix4Compare(b, c));

        quat_t q, q2;
        QuatFromMatrix4(q, c);
        Matrix4FromQuaternion(a, q);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(a[k], c[k], 1e-5);
        vec3_t axis[3];
        QuatToAxis(q, axis);
        Matrix4ToVectors(c, f, l, u);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(axis[1][k], l[k], 1e-5);
        QuatFromAngles(q2, ang[0], ang[1], ang[2]);
        // The dot product of two unit quaternions is 1 or -1 exactly when they are the same
        // rotation, so the absolute value ignores the sign.
        EXPECT_NEAR(std::fabs(q[0] * q2[0] + q[1] * q2[1] + q[2] * q2[2] + q[3] * q2[3]), 1, 1e-5);

        // A plane carried by a rigid transform still holds the carried points.
        vec4_t plane = {0, 0, 0, 0};
        in.vec(plane, -1, 1);
        VectorNormalize(plane);
        plane[3] = in.uniform(-20, 20);
        vec3_t onPlane, moved;
        // A plane holds the points whose dot product with the normal equals plane[3], so the unit
        // normal scaled by that distance lies on it.
        VectorScale(plane, plane[3], onPlane);
        Matrix4FromVectorsAndOrigin(a, f, l, u, o);
        Matrix4TransformPoint(a, onPlane, moved);
        vec4_t carried;
        Matrix4TransformPlane(a, plane, carried);
        EXPECT_NEAR(DotProduct(carried, moved), carried[3], 1e-3);

        // Reflection twice is the identity; the plane's points stay put.
        Matrix4FromReflection(b, plane, plane[3]);
        Matrix4Multiply(b, b, c);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(c[k], k % 5 == 0 ? 1 : 0, 1e-4);
        Matrix4TransformPoint(b, onPlane, moved);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(moved[k], onPlane[k], 1e-3);

        // 3x4 products carry b's translation through a.
        float a34[12], b34[12], c34[12];
        for (int k = 0; k < 12; k++) {
            a34[k] = in.uniform(-2, 2);
            b34[k] = in.uniform(-2, 2);
        }
        // Row r starts at element r * 4 and its fourth element is the translation. Sending a point
        // through b and then a by hand must match one pass through the product.
        MatrixMultiply34(a34, b34, c34);
        vec3_t pt, viaB, viaBoth, direct;
        in.vec(pt, -5, 5);
        for (int row = 0; row < 3; row++)
            viaB[row] = b34[row * 4] * pt[0] + b34[row * 4 + 1] * pt[1] + b34[row * 4 + 2] * pt[2] + b34[row * 4 + 3];
        for (int row = 0; row < 3; row++) {
            viaBoth[row] = a34[row * 4] * viaB[0] + a34[row * 4 + 1] * viaB[1] + a34[row * 4 + 2] * viaB[2] +
                           a34[row * 4 + 3];
            direct[row] = c34[row * 4] * pt[0] + c34[row * 4 + 1] * pt[1] + c34[row * 4 + 2] * pt[2] + c34[row * 4 + 3];
            EXPECT_NEAR(direct[row], viaBoth[row], 1e-3);
        }
    }
    float singular[16] = {0};
    float out[16];
    // An all-zero matrix has no inverse, and both methods must say so through their return value.
    EXPECT_FALSE(Matrix4x4Inverse(singular, out));
    EXPECT_FALSE(Matrix4InverseAdjugate(singular, out));
}

TEST(MathFixed, NoiseIsSmoothAndZeroOnTheLattice) {
    Rand_Seed(7);
    float prev = Noise1D(0.0f);
    EXPECT_EQ(prev, 0.0f);
    bool varies = false;
    for (int i = 1; i <= 4000; i++) {
        float x = i * 0.01f;
        float v = Noise1D(x);
        EXPECT_LE(std::fabs(v), 1.0f);
        // The steps of 0.01 cover 0 to 40. A change below 0.05 per step allows a slope of 5 at
        // most, so a jump where two lattice cells meet would fail.
        EXPECT_LT(std::fabs(v - prev), 0.05f) << x;
        if (v != 0.0f) varies = true;
        prev = v;
    }
    // A function that returned 0 everywhere would pass all the other checks.
    EXPECT_TRUE(varies);
    EXPECT_EQ(Noise1D(17.0f), 0.0f);
    EXPECT_EQ(Noise1D(NAN), 0.0f);
    EXPECT_EQ(Noise1D(1e30f), 0.0f);
}

}  // namespace
