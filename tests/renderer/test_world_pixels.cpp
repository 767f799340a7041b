// The world on screen through rview: dynamic lights on the box room's +x
// wall, the patch room's hump against the curve it stands for and the
// seam between its two patches, and the door model drawn as an entity.
// Every expected place comes from the camera's pinhole geometry (640 x 480,
// fov 90 x 73.74: 320 pixels per unit of depth-relative offset), the
// rooms' coordinates and their flat colours, never from an earlier shot.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mapgen/drawing.h"
#include "renderer_harness.h"

namespace tw {
namespace {

/* ---------------------------------------------------------------- shots */

struct Shot {
    std::vector<unsigned char> rgb;  // top row first
    std::string output;
    bool ok() const { return rgb.size() == 640u * 480 * 3; }
    int at(int x, int y, int channel) const { return rgb[((size_t)y * 640 + x) * 3 + channel]; }
    bool near(int x, int y, const mapgen::Rgb &c, int fuzz = 6) const {
        return abs(at(x, y, 0) - c.r) <= fuzz && abs(at(x, y, 1) - c.g) <= fuzz && abs(at(x, y, 2) - c.b) <= fuzz;
    }
    int count(const mapgen::Rgb &c, int fuzz = 6) const {
        int n = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) n += near(x, y, c, fuzz);
        return n;
    }
};

using Files = std::vector<std::pair<std::string, std::string>>;

// rview's third frame of `bsp` from `camera` (x y z pitch yaw) with the
// clear colour on, the options and "+set"s given, over the map's images
// and the game files given.
Shot RunView(const mapgen::Bsp &bsp, const std::vector<std::string> &camera, const std::vector<std::string> &extra,
             const Files &files = {}) {
    TempDir dir;
    dir.write("Tarnwheel/maps/map.bsp", bsp.Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write("Tarnwheel/" + path, tga);
    for (const auto &[path, bytes] : files) dir.write("Tarnwheel/" + path, bytes);
    dir.write("Tarnwheel/default.cfg", "// defaults\n");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> args = {"-map", "maps/map.bsp", "-camera"};
    args.insert(args.end(), camera.begin(), camera.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set",
                             "r_ignorehwgamma", "1", "+set", "rv_frames", "3", "+set", "r_clear", "1",
                             "+screenshot", "+quit"});
    RunResult r = RunProgram(RVIEW_PATH, args, dir.path());
    Shot shot;
    shot.output = r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<unsigned char> tga = ReadFile(dir.file("Tarnwheel/screenshots/shot0000.tga"));
    if (tga.size() != 18 + 640 * 480 * 3) return shot;
    shot.rgb.resize(640 * 480 * 3);
    // the file is bottom row first, BGR
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            for (int k = 0; k < 3; k++) shot.rgb[((size_t)y * 640 + x) * 3 + k] = tga[18 + ((size_t)(479 - y) * 640 + x) * 3 + 2 - k];
    return shot;
}

constexpr mapgen::Rgb kClear = {255, 0, 127};

/* ------------------------------------------------------- dynamic lights */

// The box room from (0, 0, 128) along +x: a point (256, y, z) of the +x
// wall lands at column 320 - y * 320 / 256, row 240 - (z - 128) * 320 / 256.
constexpr double kFootY = 80, kFootZ = 160;
const double kFootColumn = 320 - kFootY * 320 / 256, kFootRow = 240 - (kFootZ - 128) * 320 / 256;

std::vector<std::string> Light(double x, double y, double z, double radius, const char *rgb[3]) {
    return {"-dlight", std::to_string(x), std::to_string(y), std::to_string(z), std::to_string(radius), rgb[0], rgb[1], rgb[2]};
}

// A blue light over the wall's blue 40 (the light adds the wall's own
// colour times the light's texture, so blue stays below saturation).
const char *kBlue[3] = {"0", "0", "1"};

TEST(WorldPixels, ADynamicLightIsBrightestAtItsFootAndDimsWithDistance) {
    const mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
    const std::vector<std::string> camera = {"0", "0", "128", "0", "0"};
    // 50 units in front of the +x wall
    const Shot shot = RunView(bsp, camera, Light(206, kFootY, kFootZ, 200, kBlue));
    ASSERT_TRUE(shot.ok()) << shot.output;
    int brightest = 0;
    for (int y = 82; y <= 398; y++)
        for (int x = 0; x < 640; x++) brightest = std::max(brightest, shot.at(x, y, 2));
    EXPECT_GE(brightest, 76) << "the wall's blue 40 is about doubled at the foot";
    // the middle of the brightest pixels
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 82; y <= 398; y++)
        for (int x = 0; x < 640; x++)
            if (shot.at(x, y, 2) == brightest) sx += x + 0.5, sy += y + 0.5, n++;
    ASSERT_GT(n, 0);
    EXPECT_NEAR(sx / n, kFootColumn, 3);
    EXPECT_NEAR(sy / n, kFootRow, 3);
    // along the row through the foot, towards -y (the screen's right)
    int last = 255;
    for (int d = 0; d <= 160; d += 10) {
        const int blue = shot.at((int)kFootColumn + d, (int)kFootRow, 2);
        EXPECT_LE(blue, last) << d << " pixels from the foot";
        last = blue;
    }
    EXPECT_GT(shot.at((int)kFootColumn + 40, (int)kFootRow, 2), 60);
    // past half the radius (100 units = 125 pixels) the wall is unlit
    EXPECT_NEAR(shot.at((int)kFootColumn + 150, (int)kFootRow, 2), 40, 2);
    EXPECT_NEAR(shot.at((int)kFootColumn + 150, (int)kFootRow, 0), 200, 2);
    // nothing but blue changed: red and green are the wall's at the foot
    EXPECT_NEAR(shot.at((int)kFootColumn, (int)kFootRow, 0), 200, 2);
}

