// Two players on tarnded's sample map through the real programs (the
// drivers are tests/e2e/players_drive.py): each sees the other's player
// model where both origins put it, the HUD reads the player state's health,
// the scoreboard lists both names and counts a shot that names a hit
// location; one player hears the level's hum near it, not away from it,
// and its own footsteps as it walks.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

int Drive(const char *mode, std::string *printed) {
    tw::TempDir dir;
    const std::string build = std::filesystem::path(TARNWHEEL_PATH).parent_path().string();
    int status = 0;
    *printed = tw::Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/e2e/players_drive.py '" + build +
                             "' '" + dir.path() + "/run' " + mode,
                         &status);
    return status;
}

TEST(PlayersProgram, TwoPlayersSeeEachOtherShootAndScore) {
    std::string printed;
    EXPECT_EQ(Drive("see", &printed), 0) << printed;
}

TEST(PlayersProgram, APlayerHearsTheHumNearItAndItsFootstepsAsItWalks) {
    std::string printed;
    EXPECT_EQ(Drive("sound", &printed), 0) << printed;
}

}  // namespace
