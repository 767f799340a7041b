// The client program on the shipped sample data alone, played as a new
// player would on an Xvfb display of its own, by keys and the mouse only
// (tests/e2e/sample_game_drive.py): the main menu, the console with a typed
// line, the connecting screen, a local game on the sample map with walking
// and looking, the console in the game, the in-game menu on Escape, and
// back to the main menu. Each screen is checked against what its menu file
// says (widget rectangles and colours, and its words read back by OCR).
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"
#include "support/test_support.h"

namespace {

TEST(SampleGameProgram, APlayerGoesFromTheMainMenuIntoTheGameAndBack) {
    tw::TempDir home;
    std::string printed;
    int status = tw::DriveClient("sample_game_drive.py", home, "", &printed);
    EXPECT_EQ(status, 0) << printed << home.read("out.txt");
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
}

}  // namespace