TEST(WorldPixels, TheThirtySecondLightStillLightsTheWall) {
    // 31 lights in front of the -x wall, behind the camera, and the 32nd
    // (bit 31 of the mask) at the foot on the +x wall
    const mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
    const std::vector<std::string> camera = {"0", "0", "128", "0", "0"};
    std::vector<std::string> lights;
    for (int i = 0; i < 31; i++) {
        const std::vector<std::string> one = Light(-206, -200 + 12 * i, 128, 200, kBlue);
        lights.insert(lights.end(), one.begin(), one.end());
    }
    const Shot unlit = RunView(bsp, camera, lights);
    const std::vector<std::string> last = Light(206, kFootY, kFootZ, 200, kBlue);
    lights.insert(lights.end(), last.begin(), last.end());
    const Shot lit = RunView(bsp, camera, lights);
    ASSERT_TRUE(unlit.ok() && lit.ok()) << lit.output;
    EXPECT_NEAR(unlit.at((int)kFootColumn, (int)kFootRow, 2), 40, 2);
    EXPECT_GE(lit.at((int)kFootColumn, (int)kFootRow, 2), 76);
}

/* ---------------------------------------------------------- door model */

// From (128, 128, 64) along +x the doorway (x = 256, y in [112, 144], z in
// [0, 128]) is 128 units ahead: columns 280 to 360, rows 80 to 400.
TEST(WorldPixels, TheDoorModelDrawnAsAnEntityFillsTheDoorway) {
    const mapgen::Bsp bsp = mapgen::DrawnTwoRooms();
    const std::vector<std::string> camera = {"128", "128", "64", "0", "0"};
    const mapgen::Rgb door = mapgen::ShaderColor("textures/door");
    const Shot shut = RunView(bsp, camera, {"-model", "*1", "0", "0", "0"});
    ASSERT_TRUE(shut.ok()) << shut.output;
    int x0 = 640, y0 = 480, x1 = -1, y1 = -1;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (shut.near(x, y, door)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    EXPECT_NEAR(x0, 280, 1);
    EXPECT_NEAR(x1 + 1, 360, 1);
    EXPECT_NEAR(y0, 80, 1);
    EXPECT_NEAR(y1 + 1, 400, 1);
    EXPECT_EQ(shut.count(door), (x1 - x0 + 1) * (y1 - y0 + 1)) << "a filled doorway";
    EXPECT_EQ(shut.count(kClear, 8), 0);
    // the world alone never draws it: the doorway shows the clear colour,
    // room B being out of sight
    const Shot open = RunView(bsp, camera, {});
    ASSERT_TRUE(open.ok()) << open.output;
    EXPECT_EQ(open.count(door), 0);
    EXPECT_TRUE(open.near(320, 240, kClear, 8));
    // a name no model has is refused by rview, not drawn as nothing
    TempDir dir;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    dir.write("Tarnwheel/maps/map.bsp", bsp.Serialize());
    dir.write("Tarnwheel/default.cfg", "// defaults\n");
    RunResult r = RunProgram(RVIEW_PATH,
                             {"-map", "maps/map.bsp", "-model", "*9", "0", "0", "0", "+set", "fs_basepath", dir.path(), "+set",
                              "fs_homepath", dir.path(), "+set", "rv_frames", "1", "+quit"},
                             dir.path());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("-model: no model *9"), std::string::npos) << r.output;
}

