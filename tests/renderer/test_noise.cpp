// Lattice noise: golden lattice values from an independent model of the
// seeded 15-bit generator, exact values at integers, the period, the range
// and continuity.
#include <cmath>
#include <sstream>

#include "core/random.h"
#include "renderer_harness.h"

namespace tw {
namespace {

TEST(Noise, LatticeMatchesTheModelWhateverTheSharedGeneratorDid) {
    Rand_Seed(77);
    for (int i = 0; i < 13; i++) Rand_Next();
    R_NoiseInit();
    std::istringstream model(RunModel({"noise"}));
    int x, y, z, t, count = 0;
    float value;
    while (model >> x >> y >> z >> t >> value) {
        EXPECT_FLOAT_EQ(R_NoiseLattice(x, y, z, t), value) << x << " " << y << " " << z << " " << t;
        EXPECT_FLOAT_EQ(R_Noise((float)x, (float)y, (float)z, (float)t), value);
        count++;
    }
    EXPECT_EQ(count, 4);
}

TEST(Noise, PeriodRangeAndContinuity) {
    R_NoiseInit();
    float lo = 2, hi = -2;
    for (int i = 0; i < 2000; i++) {
        // binary fractions, so adding 256 keeps the same fraction
        float x = i * 0.375f - 300, y = i * 0.125f, z = i * 0.0625f - 7, t = i * 0.015625f;
        float v = R_Noise(x, y, z, t);
        lo = std::min(lo, v), hi = std::max(hi, v);
        ASSERT_FLOAT_EQ(v, R_Noise(x + 256, y, z, t)) << i;
        ASSERT_FLOAT_EQ(v, R_Noise(x, y - 256, z, t + 256)) << i;
        ASSERT_NEAR(v, R_Noise(x + 1e-3f, y, z, t), 0.01f) << i;
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, -0.3f);
    EXPECT_GT(hi, 0.3f);
    // halfway between two lattice points is their mean
    EXPECT_FLOAT_EQ(R_Noise(0.5f, 0, 0, 0), (R_NoiseLattice(0, 0, 0, 0) + R_NoiseLattice(1, 0, 0, 0)) / 2);
}

}  // namespace
}  // namespace tw
