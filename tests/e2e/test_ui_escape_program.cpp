// The client program on a local game of the generated sample map, on an
// Xvfb display of its own, with Escape pressed on its real keyboard path
// (tests/e2e/ui_escape_drive.py): single player brings up "main", which
// is full screen and pauses the server until it closes; multiplayer
// brings up "dm_main", which is not, and the game goes on.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

class UIEscapeProgram : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        const std::string base = std::string(BASEGAME) + "/";
        const std::string built = fs::path(TARNWHEEL_PATH).parent_path().string() + "/" BASEGAME "/";
        dir.write(base + "default.cfg", "// defaults\n");
        tw::WriteUIFonts(dir);
        fs::create_directories(dir.file(base + "maps"));
        for (const char *file : {"gamex86_64.dll", "cgamex86_64.dll", "maps/sample.bsp"})
            fs::copy_file(built + file, dir.file(base + file), fs::copy_options::overwrite_existing);
        // Each menu says when it shows; only "main" covers the screen.
        dir.write(base + "ui/main.urc",
                  "menu main 640 480 NONE 0\nfullscreen 1\nbgfill 0 0.5 0 1\nresource Label\n{\nname m\n"
                  "rect 10 10 100 40\nshowcommand \"echo single_menu_up;\"\n}\nend.\n");
        dir.write(base + "ui/dm_main.urc",
                  "menu dm_main 640 480 NONE 0\nresource Label\n{\nname d\nrect 10 10 100 40\n"
                  "showcommand \"echo multi_menu_up;\"\n}\nend.\n");
    }
    int Drive(const char *gametype, std::string *printed) {
        std::string cmd = std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/e2e/ui_escape_drive.py " +
                          TARNWHEEL_PATH + " '" + dir.path() + "' " + gametype + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) printed->append(buf, n);
        return pclose(p);
    }
    tw::TempDir dir;
};

TEST_P(UIEscapeProgram, EscapeOnALocalGame) {
    std::string printed;
    EXPECT_EQ(Drive(GetParam(), &printed), 0) << printed << dir.read("out.txt");
}

INSTANTIATE_TEST_SUITE_P(GameTypes, UIEscapeProgram, testing::Values("0", "1"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param) == "0" ? "SinglePlayerPausesUnderMain"
                                                                   : "MultiplayerGoesOnUnderDMMain";
                         });

}  // namespace
