// The world on screen through rview: dynamic lights on the box room's +x
// wall, the patch room's hump against the curve it stands for and the
// seam between its two patches, the door model drawn as an entity, and the
// sky room's box and cloud layers (sides from tests/renderer/sky_model.py).
// Every expected place comes from the camera's pinhole geometry (640 x 480,
// fov 90 x 73.74: 320 pixels per unit of depth-relative offset), the
// rooms' coordinates and their flat colours, never from an earlier shot.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/mathlib.h"
#include "mapgen/drawing.h"
#include "mapgen/features.h"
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
    args.insert(args.end(),
                {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set", "r_ignorehwgamma", "1",
                 "+set", "rv_frames", "3", "+set", "r_clear", "1", "+screenshot", "+quit"});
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
            for (int k = 0; k < 3; k++)
                shot.rgb[((size_t)y * 640 + x) * 3 + k] = tga[18 + ((size_t)(479 - y) * 640 + x) * 3 + 2 - k];
    return shot;
}

constexpr mapgen::Rgb kClear = {255, 0, 127};

/* ------------------------------------------------------- dynamic lights */

// The box room from (0, 0, 128) along +x: a point (256, y, z) of the +x
// wall lands at column 320 - y * 320 / 256, row 240 - (z - 128) * 320 / 256.
constexpr double kFootY = 80, kFootZ = 160;
const double kFootColumn = 320 - kFootY * 320 / 256, kFootRow = 240 - (kFootZ - 128) * 320 / 256;

