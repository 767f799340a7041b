// Scenes drawn on a real GL window at 640 x 480, fov 90 x 73.74, the camera
// at the origin looking along +x: where sprites, beams and polygons land
// (positions from tests/renderer/view_model.py), the first-person depth
// hack, a mirror, flares fading in frame by frame, and the render thread
// drawing the same picture.
#include <climits>
#include <cstring>
#include <sstream>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "ref_harness.h"
#include "renderer/flares.h"
#include "renderer/scene.h"
#include "renderer_harness.h"
#include "view_scenes.h"

namespace tw {
namespace {

// Draws a scene from script text, reads the frame back and measures it. Expected positions come
// from a separate Python model through Project, so a mistake in the renderer's own projection
// cannot hide itself.
class ViewPixels : public GLRenderer {
protected:
    void BeforeStart() override {
        // The shader script and the cvar have to be in place before the renderer starts, as it
        // loads its shaders then.
        dir.write(std::string(BASEGAME) + "/scripts/views.shader", kViewShaderScript);
        Cvar_Set("r_clear", "1");
    }
    void TearDown() override {
        // Cleared here for the flare tests as well, so no feed function outlives its test.
        rb_flareFeed = nullptr;
        Cvar_Set("r_flares", "0");
        GLRenderer::TearDown();
    }
    void Draw(const std::string &script, int time = 1000) {
        RH_Scene scene;
        std::string error;
        // A scene that does not parse ends this helper but not the calling test, which goes on
        // with the previous picture.
        ASSERT_TRUE(RH_ParseScene(script.c_str(), &scene, &error)) << error;
        Frame([&] { RH_RenderScene(re, scene, time); });
    }
    // Bounds are inclusive, so columns 280 to 359 are 80 wide. The starting values lie outside any
    // picture, which lets the first match set all four; with no match count stays 0 and the bounds
    // mean nothing.
    struct Box {
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, count = 0;
        int width() const { return x1 - x0 + 1; }
        int height() const { return y1 - y0 + 1; }
    };
    // The bounds of the pixels within 8 of the colour.
    static Box Find(const std::vector<unsigned char> &screen, int r, int g, int b) {
        Box box;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                // Rows are packed, three bytes to a pixel, with no padding between them.
                const unsigned char *p = &screen[((size_t)y * 640 + x) * 3];
                if (abs(p[0] - r) > 8 || abs(p[1] - g) > 8 || abs(p[2] - b) > 8) continue;
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
                box.count++;
            }
        return box;
    }
    // The colour at a projected point, with the fraction cut off. The point must lie inside 640 x
    // 480; it is not checked.
    static std::vector<int> At(const std::vector<unsigned char> &screen, double x, double y) {
        const unsigned char *p = &screen[((size_t)y * 640 + (size_t)x) * 3];
        return {p[0], p[1], p[2]};
    }
    // World position to screen position, worked out by the model script, which prints x and y.
    // Every call starts a Python process. The camera looks along +x with +y to the left, so (256,
    // -32, -32) is right of and below the centre, at (360, 280).
    static std::pair<double, double> Project(double x, double y, double z) {
        std::istringstream out(RunModelScript({"project", std::to_string(x), std::to_string(y), std::to_string(z)}));
        double sx, sy;
        out >> sx >> sy;
        return {sx, sy};
    }
    static std::string RunModelScript(const std::vector<std::string> &args) {
        std::vector<std::string> all = {std::string(TEST_SOURCE_DIR) + "/renderer/view_model.py"};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = RunProgram(SYSTEM_PYTHON, all, "", "", 60000);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
};

/* --------------------------------------------------------------- positions */

TEST_F(ViewPixels, ASpriteOfRadius32At256IsAnEightyPixelSquareInTheMiddle) {
    Draw(std::string(kBackdrop) + kSpriteLine);
    Box green = Find(ReadScreen(), 0, 255, 0);
    auto [cx, cy] = Project(256, 0, 0);
    // The lower right corner of the sprite. Half the width is 320 * 32 / 256 = 40 pixels, and
    // twice that gives the eighty.
    auto [ex, ey] = Project(256, -32, -32);
    EXPECT_NEAR((green.x0 + green.x1 + 1) / 2.0, cx, 1);
    EXPECT_NEAR((green.y0 + green.y1 + 1) / 2.0, cy, 1);
    EXPECT_NEAR(green.width(), 2 * (ex - cx), 1);
    EXPECT_NEAR(green.height(), 2 * (ey - cy), 1);
    EXPECT_EQ(green.count, green.width() * green.height());  // a filled square
}

TEST_F(ViewPixels, ABeamIsARedAdditiveStrip) {
    Draw(std::string(kBackdrop) + kBeamLine);
    Box red = Find(ReadScreen(), 255, 0, 0);
    auto [lx, ly] = Project(200, 50, 0);
    auto [rx, ry] = Project(200, -50, 0);
    // about 160: the end rings of the tube, up to 4 units nearer, reach out
    // a little further
    auto [nlx, nly] = Project(196, 50, 0);
    // The nearer ends widen the strip from 320 * 100 / 200 = 160 to 320 * 100 / 196, about 163
    // pixels. The width may lie anywhere between the two, give or take one.
    auto [nrx, nry] = Project(196, -50, 0);
    EXPECT_GE(red.width(), rx - lx - 1);
    EXPECT_LE(red.width(), nrx - nlx + 1);
    EXPECT_NEAR((red.x0 + red.x1 + 1) / 2.0, (lx + rx) / 2, 1);
    EXPECT_NEAR((red.y0 + red.y1 + 1) / 2.0, ly, 1);
    EXPECT_GE(red.height(), 11);  // a tube of radius 4: 11 to 13 pixels at this distance
    EXPECT_LE(red.height(), 14);
    // additive: over the green sprite it turns yellow
    Draw(std::string(kBackdrop) + kSpriteLine + kBeamLine);
    // The beam adds red to the green already there; a beam that replaced it would leave (255, 0,
    // 0).
    EXPECT_EQ(At(ReadScreen(), 320, 240), (std::vector<int>{255, 255, 0}));
}

TEST_F(ViewPixels, VertexColoursSitAtTheCornersAndMeetAtTheCentroid) {
    Draw(std::string(kBackdrop) + kTriangleLine);
    std::vector<unsigned char> screen = ReadScreen();
    // All three corners are 300 ahead, so perspective does not bend the blend and colours run
    // evenly across the screen.
    const double corners[3][3] = {{300, 200, 150}, {300, 100, -50}, {300, 250, -100}};
    std::pair<double, double> p[3];
    for (int i = 0; i < 3; i++) p[i] = Project(corners[i][0], corners[i][1], corners[i][2]);
    const double mx = (p[0].first + p[1].first + p[2].first) / 3, my = (p[0].second + p[1].second + p[2].second) / 3;
    for (int i = 0; i < 3; i++) {
        // a tenth of the way in from the corner: mostly that corner's colour
        std::vector<int> c = At(screen, p[i].first + (mx - p[i].first) * 0.1, p[i].second + (my - p[i].second) * 0.1);
        for (int k = 0; k < 3; k++) {
            if (k == i)
                EXPECT_GE(c[k], 220) << "corner " << i;
            else
                EXPECT_LE(c[k], 20) << "corner " << i;
        }
    }
    std::vector<int> centre = At(screen, mx, my);
    // At the centroid each corner gives a third, and 255 / 3 = 85.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(centre[k], 85, 4);
}

TEST_F(ViewPixels, AFirstPersonEntityDrawsOverWhatIsInFrontOfIt) {
    // A blue wall 100 ahead, between the camera and the sprite at 256. It hides the sprite until
    // the sprite is marked firstperson, and nothing else differs between the two scenes.
    const std::string wall = "poly flat 4  100 50 50 0 0 0 0 255 255  100 -50 50 0 0 0 0 255 255"
                             "  100 -50 -50 0 0 0 0 255 255  100 50 -50 0 0 0 0 255 255\n";
    Draw(std::string(kBackdrop) + wall + kSpriteLine);
    EXPECT_EQ(At(ReadScreen(), 320, 240), (std::vector<int>{0, 0, 255}));
    Draw(std::string(kBackdrop) + wall + "sprite 256 0 0 32 0 sprites/green firstperson\n");
    EXPECT_EQ(At(ReadScreen(), 320, 240), (std::vector<int>{0, 255, 0}));
}

/* ------------------------------------------------------------------ mirror */

TEST_F(ViewPixels, AMirrorShowsWhatIsBehindTheCamera) {
    // the mirror faces the camera 200 ahead; a red square 100 behind the
    // camera appears as if 500 ahead
    const std::string mirror = "poly mirror 4  200 150 150 0 0 255 255 255 255  200 -150 150 0 0 255 255 255 255"
                               "  200 -150 -150 0 0 255 255 255 255  200 150 -150 0 0 255 255 255 255\n"
                               "portal 200 0 0 200 0 0\n";
    const std::string red = "poly flat 4  -100 50 50 0 0 255 0 0 255  -100 -50 50 0 0 255 0 0 255"
                            "  -100 -50 -50 0 0 255 0 0 255  -100 50 -50 0 0 255 0 0 255\n";
    Draw(mirror + red);
    Box box = Find(ReadScreen(), 255, 0, 0);
    // The plane x = 200 turns x = -100 into 2 * 200 + 100 = 500 and leaves y and z alone, so the
    // corners at +50 stay on the left and at the top. The square should run from (288, 208) to
    // (352, 272).
    auto [x0, y0] = Project(500, 50, 50);
    auto [x1, y1] = Project(500, -50, -50);
    EXPECT_NEAR(box.x0, x0, 1);
    EXPECT_NEAR(box.x1 + 1, x1, 1);
    EXPECT_NEAR(box.y0, y0, 1);
    EXPECT_NEAR(box.y1 + 1, y1, 1);
    EXPECT_EQ(box.count, box.width() * box.height());
    // without its camera the mirror is a plain surface, and nothing is red
    Draw(std::string(mirror).replace(mirror.find("portal 200 0 0 200"), 18, "portal 300 0 0 300") + red);
    EXPECT_EQ(Find(ReadScreen(), 255, 0, 0).count, 0);
}

/* ------------------------------------------------------------------ flares */

vec3_t flarePoint = {256, 0, 0};
// Lets a test leave the flare out of a frame without removing the feed.
bool flareFed;
void FeedFlare(void) {
    static const vec3_t white = {1, 1, 1};
    // The same address and number go in every time, so successive frames speak of one and the same
    // flare and its fade can carry on.
    if (flareFed) RB_QueueFlare(&flarePoint, 0, flarePoint, white, nullptr);
}

// Adds one white flare 256 ahead, in the middle of the view, fed to every frame while flareFed is
// set.
class Flares : public ViewPixels {
protected:
    void SetUp() override {
        ViewPixels::SetUp();
        Cvar_Set("r_flares", "1");
        Cvar_Set("r_flareFade", "4");  // 250 ms from hidden to full
        rb_flareFeed = FeedFlare;
        flareFed = true;
    }
    // Looks at the first active record. -1 means there is none, which differs from 0, a flare that
    // is known but hidden.
    float Intensity() const {
        const flareRecord_t *f = RB_ActiveFlares();
        return f ? f->drawIntensity : -1;
    }
    // The intensity after the test at `time` of a flare visible since `since`.
    static float Expected(int time, int since) { return std::min(1.0f, (time - since + 1) / 1000.0f * 4); }
};

TEST_F(Flares, FadeInFrameByFrameAndRestartHiddenAfterASkippedFrame) {
    int time = 1000;
    // Seven frames 50 ms apart reach 1300 ms, so the last two also check that the intensity stays
    // at 1.
    for (int i = 0; i < 7; i++, time += 50) {
        Draw(kBackdrop, time);
        EXPECT_NEAR(Intensity(), Expected(time, 1000), 1e-4) << "frame " << i;
    }
    // one frame without it: still drawn from its record, then restarted
    flareFed = false;
    Draw(kBackdrop, time);
    flareFed = true;
    time += 50;
    Draw(kBackdrop, time);
    // Had the fade carried on, this would be 1; a restart gives 0.004 again.
    EXPECT_NEAR(Intensity(), Expected(time, time), 1e-4);
}

TEST_F(Flares, APolygonInFrontKeepsItHidden) {
    const std::string wall = "poly flat 4  100 50 50 0 0 0 0 255 255  100 -50 50 0 0 0 0 255 255"
                             "  100 -50 -50 0 0 0 0 255 255  100 50 -50 0 0 0 0 255 255\n";
    for (int i = 0; i < 5; i++) {
        Draw(std::string(kBackdrop) + wall, 1000 + 50 * i);
        // Exactly 0: the flare is recorded and tested, but the wall at 100 covers its point at 256
        // in every frame.
        EXPECT_EQ(Intensity(), 0) << "frame " << i;
    }
}

TEST_F(Flares, NothingIsTestedOrDrawnWithFlaresOff) {
    Draw(kBackdrop, 1000);
    Draw(kBackdrop, 1050);
    // Two frames bring the flare to about 0.204, a value that would visibly change if the next
    // frame still tested it.
    const float before = Intensity();
    ASSERT_GT(before, 0);
    InstallRecorders(true);
    Cvar_Set("r_flares", "0");
    Draw(kBackdrop, 1100);
    EXPECT_EQ(glRecord.Count("glReadPixels"), 0);
    EXPECT_EQ(glRecord.Count("glPushMatrix"), 0);
    // The record is left as it was, neither faded nor cleared, while the cvar is off.
    EXPECT_EQ(Intensity(), before);
    Cvar_Set("r_flares", "1");
    // Drops the calls of the frame without flares, so the counts below belong to the next frame
    // alone.
    glRecord.Clear();
    Draw(kBackdrop, 1150);
    EXPECT_EQ(glRecord.Count("glReadPixels"), 1);
    EXPECT_EQ(glRecord.Count("glPushMatrix"), 2);
}

/* ----------------------------------------------------------- render thread */

TEST_F(ViewPixels, TheRenderThreadDrawsTheSamePicture) {
    const std::string script = std::string(kBackdrop) + kSpriteLine + kBeamLine + kTriangleLine;
    auto shoot = [&](const char *name) {
        for (int i = 0; i < 3; i++) {
            RH_Scene scene;
            std::string error;
            ASSERT_TRUE(RH_ParseScene(script.c_str(), &scene, &error));
            Frame([&] {
                RH_RenderScene(re, scene, 1000 + 16 * i);
                // Issued inside the third frame, after its scene, so the picture is taken once a
                // few frames have already gone through.
                if (i == 2) Cmd_ExecuteString(va("screenshot %s", name));
            });
        }
        // One more empty frame follows, so the frame with the screenshot is not the last one
        // handed over.
        re->BeginFrame(0);
        re->EndFrame(nullptr, nullptr);
    };
    shoot("single");
    re->Shutdown(qtrue);
    // Set while no renderer is running, because the choice is made when one starts.
    Cvar_Set("r_smp", "1");
    re = RH_StartRenderer(&config);
    ASSERT_NE(re, nullptr);
    // Without this check a renderer that fell back to a single thread would compare equal and
    // prove nothing.
    ASSERT_EQ(glConfig.smpActive, 1);
    shoot("threaded");
    // Waits for the render thread before the screenshot files are read.
    R_SyncRenderThread();
    Cvar_Set("r_smp", "0");
    std::string shots = dir.file(std::string(BASEGAME) + "/screenshots/");
    std::vector<unsigned char> a = ReadFile(shots + "single.tga"), b = ReadFile(shots + "threaded.tga");
    // An 18 byte header and 640 * 480 * 3 = 921600 bytes of pixels.
    ASSERT_EQ(a.size(), 921618u);
    EXPECT_TRUE(a == b);
    // and the picture is not empty: the sprite is there
    EXPECT_EQ(a[18 + (240 * 640 + 300) * 3 + 1], 255);
}

}  // namespace
}  // namespace tw
