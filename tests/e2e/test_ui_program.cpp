// The client program with a menu up, on an Xvfb display of its own at
// 800x600, its real mouse driven by xdotool (tests/e2e/ui_drive.py): the
// menu is drawn where its file puts it, a click on its button runs the
// button's command, and a press that leaves the button before its release
// runs nothing.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/test_support.h"

namespace {

class UIProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string base = std::string(BASEGAME) + "/";
        tw::WriteClientBase(dir);
        std::ifstream menu(std::string(TEST_SOURCE_DIR) + "/uilib/urc/test.urc");
        std::stringstream text;
        text << menu.rdbuf();
        dir.write(base + "ui/test.urc", text.str());
    }
    // The driver's exit status and what it printed; the client's log.
    int Drive(const char *mode, std::string *printed) { return tw::DriveClient("ui_drive.py", dir, mode, printed); }
    std::string Log() { return dir.read(std::string(BASEGAME) + "/zconsole.log"); }
    // The client in an offscreen window, running the console script of this text.
    tw::RunResult RunScript(const std::string &text) {
        dir.write(std::string(BASEGAME) + "/script.cfg", text);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        return tw::RunProgram(TARNWHEEL_PATH, {"+set", "fs_basepath", dir.path(), "+exec", "script.cfg"}, dir.path(),
                              "", 30000);
    }
    tw::TempDir dir;
};

TEST_F(UIProgram, AClickOnTheButtonRunsItsCommand) {
    std::string printed;
    EXPECT_EQ(Drive("click", &printed), 0) << printed << dir.read("out.txt");
    EXPECT_NE(Log().find("ok_clicked"), std::string::npos) << Log();
}

TEST_F(UIProgram, APressDraggedOffTheButtonRunsNothing) {
    std::string printed;
    EXPECT_EQ(Drive("drag", &printed), 0) << printed << dir.read("out.txt");
    std::string log = Log();
    EXPECT_NE(log.find("logfile opened"), std::string::npos) << "no log written";
    EXPECT_EQ(log.find("ok_clicked"), std::string::npos) << log;
}

// A video restart shuts the UI down and starts it again: every command it
// registers is registered once more, with no complaint.
TEST_F(UIProgram, AVideoRestartStartsTheUIAgainCleanly) {
    // A restart this early has the sanitizer build's leak checker crash at
    // exit on the thread-local blocks of the GL driver it reloaded (it stops
    // every thread to scan it); the hostile-menu run below restarts later,
    // with the leak checker on.
    const char *was = getenv("ASAN_OPTIONS");
    const std::string saved = was ? was : "";
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    auto r = RunScript("wait\nvid_restart\nwait\nwait\npushmenu test\nwait\nquit\n");
    if (was) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("RE_Shutdown"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("already defined"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Couldn't find menu test"), std::string::npos) << r.output;
}

// A menu file that includes itself and holds a token longer than any the
// tokenizer takes is refused once, by name, and not read again when the UI
// starts again after a video restart; the client runs on and quits when
// told to, its other menus working.
TEST_F(UIProgram, AHostileMenuFileIsRefusedOnceAndTheClientRunsOn) {
    const std::string base = std::string(BASEGAME) + "/";
    dir.write(base + "ui/evil.urc",
              "menu evil 640 480 NONE 0\ninclude ui/evil.urc\n" + std::string(2000, 'x') + "\nend.\n");
    auto r = RunScript("wait\nwait\nvid_restart\nwait\nwait\npushmenu test\nwait\necho still_running\nquit\n");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("still_running"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Couldn't find menu test"), std::string::npos) << r.output;
    const std::string refusal = "Menu file ui/evil.urc is refused";
    const size_t first = r.output.find(refusal);
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(refusal, first + 1), std::string::npos) << "refused once: " << r.output;
}

}  // namespace
