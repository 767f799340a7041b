// Keys: names and numbers, the bind commands of the three sets with their
// usage lines and listings, the lines the configuration file gets for them,
// and the routing of key events to bound commands.
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "public/keycodes.h"
#include "support/test_support.h"

namespace {

// Feeds console lines and key events to the key code and compares the exact text that comes back.
// KeysTest empties the bindings, which are global, and Run joins what a series of lines prints.
// KeyEventTest adds recording commands: CL_KeyEvent queues the bound text, and Ran executes the
// queue and returns what Record_f noted, so a bound command shows no effect until Ran is called.
// The configuration tests write through the file system in a temporary directory and read the file
// back.
class KeysTest : public tw::CoreTest {
protected:
    void SetUp() override {
        tw::CoreTest::SetUp();
        // googletest makes a new fixture object for each test, so the flag is static: Key_Init
        // runs once for the process.
        static bool registered = false;
        if (!registered) Key_Init();
        registered = true;
        ClearAll();
    }
    // Every binding of the three sets emptied.
    static void ClearAll() {
        // K_LAST_KEY is itself a key, hence the <=. The sets are emptied key by key because the
        // unbindall command reaches the normal set alone.
        for (int key = 0; key <= K_LAST_KEY; key++) {
            Key_SetBinding(key, "");
            Key_SetAltBinding(key, "");
            Key_SetCtrlBinding(key, "");
        }
    }
    // Runs each line as a console command; returns what they printed.
    static std::string Run(const std::vector<std::string> &lines) {
        // One capture spans all the lines, so their output comes back joined in the order they
        // ran.
        tw::PrintCapture capture;
        for (const auto &line : lines) Cmd_ExecuteString(line.c_str());
        return capture.text();
    }
};

// The lines run in order from empty bindings. The expected text is everything they print together,
// so an empty string demands silence.
struct KeysCase {
    const char *what;
    std::vector<std::string> lines;
    const char *printed;
};

TEST_F(KeysTest, CommandsEditAndListEachSet) {
    // Lists go by key number, not by name or order of binding: a is 97 and z 122, and F1 comes
    // after both. Asking for one key echoes the name as typed, while a list uses the table's own
    // spelling. A key without a name is written as 0x and two digits; 0x1 is too short to count as
    // one.
    const KeysCase cases[] = {
        {"a binding reads back", {"bind k +attack", "bind k"}, "\"k\" = \"+attack\"\n"},
        {"names are case-insensitive", {"bind mouse1 +attack", "bind MOUSE1", "bindlist"},
         "\"MOUSE1\" = \"+attack\"\nMOUSE1 \"+attack\"\n"},
        {"the asked name is echoed as typed", {"bind space +use", "bind SpAcE"}, "\"SpAcE\" = \"+use\"\n"},
        {"an unbound key says so", {"bind q"}, "\"q\" is not bound\n"},
        {"the command is the rest of the line", {"bind f say hello there", "bind f"},
         "\"f\" = \"say hello there\"\n"},
        {"a later bind replaces", {"bind k one", "bind k two", "bindlist"}, "k \"two\"\n"},
        {"the list is in key-number order", {"bind z z1", "bind F1 f1", "bind a a1", "bind tab t", "bindlist"},
         "TAB \"t\"\na \"a1\"\nz \"z1\"\nF1 \"f1\"\n"},
        {"a name that is no key", {"bind nokey x", "unbind nokey", "altbind 0x1 y", "bindlist"},
         "\"nokey\" isn't a valid key\n\"nokey\" isn't a valid key\n\"0x1\" isn't a valid key\n"},
        {"an unnamed key lists in hex", {"bind 0x82 x", "bind 0x22 y", "bindlist"}, "0x22 \"y\"\n0x82 \"x\"\n"},
        {"unbind removes one key", {"bind a x", "bind b y", "unbind a", "bindlist"}, "b \"y\"\n"},
        {"unbinding an unbound key is quiet", {"unbind q"}, ""},
        {"the three sets are apart",
         {"bind k n", "altbind k a", "ctrlbind k c", "bindlist", "altbindlist", "ctrlbindlist"},
         "k \"n\"\nk \"a\"\nk \"c\"\n"},
        {"unaltbind and unctrlbind touch their own set",
         {"bind k n", "altbind k a", "ctrlbind k c", "unaltbind k", "unctrlbind k", "bindlist",
          "altbindlist", "ctrlbindlist"},
         "k \"n\"\n"},
        {"unbindall empties the normal set only",
         {"bind k n", "altbind k a", "ctrlbind k c", "unbindall", "bindlist", "altbindlist",
          "ctrlbindlist"},
         "k \"a\"\nk \"c\"\n"},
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
        // Without this, bindings of one case would appear in the next one's lists.
        ClearAll();
        EXPECT_EQ(Run(c.lines), c.printed) << c.what;
    }
}

// The expected text is the whole file. It opens with unbindall even when nothing is bound, so
// running the file first clears the normal set.
struct ConfigCase {
    const char *what;
    std::vector<std::string> lines;
    const char *written;
};

TEST_F(KeysTest, TheConfigurationHoldsTheNormalSetOnly) {
    tw::TempDir dir;
    // Started in the temporary directory, so that keys.cfg lands under BASEGAME there, where
    // dir.read finds it.
    tw::StartFileSystemIn(dir);
    const ConfigCase cases[] = {
        {"nothing bound", {}, "unbindall\n"},
        {"bindings in key-number order", {"bind w +forward", "bind a +moveleft", "bind ENTER +use"},
         "unbindall\nbind ENTER \"+use\"\nbind a \"+moveleft\"\nbind w \"+forward\"\n"},
        {"alt and ctrl sets are not written", {"altbind k a", "ctrlbind k c", "bind k n"},
         "unbindall\nbind k \"n\"\n"},
        {"an empty binding is not written", {"bind k \"\"", "bind j jump"}, "unbindall\nbind j \"jump\"\n"},
        {"an unbound key is gone", {"bind k x", "unbind k"}, "unbindall\n"},
    };
    for (const auto &c : cases) {
        ClearAll();
        Run(c.lines);
        fileHandle_t f = FS_FOpenFileWrite("keys.cfg");
        // A handle of 0 means that the file could not be opened, and there is nothing to write to.
        ASSERT_NE(f, 0) << c.what;
        Key_WriteBindings(f);
        // Closed before it is read, so that buffered text has reached the disk.
        FS_FCloseFile(f);
        EXPECT_EQ(dir.read(std::string(BASEGAME) + "/keys.cfg"), c.written) << c.what;
    }
    tw::StopFileSystem();
}

// A written configuration read back gives the same bindings.
TEST_F(KeysTest, AWrittenConfigurationRestoresTheBindings) {
    tw::TempDir dir;
    tw::StartFileSystemIn(dir);
    // The binding of space holds a semicolon. It has to come back as one text and not be split
    // into two commands when the file runs.
    Run({"bind mouse1 +attack", "bind space \"+moveup; say up\"", "altbind x y"});
    fileHandle_t f = FS_FOpenFileWrite("keys.cfg");
    ASSERT_NE(f, 0);
    Key_WriteBindings(f);
    FS_FCloseFile(f);
    Run({"bind stale 1"});
    Cbuf_AddText("exec keys.cfg\n");
    // Runs the exec and the lines it brings in. The file's unbindall empties the normal set in
    // memory first, so the bindings listed afterwards come from the file.
    Cbuf_Execute(0);
    // The alt set is not in the file; it stays as it was in memory.
    EXPECT_EQ(Run({"bindlist", "altbindlist"}), "SPACE \"+moveup; say up\"\nMOUSE1 \"+attack\"\nx \"y\"\n");
    tw::StopFileSystem();
}

// A binding with a quote or a line break would break out of its quotes in
// the file and run the rest as commands at the next start.
TEST_F(KeysTest, AQuoteOrLineBreakIsLeftOutOfTheFileWithAWarning) {
    tw::TempDir dir;
    tw::StartFileSystemIn(dir);
    // Set directly and not through a console line, so that the quotes and the line break reach the
    // binding unchanged.
    Key_SetBinding('k', "say \"hi\"\nquit");
    tw::PrintCapture capture;
    fileHandle_t f = FS_FOpenFileWrite("keys.cfg");
    ASSERT_NE(f, 0);
    Key_WriteBindings(f);
    FS_FCloseFile(f);
    // Just the two quotes and the line break are dropped. The words close up to hiquit and stay
    // inside one quoted argument, so quit is no command of its own.
    EXPECT_EQ(dir.read(std::string(BASEGAME) + "/keys.cfg"), "unbindall\nbind k \"say hiquit\"\n");
    EXPECT_NE(capture.text().find("WARNING: binding of key \"k\" holds a double quote or a line break"),
              std::string::npos);
    tw::StopFileSystem();
}

TEST(KeyNames, LookupsBothWays) {
    // The hex form takes exactly two digits, and capital ones count as 0: 0xff is 255 but 0xFF is
    // 0, and 0x1 is no key. A single character stands for its own code with its case kept, while
    // longer names match in either case.
    struct {
        const char *text;
        int key;
    } toNum[] = {
        {"0xff", 255}, {"0xFF", 0}, {"0x1", -1}, {"", -1}, {"a", 'a'}, {"A", 'A'}, {"mwheelup", 187},
        {"MWHEELDOWN", 186}, {"LALT", 136}, {"ALT", 136}, {"rctrl", 140}, {"JOY13", 200}, {"AUX16", 235},
        {"MENUKEY", 238}, {"KP_EQUALS", 180}, {"SEMICOLON", 59}, {"nokey", -1},
    };
    for (const auto &c : toNum) EXPECT_EQ(Key_StringToKeynum(c.text), c.key) << c.text;
    // A null name is answered like an unknown one.
    EXPECT_EQ(Key_StringToKeynum(nullptr), -1);

    // The two texts differ where a key has no name: the console form then gives hex that can be
    // typed back, as 130 gives 0x82. Key 34, the double quote, is printable and still has no name.
    // The values -1 and 239 lie just outside the range, and -1 has a text of its own.
    struct {
        int key;
        const char *name, *console;
    } toName[] = {
        {130, "Unknown Key", "0x82"}, {34, "Unknown Key", "0x22"}, {136, "LALT", "LALT"},
        {137, "LCTRL", "LCTRL"},     {138, "LSHIFT", "LSHIFT"},   {'a', "a", "a"},
        {59, "SEMICOLON", "SEMICOLON"}, {0, "Unknown Key", "0x00"}, {-1, "Not Bound", "<KEY NOT FOUND>"},
        {239, "Out of Range", "<OUT OF RANGE>"}, {-2, "Out of Range", "<OUT OF RANGE>"}, {187, "MWHEELUP", "MWHEELUP"},
    };
    for (const auto &c : toName) {
        EXPECT_STREQ(Key_KeynumToString(c.key), c.name) << c.key;
        EXPECT_STREQ(Key_KeynumToConsoleString(c.key), c.console) << c.key;
    }
    // Every named key's name reads back as its number.
    for (int key = 0; key <= K_LAST_KEY; key++) {
        const char *name = Key_KeynumToString(key);
        // strcmp gives 0 for the text all unnamed keys share, so those are skipped. An alias does
        // not matter here: ALT and LALT both read as 136, but 136 is written as LALT.
        if (strcmp(name, "Unknown Key")) {
            EXPECT_EQ(Key_StringToKeynum(name), key) << name;
        }
    }
}

/* ---------------------------------------------------------- key events */

// Every command a key queues, with its arguments, in order.
static std::string g_ran;
// One function serves all the recorded names, so argument 0 is what tells which command ran.
static void Record_f(void) {
    g_ran += Cmd_Argv(0);
    for (int i = 1; i < Cmd_Argc(); i++) g_ran += std::string(" ") + Cmd_Argv(i);
    g_ran += "\n";
}

class KeyEventTest : public KeysTest {
protected:
    void SetUp() override {
        KeysTest::SetUp();
        // Static for the same reason as the flag in KeysTest: the names are registered once, not
        // for each test.
        static bool added = false;
        if (!added)
            for (const char *name : {"+attackprimary", "-attackprimary", "+zoom", "-zoom", "hi", "one", "two",
                                     "alt", "ctrl", "plain"})
                Cmd_AddCommand(name, Record_f);
        added = true;
        Key_ClearStates();
        // Letting go of held keys may queue release commands. They are run and then wiped from the
        // record, or they would turn up in the first Ran of this test.
        Cbuf_Execute(0);
        g_ran.clear();
        // The state in which a press gets through to its binding: active, no catcher, no loading
        // bit and no client game started.
        cls.state = CA_ACTIVE;
        cls.keyCatchers = 0;
        cls.loadState = 0;
        cls.cgameStarted = 0;
        cl.mouseButtons = 0;
        Cvar_Set("cl_altbindings", "0");
    }
    void TearDown() override {
        Key_ClearStates();
        Cbuf_Execute(0);
        cls.state = CA_DISCONNECTED;
    }
    static std::string Ran() {
        // Executes what the key events queued. The record is emptied on the way out, so a call
        // returns only what has run since the last one.
        Cbuf_Execute(0);
        std::string r = g_ran;
        g_ran.clear();
        return r;
    }
};

TEST_F(KeyEventTest, PlusCommandsCarryKeyAndTimeAndRepeatOnRelease) {
    // The + command is given the key number and the event time: x is 120. On release its + turns
    // into -, and the hi behind it runs a second time.
    Run({"bind x \"+attackprimary;hi\""});
    CL_KeyEvent('x', qtrue, 1234);
    EXPECT_EQ(Ran(), "+attackprimary 120 1234\nhi\n");
    CL_KeyEvent('x', qfalse, 1300);
    EXPECT_EQ(Ran(), "-attackprimary 120 1300\nhi\n");

    // A binding not led by '+' is queued whole; on release only what
    // follows its first '+' command runs.
    Run({"bind y \"one; +zoom; two\""});
    CL_KeyEvent('y', qtrue, 5);
    EXPECT_EQ(Ran(), "one\n+zoom\ntwo\n");
    CL_KeyEvent('y', qfalse, 6);
    EXPECT_EQ(Ran(), "-zoom 121 6\ntwo\n");

    // Without a leading '+' the text is queued whole, and nothing on release.
    Run({"bind z \"one;two\""});
    CL_KeyEvent('z', qtrue, 7);
    CL_KeyEvent('z', qfalse, 8);
    EXPECT_EQ(Ran(), "one\ntwo\n");
}

TEST_F(KeyEventTest, DownStateAndRepeats) {
    // Down states are kept for keys without a binding too. The second press of a is a repeat, and
    // one release is enough to end both.
    CL_KeyEvent('a', qtrue, 0);
    CL_KeyEvent('a', qtrue, 0);
    CL_KeyEvent('b', qtrue, 0);
    EXPECT_TRUE(Key_IsDown('a'));
    EXPECT_TRUE(Key_AnyDown());
    CL_KeyEvent('a', qfalse, 0);
    CL_KeyEvent('b', qfalse, 0);
    CL_KeyEvent('b', qfalse, 0);  // a release never seen pressed
    EXPECT_FALSE(Key_IsDown('a'));
    EXPECT_FALSE(Key_AnyDown());
    // One past the last key and one before the first: both events must leave no key down.
    CL_KeyEvent(239, qtrue, 0);
    CL_KeyEvent(-1, qtrue, 0);
    EXPECT_FALSE(Key_AnyDown());
    EXPECT_FALSE(Key_IsDown(239));
}

TEST_F(KeyEventTest, UnboundKeysFrom200UpSaySo) {
    tw::PrintCapture capture;
    // Both keys are unbound. K_JOY1 is 188, so these are 199, which stays silent, and 200, the
    // first to print the hint.
    CL_KeyEvent(K_JOY1 + 11, qtrue, 0);  // JOY12: 199
    CL_KeyEvent(K_JOY1 + 12, qtrue, 0);  // JOY13: 200
    EXPECT_EQ(capture.text(), "JOY13 is unbound, use controls menu to set.\n");
}

// The switches follow the left and right Alt and Ctrl keys, never INS or
// DEL, and only while cl_altbindings is on.
TEST_F(KeyEventTest, AltAndCtrlBindingsFollowTheirSwitches) {
    Run({"bind k plain", "altbind k alt", "ctrlbind k ctrl"});
    struct {
        const char *what;
        const char *altbindings;
        int modifier;
        const char *ran;
    } cases[] = {
        {"alt off", "0", K_ALT, "plain\n"},
        {"left alt", "1", K_ALT, "alt\n"},
        {"right alt", "1", K_RALT, "alt\n"},
        {"left ctrl", "1", K_CTRL, "ctrl\n"},
        {"right ctrl", "1", K_RCTRL, "ctrl\n"},
        {"insert is no alt", "1", K_INS, "plain\n"},
        {"delete is no ctrl", "1", K_DEL, "plain\n"},
    };
    for (const auto &c : cases) {
        Cvar_Set("cl_altbindings", c.altbindings);
        // The modifier goes down before k and up after it, so it is held when the set is chosen.
        // Releasing k adds nothing, because none of the three bindings holds a + command.
        CL_KeyEvent(c.modifier, qtrue, 0);
        CL_KeyEvent('k', qtrue, 0);
        CL_KeyEvent('k', qfalse, 0);
        CL_KeyEvent(c.modifier, qfalse, 0);
        EXPECT_EQ(Ran(), c.ran) << c.what;
    }
}

TEST_F(KeyEventTest, WhereKeysStopBeforeTheirBindings) {
    Run({"bind k plain", "bind MOUSE4 plain", "bind MWHEELUP plain"});
    // In the first row the binding runs. Each of the other rows differs from it in a single value,
    // so that value alone stops the key.
    struct {
        const char *what;
        int state, catchers, loadState, key;
        const char *ran;
    } cases[] = {
        {"active", CA_ACTIVE, 0, 0, 'k', "plain\n"},
        {"disconnected", CA_DISCONNECTED, 0, 0, 'k', ""},
        {"loading screen bit 4", CA_ACTIVE, 0, 4, 'k', ""},
        {"UI catcher", CA_ACTIVE, KEYCATCH_UI, 0, 'k', ""},
        {"wheel outside UI mouse mode", CA_ACTIVE, 0, 0, K_MWHEELUP, ""},
        {"mouse4 outside UI mouse mode", CA_ACTIVE, 0, 0, K_MOUSE4, ""},
    };
    for (const auto &c : cases) {
        cls.state = c.state;
        cls.keyCatchers = c.catchers;
        cls.loadState = c.loadState;
        CL_KeyEvent(c.key, qtrue, 0);
        CL_KeyEvent(c.key, qfalse, 0);
        // A release reaches the bindings in any state; only the press differs.
        std::string ran = Ran();
        // With an empty expectation the prefix is empty too and matches any text, so the check
        // below then demands that nothing ran at all.
        EXPECT_EQ(ran.substr(0, strlen(c.ran)), c.ran) << c.what;
        if (!*c.ran) {
            EXPECT_EQ(ran, "") << c.what;
        }
    }
    // TearDown resets cls.state but not this field.
    cls.loadState = 0;
}

TEST_F(KeyEventTest, MouseButtonsSetTheirMaskBits) {
    CL_KeyEvent(K_MOUSE1, qtrue, 0);
    CL_KeyEvent(K_MOUSE3, qtrue, 0);
    // Button n has bit n - 1: 1 for MOUSE1 plus 4 for MOUSE3 makes 5. A release takes away its own
    // bit only.
    EXPECT_EQ(cl.mouseButtons, 5);
    CL_KeyEvent(K_MOUSE1, qfalse, 0);
    EXPECT_EQ(cl.mouseButtons, 4);
}

TEST_F(KeyEventTest, AltEnterTogglesFullscreenAndReleasesKeys) {
    Cvar_Set("r_fullscreen", "0");
    // Held to show that the switch also lets go of a key that has no part in it.
    CL_KeyEvent('w', qtrue, 0);
    CL_KeyEvent(K_ALT, qtrue, 0);
    CL_KeyEvent(K_ENTER, qtrue, 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("r_fullscreen"), 1);
    EXPECT_FALSE(Key_AnyDown());
    EXPECT_FALSE(Key_IsDown('w'));
    // The first switch let go of Alt as well, so it has to go down again before Enter can switch
    // back.
    CL_KeyEvent(K_ALT, qtrue, 0);
    CL_KeyEvent(K_ENTER, qtrue, 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("r_fullscreen"), 0);
}

TEST_F(KeyEventTest, KeysForCommandAndNameOfADownKey) {
    // Bound out of order and in mixed case. The search ignores case and goes up by key number, so
    // it returns a and b; c is the third match and finds no place.
    Run({"bind b +Zoom", "bind a +zoom", "bind c +zoom"});
    int k1, k2;
    Key_GetKeysForCommand("+ZOOM", &k1, &k2);
    EXPECT_EQ(k1, 'a');
    EXPECT_EQ(k2, 'b');
    Key_GetKeysForCommand("nothing", &k1, &k2);
    EXPECT_EQ(k1, -1);
    EXPECT_EQ(k2, -1);
    // This lookup wants a bound key that is also held: a, b and c all have the command, but the
    // answer is unknown until c goes down.
    EXPECT_STREQ(Key_GetKeyNameForCommand("+zoom"), "Unknown Command");
    CL_KeyEvent('c', qtrue, 0);
    EXPECT_STREQ(Key_GetKeyNameForCommand("+zoom"), "c");
    // A number outside the range gives an empty text, not null.
    EXPECT_STREQ(Key_GetBinding(500), "");
    EXPECT_STREQ(Key_GetBinding('a'), "+zoom");
}

}  // namespace
