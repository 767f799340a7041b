// Key bindings: the bind commands of the three sets, their usage lines and
// listings, and the lines the configuration file gets for them.
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/files.h"
#include "support/test_support.h"

namespace {

class KeysTest : public tw::CoreTest {
protected:
    void SetUp() override {
        tw::CoreTest::SetUp();
        static bool registered = false;
        if (!registered) Key_Init();
        registered = true;
        Cmd_ExecuteString("unbindall");
    }
    // Runs each line as a console command; returns what they printed.
    static std::string Run(const std::vector<std::string> &lines) {
        tw::PrintCapture capture;
        for (const auto &line : lines) Cmd_ExecuteString(line.c_str());
        return capture.text();
    }
};

struct KeysCase {
    const char *what;
    std::vector<std::string> lines;
    const char *printed;
};

TEST_F(KeysTest, CommandsEditAndListEachSet) {
    const KeysCase cases[] = {
        {"a binding reads back", {"bind k +attack", "bind k"}, "\"k\" = \"+attack\"\n"},
        {"key names fold to lower case", {"bind K +attack", "bind k", "bindlist"},
         "\"k\" = \"+attack\"\nk \"+attack\"\n"},
        {"the asked name is echoed as typed", {"bind k +use", "bind K"}, "\"K\" = \"+use\"\n"},
        {"an unbound key says so", {"bind q"}, "\"q\" is not bound\n"},
        {"the command is the rest of the line", {"bind f say hello there", "bind f"},
         "\"f\" = \"say hello there\"\n"},
        {"a later bind replaces", {"bind k one", "bind k two", "bindlist"}, "k \"two\"\n"},
        {"the list is in key-name order", {"bind z z1", "bind a a1", "bind m m1", "bindlist"},
         "a \"a1\"\nm \"m1\"\nz \"z1\"\n"},
        {"unbind removes one key", {"bind a x", "bind b y", "unbind A", "bindlist"}, "b \"y\"\n"},
        {"unbinding an unbound key is quiet", {"unbind nothing"}, ""},
        {"the three sets are apart",
         {"bind k n", "altbind k a", "ctrlbind k c", "bindlist", "altbindlist", "ctrlbindlist"},
         "k \"n\"\nk \"a\"\nk \"c\"\n"},
        {"unaltbind and unctrlbind touch their own set",
         {"bind k n", "altbind k a", "ctrlbind k c", "unaltbind k", "unctrlbind k", "bindlist",
          "altbindlist", "ctrlbindlist"},
         "k \"n\"\n"},
        {"unbindall empties every set",
         {"bind k n", "altbind k a", "ctrlbind k c", "unbindall", "bindlist", "altbindlist",
          "ctrlbindlist"},
         ""},
        {"bind without a key prints its usage", {"bind"}, "bind <key> [command] : attach a command to a key\n"},
        {"altbind usage", {"altbind"}, "altbind <key> [command] : attach a command to a key\n"},
        {"ctrlbind usage", {"ctrlbind"}, "ctrlbind <key> [command] : attach a command to a key\n"},
        {"unbind without a key prints its usage", {"unbind"}, "unbind <key> : remove commands from a key\n"},
        {"unbind with two keys prints its usage and keeps both", {"bind a x", "bind b y", "unbind a b", "bindlist"},
         "unbind <key> : remove commands from a key\na \"x\"\nb \"y\"\n"},
        {"unaltbind usage", {"unaltbind"}, "unaltbind <key> : remove commands from a key\n"},
        {"unctrlbind usage", {"unctrlbind"}, "unctrlbind <key> : remove commands from a key\n"},
    };
    for (const auto &c : cases) {
        Cmd_ExecuteString("unbindall");
        EXPECT_EQ(Run(c.lines), c.printed) << c.what;
    }
}

struct ConfigCase {
    const char *what;
    std::vector<std::string> lines;
    const char *written;
};

TEST_F(KeysTest, TheConfigurationHoldsTheNormalSetOnly) {
    tw::TempDir dir;
    tw::StartFileSystemIn(dir);
    const ConfigCase cases[] = {
        {"nothing bound", {}, "unbindall\n"},
        {"bindings in key-name order", {"bind w +forward", "bind a +moveleft"},
         "unbindall\nbind a \"+moveleft\"\nbind w \"+forward\"\n"},
        {"alt and ctrl sets are not written", {"altbind k a", "ctrlbind k c", "bind k n"},
         "unbindall\nbind k \"n\"\n"},
        {"an empty binding is not written", {"bind k \"\"", "bind j jump"}, "unbindall\nbind j \"jump\"\n"},
        {"an unbound key is gone", {"bind k x", "unbind k"}, "unbindall\n"},
    };
    for (const auto &c : cases) {
        Cmd_ExecuteString("unbindall");
        Run(c.lines);
        fileHandle_t f = FS_FOpenFileWrite("keys.cfg");
        ASSERT_NE(f, 0) << c.what;
        Key_WriteBindings(f);
        FS_FCloseFile(f);
        EXPECT_EQ(dir.read(std::string(BASEGAME) + "/keys.cfg"), c.written) << c.what;
    }
    tw::StopFileSystem();
}

// A written configuration read back gives the same bindings.
TEST_F(KeysTest, AWrittenConfigurationRestoresTheBindings) {
    tw::TempDir dir;
    tw::StartFileSystemIn(dir);
    Run({"bind mouse1 +attack", "bind space \"+moveup; say up\"", "altbind x y"});
    fileHandle_t f = FS_FOpenFileWrite("keys.cfg");
    ASSERT_NE(f, 0);
    Key_WriteBindings(f);
    FS_FCloseFile(f);
    Run({"bind stale 1"});
    Cbuf_AddText("exec keys.cfg\n");
    Cbuf_Execute(0);
    EXPECT_EQ(Run({"bindlist", "altbindlist"}), "mouse1 \"+attack\"\nspace \"+moveup; say up\"\n");
    tw::StopFileSystem();
}

}  // namespace