std::vector<std::string> Light(double x, double y, double z, double radius, const char *rgb[3]) {
    return {"-dlight", std::to_string(x), std::to_string(y), std::to_string(z), std::to_string(radius), rgb[0], rgb[1],
            rgb[2]};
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

// A debug line added through the renderer's R_DebugLine lands in the
// engine's shared array and is drawn in the world's view: one at depth
// 200 across y -50..50 spans columns 320 -+ 80; one behind the +x wall
// (x 256) is hidden by it.
TEST(WorldPixels, DebugLinesAreDrawnInTheViewAndHideBehindWalls) {
    const mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
    const std::vector<std::string> camera = {"0", "0", "128", "0", "0"};
    const mapgen::Rgb yellow = {255, 255, 0};
    const double x = 200, z = 138, behindX = 300, behindZ = 160;
    const std::vector<std::string> lines = {
        "-debugline", "200", "-50", "138", "200", "50", "138", "1", "1", "0",
        "-debugline", "300", "-50", "160", "300", "50", "160", "1", "1", "0"};
    const Shot plain = RunView(bsp, camera, {});
    const Shot drawn = RunView(bsp, camera, lines);
    ASSERT_TRUE(plain.ok()) << plain.output;
    ASSERT_TRUE(drawn.ok()) << drawn.output;
    EXPECT_EQ(plain.count(yellow), 0) << "the room has no yellow of its own";
    auto yellowNear = [&](const Shot &shot, int column, double row) {
        for (int r = (int)row - 1; r <= (int)row + 1; r++)
            if (shot.near(column, r, yellow)) return true;
        return false;
    };
    const double row = 240 - (z - 128) * 320 / x;
    for (int column = 250; column <= 390; column += 10)
        EXPECT_TRUE(yellowNear(drawn, column, row)) << "column " << column;
    EXPECT_FALSE(yellowNear(drawn, 230, row)) << "the line ends at column 240";
    EXPECT_FALSE(yellowNear(drawn, 410, row)) << "and at column 400";
    const double behindRow = 240 - (behindZ - 128) * 320 / behindX;
    for (int column = 270; column <= 370; column += 10)
        EXPECT_FALSE(yellowNear(drawn, column, behindRow)) << "behind the wall, column " << column;
    // about one row of pixels, 160 long
    EXPECT_NEAR(drawn.count(yellow), 161, 20);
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
            if (shut.near(x, y, door))
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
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
                             {"-map", "maps/map.bsp", "-model", "*9", "0", "0", "0", "+set", "fs_basepath", dir.path(),
                              "+set", "fs_homepath", dir.path(), "+set", "rv_frames", "1", "+quit"},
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
    const Shot shot =
        RunView(mapgen::DrawnPatchRoom(), {"0", "-250", "1", "0", "90"}, {"+set", "r_subdivisions", "1"}, twoSided);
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
        {"128", "0", "200", "90", "0"},  // straight down on the seam
        {"0", "-200", "150", "30", "60"},  // over the hump towards the seam
        {"250", "40", "90", "25", "200"},  // from beyond the second patch back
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

/* ----------------------------------------------------------------- sky */

// The box's images are sampled to their edges: plain clamping blends the
// black border into every side's rim, which no picture of solid sides
// should show.
const std::vector<std::string> kEdgeClamp = {"+set", "r_forceClampToEdge", "1"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string RunSkyModel(const std::vector<std::string> &args) {
    std::vector<std::string> all = {std::string(TEST_SOURCE_DIR) + "/renderer/sky_model.py"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = RunProgram(SYSTEM_PYTHON, all, "", "", 120000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The suffix of the box image the model puts in the view's direction.
std::string SideSuffix(float pitch, float yaw) {
    const vec3_t angles = {pitch, yaw, 0};
    vec3_t forward;
    AngleVectors(angles, forward, nullptr, nullptr);
    const std::string out =
        RunSkyModel({"side", std::to_string(forward[0]), std::to_string(forward[1]), std::to_string(forward[2])});
    return out.substr(out.find(' ') + 1, 2);
}

// The sky room's files with the sky shader's script replaced: no far box,
// one cloud stage of a solid image.
mapgen::Rgb kCloud = {250, 250, 250};
Files CloudsOnly() {
    Files files = mapgen::SkyRoomFiles();
    for (auto &[path, bytes] : files)
        if (path == "scripts/skyroom.shader")
            bytes = "textures/sky/open\n{\n\tsurfaceparm sky\n\tskyparms - 512 -\n\t{\n\t\tmap env/cloud.tga\n\t}\n}\n";
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 64 * 64; i++) rgba.insert(rgba.end(), {kCloud.r, kCloud.g, kCloud.b, 255});
    files.emplace_back("env/cloud.tga", mapgen::TgaBytes(64, 64, 24, false, rgba));
    return files;
}

TEST(SkyPixels, TheScreenCentreShowsTheBoxSideOfTheViewsDirection) {
    // from under the middle of the roof; 35 degrees up still meets the roof
    // (at 183 units out) while the horizontal leads
    const struct {
        const char *name;
        float pitch, yaw;
    } views[] = {{"up", -90, 0}, {"forward", -35, 0}, {"left", -35, 90}, {"right", -35, -90}, {"back", -35, 180}};
    const mapgen::Bsp bsp = mapgen::DrawnSkyRoom();
    std::set<std::string> seen;
    for (const auto &v : views) {
        SCOPED_TRACE(v.name);
        const std::string suffix = SideSuffix(v.pitch, v.yaw);
        seen.insert(suffix);
        const Shot shot = RunView(bsp, {"0", "0", "128", std::to_string(v.pitch), std::to_string(v.yaw)}, kEdgeClamp,
                                  mapgen::SkyRoomFiles());
        ASSERT_TRUE(shot.ok()) << shot.output;
        const mapgen::Rgb c = mapgen::SkyBoxColor(suffix);
        EXPECT_TRUE(shot.near(320, 240, c))
            << suffix << ": " << shot.at(320, 240, 0) << " " << shot.at(320, 240, 1) << " " << shot.at(320, 240, 2);
    }
    EXPECT_EQ(seen.size(), 5u) << "five directions, five sides";
}

TEST(SkyPixels, FastSkyDrawsNoSkyAndTheViewsBlackClearShows) {
    const mapgen::Bsp bsp = mapgen::DrawnSkyRoom();
    const Shot shot = RunView(bsp, {"0", "0", "128", "-90", "0"}, With(kEdgeClamp, {"+set", "r_fastsky", "1"}),
                              mapgen::SkyRoomFiles());
    ASSERT_TRUE(shot.ok()) << shot.output;
    EXPECT_TRUE(shot.near(320, 240, {0, 0, 0}, 0));
    EXPECT_EQ(shot.count({0, 0, 0}, 0), 640 * 480);
}

TEST(SkyPixels, AFarBoxOfMinusDrawsTheCloudLayersOnly) {
    const mapgen::Bsp bsp = mapgen::DrawnSkyRoom();
    const Shot shot = RunView(bsp, {"0", "0", "128", "-90", "0"}, kEdgeClamp, CloudsOnly());
    ASSERT_TRUE(shot.ok()) << shot.output;
    EXPECT_EQ(shot.count(kCloud, 2), 640 * 480);
    for (const char *suffix : mapgen::kSkySuffixes) EXPECT_EQ(shot.count(mapgen::SkyBoxColor(suffix)), 0) << suffix;
}

// From (0, 0, 100) along +x the roof's edge over the +x wall is at
// t = 156 / 256 of the +x side (row 45); the layers cover whole quarter
// steps of the side, so they reach down to t = 0.5 (row 80), over the
// wall's top rows. Drawn first at the far depth the wall covers them
// there; in front, the layers cover the wall.
TEST(SkyPixels, ShowSkyDrawsTheSkyInFront) {
    const mapgen::Bsp bsp = mapgen::DrawnSkyRoom();
    const std::vector<std::string> camera = {"0", "0", "100", "0", "0"};
    const mapgen::Rgb east = mapgen::ShaderColor("textures/room/east");
    const Shot behind = RunView(bsp, camera, kEdgeClamp, CloudsOnly());
    const Shot front = RunView(bsp, camera, With(kEdgeClamp, {"+set", "r_showsky", "1"}), CloudsOnly());
    ASSERT_TRUE(behind.ok() && front.ok()) << front.output;
    for (int row : {20, 40}) {
        EXPECT_TRUE(behind.near(320, row, kCloud)) << row;
        EXPECT_TRUE(front.near(320, row, kCloud)) << row;
    }
    for (int row : {50, 64, 78}) {
        EXPECT_TRUE(behind.near(320, row, east)) << row;
        EXPECT_TRUE(front.near(320, row, kCloud)) << row;
    }
    // below the layers' reach the wall shows either way
    EXPECT_TRUE(front.near(320, 90, east));
    EXPECT_TRUE(front.near(320, 240, east));
}

TEST(SkyPixels, TheRenderThreadTakesTheSameScreenshots) {
    const mapgen::Bsp bsp = mapgen::DrawnSkyRoom();
    const std::vector<std::string> camera = {"0", "0", "100", "-35", "0"};
    const Shot single = RunView(bsp, camera, kEdgeClamp, mapgen::SkyRoomFiles());
    const Shot threaded = RunView(bsp, camera, With(kEdgeClamp, {"+set", "r_smp", "1"}), mapgen::SkyRoomFiles());
    ASSERT_TRUE(single.ok() && threaded.ok()) << threaded.output;
    EXPECT_TRUE(single.rgb == threaded.rgb);
    EXPECT_GT(single.count(mapgen::SkyBoxColor("rt")), 1000) << "the sky is in the picture";
}

// rview under the open roof looking straight up from near the -x, -y
// corner, so two walls border the sky; the expected picture is the
// model's ray cast of the room, the roof showing each ray's box side.
TEST(SkyPixels, LookingStraightUpMatchesTheModelsPicture) {
    const mapgen::Bsp bsp = mapgen::DrawnSkyRoom();
    TempDir work;
    const std::vector<std::string> camera = {"-200", "-150", "64", "-90", "0"};
    for (const bool smp : {false, true}) {
        SCOPED_TRACE(smp ? "r_smp 1" : "r_smp 0");
        const Shot shot =
            RunView(bsp, camera, With(kEdgeClamp, {"+set", "r_smp", smp ? "1" : "0"}), mapgen::SkyRoomFiles());
        ASSERT_TRUE(shot.ok()) << shot.output;
        std::vector<unsigned char> tga(18, 0);
        tga[2] = 2, tga[12] = 640 & 255, tga[13] = 640 >> 8, tga[14] = 480 & 255, tga[15] = 480 >> 8, tga[16] = 24;
        for (int y = 479; y >= 0; y--)
            for (int x = 0; x < 640; x++)
                for (int k = 2; k >= 0; k--) tga.push_back((unsigned char)shot.at(x, y, k));
        WriteFile(work.file("shot.tga"), tga);
        std::vector<std::string> args = {"picture"};
        args.insert(args.end(), camera.begin(), camera.end());
        args.insert(args.end(), {work.file("shot.tga"), work.file("expected.png"), work.file("actual.png")});
        const std::string masked = RunSkyModel(args);
        EXPECT_LT(std::stoi(masked), 640 * 480 / 50) << "the mask is the edges only";
        RunResult compare =
            RunProgram("/usr/bin/compare",
                       {"-metric", "AE", "-fuzz", "2%", work.file("actual.png"), work.file("expected.png"), "null:"},
                       "", "", 60000);
        EXPECT_EQ(compare.output, "0") << compare.output;
    }
}

}  // namespace
}  // namespace tw
