// Entity lighting against an independent model of the grid blend, and the
// dynamic-light and no-world rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "core/mathlib.h"
#include "renderer/light.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Fixture for the lighting tests. They write to the global light grid rlg, so SetUp copies it and
// TearDown puts it back. MakeGrid points rlg at the fixture's own bytes, and Model computes the
// expected result for a point outside the renderer.
class Light : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        savedGrid = rlg;
    }
    // The restore matters because MakeGrid leaves rlg.data pointing into the grid member, which is
    // destroyed with the fixture.
    void TearDown() override {
        rlg = savedGrid;
        RecordingRenderer::TearDown();
    }
    // A 4 x 3 x 2 grid of 64-unit cells with varied colours and angles,
    // and one black (solid) cell.
    void MakeGrid() {
        // Eight bytes per cell, so 24 cells take 192 bytes.
        grid.resize(4 * 3 * 2 * 8);
        // The mask wraps the pattern to a byte: cell 6, byte 1 is 222 + 53 + 11 = 286, stored as
        // 30.
        for (size_t c = 0; c < grid.size() / 8; c++)
            for (int b = 0; b < 8; b++) grid[c * 8 + b] = (byte)((c * 37 + b * 53 + 11) & 255);
        // Blacks out the first three bytes of cell 5. With x varying fastest in rows of four, that
        // is the cell at x 1, y 1, z 0.
        memset(&grid[8 * 5], 0, 3);
        VectorSet(rlg.origin, -100, 50, 0);
        // Cells are 64 units wide in x and y but 128 high, so z 128 lies exactly on the second
        // layer.
        VectorSet(rlg.inverseSize, 1 / 64.0f, 1 / 64.0f, 1 / 128.0f);
        rlg.bounds[0] = 4;
        rlg.bounds[1] = 3;
        rlg.bounds[2] = 2;
        rlg.data = grid.data();
    }
    // Runs a Python script as a separate process on the current rlg and the two scale cvars. The
    // grid bytes travel in a file, and everything else as decimal arguments in a fixed order:
    // origin, inverse size, bounds, point, scales. The nine floats returned are ambient, directed
    // and direction, three each.
    std::vector<float> Model(const vec3_t p) {
        std::string path = dir.path() + "/grid.bin";
        WriteFile(path, std::vector<unsigned char>(grid.begin(), grid.end()));
        std::vector<std::string> args = {path};
        for (const vec_t *v : {rlg.origin, rlg.inverseSize})
            for (int i = 0; i < 3; i++) args.push_back(std::to_string(v[i]));
        for (int i = 0; i < 3; i++) args.push_back(std::to_string(rlg.bounds[i]));
        for (int i = 0; i < 3; i++) args.push_back(std::to_string(p[i]));
        args.push_back(std::to_string(r_ambientScale->value));
        args.push_back(std::to_string(r_directedScale->value));
        std::vector<std::string> all = {std::string(TEST_SOURCE_DIR) + "/renderer/light_model.py"};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = RunProgram(SYSTEM_PYTHON, all, "", "", 60000);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::istringstream in(r.output);
        // The vector starts as zeros, so a script that prints too few numbers gives zeros to
        // compare against, not indeterminate values.
        std::vector<float> out(9);
        for (float &f : out) in >> f;
        return out;
    }
    std::vector<byte> grid;
    lightGrid_t savedGrid{};
};

TEST_F(Light, TheGridBlendMatchesTheModel) {
    MakeGrid();
    const float points[][3] = {
        {-70, 90, 40},     // inside, next to the solid cell
        {60, 130, 100},    // the upper border cell: its +1 corners clamp
        {-500, -400, -9},  // below the grid: the lower border
        {900, 900, 900},   // above it
        {-36, 114, 128},   // on cell corners exactly
    };
    for (const auto &p : points) {
        trRefEntity_t ent{};
        VectorCopy(p, ent.e.origin);
        // For the first point the grid position is (30/64, 40/64, 40/128), about (0.47, 0.63,
        // 0.31). It falls in cell (0, 0, 0), and its far x and y corner is the black cell.
        R_SetupEntityLightingGrid(&ent);
        std::vector<float> want = Model(p);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(ent.ambientLight[i], want[i], 0.01f) << p[0] << " ambient " << i;
            EXPECT_NEAR(ent.directedLight[i], want[3 + i], 0.01f) << p[0] << " directed " << i;
            EXPECT_NEAR(ent.lightDir[i], want[6 + i], 0.002f) << p[0] << " direction " << i;
        }
    }
}

