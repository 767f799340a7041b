// The client program loading the generated box room as a listen server
// (`tarnwheel +devmap boxroom`) with a "loading_default" menu of the four
// loading widgets: the first load records maps/boxroom.min through the
// collision, world, registration and spawn steps, which the Python reader
// checks; the second replays it and the bar is full when the level starts.
// A single-player load waits paused on the continue button until
// "finishloadingscreen", a multiplayer one does not; a hand-broken file is
// recorded anew. Each run ends itself from "activeAction", which the
// client runs at its first snapshot, the moment loading ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char *const kLoadingMenu =
    "menu loading_default 640 480 NONE 0\nfullscreen 1\n"
    "resource Button\n{\nname continuebutton\nrect 10 10 50 20\nstuffcommand \"finishloadingscreen\"\n}\n"
    "resource Label\n{\nname loadingflasher\nrect 10 40 50 20\n}\n"
    "resource Label\n{\nname loadingbar\nrect 10 70 50 20\n}\n"
    "resource Label\n{\nname loadingbar_border\nrect 10 100 50 20\n}\n"
    "end.\n";

// What the run prints once loaded: the bar, the pause, and the pause again
// after the continue button's command.
const char *const kAtFirstSnapshot =
    "echo LOADED\nloadingbar\npaused\nfinishloadingscreen\nwait 5\necho FINISHED\npaused\nquit\n";

class LoadingProgram : public testing::Test {
protected:
    void SetUp() override {
        tw::CopyBuiltGame(dir, {"maps/boxroom.bsp", "gamex86_64.dll", "cgamex86_64.dll"});
        tw::WriteClientBase(dir);
        dir.write(base + "ui/loading.urc", kLoadingMenu);
        dir.write(base + "atload.cfg", kAtFirstSnapshot);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    tw::RunResult load(const char *maxClients) {
        return tw::RunProgram(TARNWHEEL_PATH,
                              {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set", "net_ip",
                               "127.0.0.1", "+set", "net_port", "0", "+set", "sv_maxclients", maxClients, "+set",
                               "ui_debugload", "1", "+set", "activeAction", "exec atload.cfg", "+devmap", "boxroom"},
                              dir.path(), "", 60000);
    }
    std::string mapInfo() { return dir.read(base + "maps/boxroom.min"); }
    // The Python reader's verdict on the written file.
    std::string check(int *status) {
        return tw::Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/client/ui/map_info_check.py '" +
                             dir.file(base + "maps/boxroom.min") + "'",
                         status);
    }
    static void expectClean(const tw::RunResult &r) {
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
    }

    tw::TempDir dir;
    const std::string base = std::string(BASEGAME) + "/";
};

TEST_F(LoadingProgram, TheFirstLoadRecordsTheSecondReplaysToAFullBar) {
    tw::RunResult first = load("4");
    expectClean(first);
    ASSERT_TRUE(fs::exists(dir.file(base + "maps/boxroom.min"))) << first.output;
    int status = 0;
    std::string out = check(&status);
    ASSERT_EQ(status, 0) << out << mapInfo();
    ASSERT_EQ(out.rfind("ok ", 0), 0u) << out;
    // The collision map's lumps, the world's, registration, the spawn and the end.
    for (const char *step : {" *0\n", " *51\n", " *52\n", " *123\n", " *124\n", " *132\n", " *139a\n", " *143\n",
                             " *end\n"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    // A multiplayer load neither waits nor pauses.
    EXPECT_NE(first.output.find("LOADED \n\"paused\" is:\"0\""), std::string::npos) << first.output;

    const std::string recorded = mapInfo();
    tw::RunResult second = load("4");
    expectClean(second);
    // Replayed (the accounting of unmet steps is the replay's), nothing
    // left unmet, and the bar full.
    EXPECT_NE(second.output.find("Following resources not accounted for on load:\n\x01UnnamedSoldier entered"),
              std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("LOADED \n\"loadingbar\" is:\"1\""), std::string::npos) << second.output;
    EXPECT_EQ(mapInfo(), recorded);
}

TEST_F(LoadingProgram, SinglePlayWaitsPausedOnTheContinueButton) {
    tw::RunResult r = load("1");
    expectClean(r);
    EXPECT_NE(r.output.find("LOADED \n\"paused\" is:\"2\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("FINISHED \n\"paused\" is:\"0\""), std::string::npos) << r.output;
}

TEST_F(LoadingProgram, AHandBrokenFileIsRecordedAnew) {
    dir.write(base + "maps/boxroom.min", "3\n2 6\n*0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n40\n*end\n60\n");
    tw::RunResult r = load("4");
    expectClean(r);
    int status = 0;
    std::string out = check(&status);
    EXPECT_EQ(status, 0) << out << mapInfo();
    EXPECT_NE(out.find(" *132\n"), std::string::npos) << out;
    EXPECT_EQ(r.output.find("Following resources not accounted for"), std::string::npos) << r.output;
}

}  // namespace
