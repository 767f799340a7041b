// The client program's consoles on an Xvfb display of its own, typed into
// with real key presses (tests/e2e/console_drive.py): the console key opens
// the game console and a typed line runs; printed kind bytes reach the
// chat and game boxes; "ui_checkrestart" after "ui_console" 0 removes the
// console cleanly; and in a local multiplayer game the console key opens
// the chat window, whose typed line reaches the server as "dmmessage".
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/test_support.h"

namespace {

class UIConsolesProgram : public testing::Test {
protected:
    void SetUp() override {
        // The boxes are looked at with no menu over them: without the
        // shipped menus, nothing is up at start.
        std::filesystem::remove_all(dir.file(std::string(BASEGAME) + "/ui"));
        tw::WriteClientBase(dir);
        // The raw kind bytes start the quoted texts; the tokenizer would
        // take them for blanks outside quotes. One message is past 1024.
        dir.write(std::string(BASEGAME) + "/kinds.cfg",
                  "echo \"\x02" "chat message from a player\"\n"
                  "echo \"\x03" "objective complete\"\n"
                  "echo \"\x02" + std::string(1100, 'x') + "\"\n"
                  "echo \"\x07\"\n");
    }
    int Drive(const char *mode, std::string *printed) {
        return tw::DriveClient("console_drive.py", dir, mode, printed);
    }
    std::string Log() { return dir.read(std::string(BASEGAME) + "/zconsole.log"); }
    tw::ServerDir dir;
};

TEST_F(UIConsolesProgram, TypedLinesRunAndTheConsoleGoesAwayCleanly) {
    std::string printed;
    EXPECT_EQ(Drive("console", &printed), 0) << printed << dir.read("out.txt");
    printf("%s", printed.c_str());
    std::string log = Log();
    // "echo" ends its words with a blank.
    EXPECT_NE(log.find("\nhi \n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nafter_restart \n"), std::string::npos) << log;
    EXPECT_EQ(dir.read("out.txt").find("AddressSanitizer"), std::string::npos) << dir.read("out.txt");
}

TEST_F(UIConsolesProgram, TheChatWindowSendsTheTypedLineToTheServer) {
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll", "cgamex86_64.dll"});
    std::string printed;
    EXPECT_EQ(Drive("chat", &printed), 0) << printed << dir.read("out.txt");
    std::string log = Log();
    EXPECT_NE(log.find(": dmmessage 0 hello"), std::string::npos) << log;
}

}  // namespace