/* ------------------------------------------------------------ patches */

// From (0, -250, 1) along +y the hump's near edge (y = -128) is 122 units
// ahead: column c sees x = 122 ((c + 0.5) / 320 - 1) there, where the hump
// stands z = 256 t (1 - t), t = (x + 128) / 256, at row 240 - (z - 1) 320 / 122.
// Both sides of the hump are drawn so its whole outline shows against the
// wall; r_subdivisions 1 keeps the chords within a quarter unit of the
// curve (at the default 4 they sag a unit, over 2 pixels here).
TEST(WorldPixels, TheHumpsOutlineFollowsItsCurve) {
    const Files twoSided = {{"scripts/curve.shader",
                             "textures/curve/hump\n{\n\tcull none\n\t{\n\t\tmap textures/curve/hump.tga\n\t}\n}\n"}};
    const Shot shot = RunView(mapgen::DrawnPatchRoom(), {"0", "-250", "1", "0", "90"},
                              {"+set", "r_subdivisions", "1"}, twoSided);
    ASSERT_TRUE(shot.ok()) << shot.output;
    const mapgen::Rgb hump = mapgen::ShaderColor("textures/curve/hump");
    const double depth = 122;
    double worst = 0;
    for (int column = 4; column < 636; column += 4) {
        const double x = depth * ((column + 0.5) / 320 - 1), t = (x + 128) / 256, z = 256 * t * (1 - t);
        const double row = 240 - (z - 1) * 320 / depth;
        int top = -1;
        for (int y = 0; y < 480 && top < 0; y++)
            if (shot.near(column, y, hump)) top = y;
        ASSERT_GE(top, 0) << "column " << column;
        // the first row whose centre lies under the curve
        EXPECT_NEAR(top + 0.5, row, 2) << "column " << column;
        worst = std::max(worst, std::fabs(top + 0.5 - row));
    }
    RecordProperty("worst_pixels", std::to_string(worst));
}

// The room is closed and every camera here stands high enough for the
// near plane to cut nothing: a clear-colour pixel is a crack, and the
// seam at x = 128, where the two patches split their shared edge
// differently, is where one would open.
TEST(WorldPixels, NoCrackOpensBetweenTheTwoPatches) {
    const std::vector<std::vector<std::string>> cameras = {
        {"128", "0", "200", "90", "0"},     // straight down on the seam
        {"0", "-200", "150", "30", "60"},   // over the hump towards the seam
        {"250", "40", "90", "25", "200"},   // from beyond the second patch back
        {"128", "-250", "60", "10", "90"},  // along the seam
    };
    const mapgen::Rgb second = mapgen::ShaderColor("textures/curve/second");
    for (const auto &camera : cameras) {
        SCOPED_TRACE(camera[0] + " " + camera[1] + " " + camera[2]);
        const Shot shot = RunView(mapgen::DrawnPatchRoom(), camera, {});
        ASSERT_TRUE(shot.ok()) << shot.output;
        EXPECT_GT(shot.count(second), 1000) << "the second patch is in the picture";
        EXPECT_EQ(shot.count(kClear, 8), 0);
    }
}

}  // namespace
}  // namespace tw
