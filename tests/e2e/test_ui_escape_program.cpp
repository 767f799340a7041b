// The client program on a local game of the generated sample map, on an
// Xvfb display of its own, with Escape pressed on its real keyboard path
// (tests/e2e/ui_escape_drive.py): single player brings up "main", which
// is full screen and pauses the server until it closes; multiplayer
// brings up "dm_main", which is not, and the game goes on.
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/test_support.h"

namespace {

class UIEscapeProgram : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        const std::string base = std::string(BASEGAME) + "/";
        tw::WriteClientBase(dir);
        tw::CopyBuiltGame(dir, {"gamex86_64.dll", "cgamex86_64.dll", "maps/sample.bsp"});
        // Each menu says when it shows; only "main" covers the screen.
        dir.write(base + "ui/main.urc",
                  "menu main 640 480 NONE 0\nfullscreen 1\nbgfill 0 0.5 0 1\nresource Label\n{\nname m\n"
                  "rect 10 10 100 40\nshowcommand \"echo single_menu_up;\"\n}\nend.\n");
        dir.write(base + "ui/dm_main.urc",
                  "menu dm_main 640 480 NONE 0\nresource Label\n{\nname d\nrect 10 10 100 40\n"
                  "showcommand \"echo multi_menu_up;\"\n}\nend.\n");
    }
    int Drive(const char *gametype, std::string *printed) {
        return tw::DriveClient("ui_escape_drive.py", dir, gametype, printed);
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
