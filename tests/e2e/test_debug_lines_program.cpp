// The client program as a listen server on the generated box room: a shot
// with sv_deeptracedebug set is drawn by the renderer from the lines the
// sample game put in the engine's shared debug array, and the screenshot
// shows them (checked by debug_line_check.py): seen from the eye the shot
// leaves from, the cross where it stopped at the screen's centre; without
// the cvar it shows none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

class DebugLinesProgram : public testing::Test {
protected:
    void SetUp() override {
        tw::CopyBuiltGame(dir, {"maps/boxroom.bsp", "gamex86_64.dll", "cgamex86_64.dll"});
        tw::WriteClientBase(dir);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    // Shoots once the level is on screen, then takes a screenshot.
    tw::RunResult shoot(const char *debug) {
        dir.write(base + "atload.cfg", "shoot\nwait 200\nscreenshot aftershot\nwait 20\nquit\n");
        return tw::RunProgram(TARNWHEEL_PATH,
                              {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set", "net_ip",
                               "127.0.0.1", "+set", "net_port", "0", "+set", "r_mode", "3", "+set",
                               "r_ignorehwgamma", "1", "+set", "sv_deeptracedebug", debug, "+set", "activeAction",
                               "exec atload.cfg", "+devmap", "boxroom"},
                              dir.path(), "", 60000);
    }
    // Named, since entering the level takes a screenshot of its own, which
    // a loaded machine may write after this one.
    std::string lastShot() { return dir.file(base + "screenshots/aftershot.tga"); }
    std::string check(const char *mode, int *status) {
        return tw::Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/e2e/debug_line_check.py '" +
                             lastShot() + "' " + mode,
                         status);
    }

    tw::TempDir dir;
    const std::string base = std::string(BASEGAME) + "/";
};

}  // namespace

TEST_F(DebugLinesProgram, AShotWithTheDebugCvarIsDrawnOnTheScreen) {
    tw::RunResult r = shoot("1");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(fs::exists(dir.file(base + "screenshots"))) << r.output;
    const size_t hit = r.output.find("shot hit the world at ");
    ASSERT_NE(hit, std::string::npos) << r.output;
    EXPECT_LT(hit, r.output.rfind("Wrote screenshots/aftershot.tga")) << "the screenshot follows the shot\n" << r.output;
    int status = 0;
    const std::string out = check("drawn", &status);
    EXPECT_EQ(status, 0) << out << r.output;
}

TEST_F(DebugLinesProgram, WithoutTheCvarTheShotDrawsNothing) {
    tw::RunResult r = shoot("0");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(fs::exists(dir.file(base + "screenshots"))) << r.output;
    int status = 0;
    const std::string out = check("none", &status);
    EXPECT_EQ(status, 0) << out << r.output;
}