TEST_F(Light, TheLightingOriginReplacesTheOriginWhenAsked) {
    MakeGrid();
    trRefEntity_t a{}, b{};
    VectorSet(a.e.origin, 60, 130, 100);
    // This origin is far from the sampled point, so equal ambient light shows that lightingOrigin
    // was used.
    VectorSet(b.e.origin, -500, 0, 0);
    VectorSet(b.e.lightingOrigin, 60, 130, 100);
    b.e.renderfx = RF_LIGHTING_ORIGIN;
    R_SetupEntityLightingGrid(&a);
    R_SetupEntityLightingGrid(&b);
    // Bitwise equality is fair here because both entities should sample the same point with the
    // same arithmetic.
    EXPECT_EQ(memcmp(a.ambientLight, b.ambientLight, sizeof(vec3_t)), 0);
}

TEST_F(Light, WithoutAWorldModelsGetAFixedLightOncePerScene) {
    trRefdef_t rd{};
    rd.rdflags = RDF_NOWORLDMODEL;
    trRefEntity_t ent{};
    // Identity axes leave directions unchanged, so the sun along +z must come out as lightDir z =
    // 1.
    VectorSet(ent.e.axis[0], 1, 0, 0);
    VectorSet(ent.e.axis[1], 0, 1, 0);
    VectorSet(ent.e.axis[2], 0, 0, 1);
    VectorSet(rlg.sunDirection, 0, 0, 1);
    R_SetupEntityLighting(&rd, &ent);
    // The ambient value is capped at identityLightByte, and the integer copy checked below is this
    // value truncated to a byte.
    float want = std::min(tr.identityLight * 182, (float)tr.identityLightByte);
    EXPECT_FLOAT_EQ(ent.ambientLight[0], want);
    EXPECT_FLOAT_EQ(ent.directedLight[1], tr.identityLight * 150);
    EXPECT_EQ(ent.ambientLightInt[0], (byte)(int)want);
    EXPECT_EQ(ent.ambientLightInt[3], 255);
    EXPECT_NEAR(ent.lightDir[2], 1, 1e-6);
    // a second call in the scene changes nothing
    ent.ambientLight[0] = 3;
    // The 3 stored just above is a marker: lighting the entity again would overwrite it with the
    // fixed ambient value.
    R_SetupEntityLighting(&rd, &ent);
    EXPECT_EQ(ent.ambientLight[0], 3);
}

// The light sits 5 units from an entity at the origin. With the distance raised to 16, red gains
// 16 * 100 * 100 / 256 = 625; at the true distance, dividing by 25 would give 6400.
TEST_F(Light, ALightAtTheOriginCountsAsSixteenUnitsAway) {
    trRefdef_t rd{};
    rd.rdflags = RDF_NOWORLDMODEL;
    dlight_t dl{};
    VectorSet(dl.origin, 5, 0, 0);
    VectorSet(dl.color, 1, 0, 0);
    dl.radius = 100;
    rd.dlights = &dl;
    rd.num_dlights = 1;
    trRefEntity_t ent{};
    VectorSet(ent.e.axis[0], 1, 0, 0);
    VectorSet(ent.e.axis[1], 0, 1, 0);
    VectorSet(ent.e.axis[2], 0, 0, 1);
    VectorSet(rlg.sunDirection, 0, 0, 1);
    R_SetupEntityLighting(&rd, &ent);
    float base = tr.identityLight * 150;
    EXPECT_FLOAT_EQ(ent.directedLight[0], base + 16 * 100 * 100 / 256.0f);
    // The light is pure red, so green keeps the base value.
    EXPECT_FLOAT_EQ(ent.directedLight[1], base);
    // the light's pull dominates the sun's
    EXPECT_GT(ent.lightDir[0], 0.9f);
}

TEST_F(Light, LightsMoveIntoTheEntitysSpace) {
    dlight_t dl{};
    VectorSet(dl.origin, 10, 20, 30);
    vec3_t origin = {10, 0, 0};
    vec3_t axis[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    R_TransformDlights(1, &dl, origin, axis);
    // Relative to the entity the light is at (0, 20, 30). Its dot products with the three axes are
    // 20, 0 and 30.
    EXPECT_FLOAT_EQ(dl.transformed[0], 20);
    EXPECT_FLOAT_EQ(dl.transformed[1], 0);
    EXPECT_FLOAT_EQ(dl.transformed[2], 30);
}

}  // namespace
}  // namespace tw
