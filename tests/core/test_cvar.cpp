// Cvars: creation and registration, the one setter with its protections and
// latching, the console commands, deletion by "cvar_restart" with the reuse
// of records, info strings and the module-side mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "support/test_support.h"

namespace {

// Fixture for the cvar tests. Core services are set up before each test, and the error state is
// cleared after it, because several tests provoke an EngineError on purpose and it must not carry
// over to the next one.
class CvarTest : public ::testing::Test {
protected:
    void SetUp() override { tw::InitCoreServices(); }
    void TearDown() override { Com_ResetErrorState(); }
};

// Runs console text at once, as typed.
std::string Console(const std::string &text) {
    // The capture has to exist before the command runs, since the result is the text printed while
    // it is in place.
    tw::PrintCapture capture;
    Cmd_ExecuteString(text.c_str());
    return capture.text();
}

// Counts the places where needle starts. The search moves on by one character, so overlapping hits
// count too: "aa" is found twice in "aaa".
int Count(const std::string &haystack, const std::string &needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) n++;
    return n;
}

// Reads the number of records taken, which can exceed the number of live cvars after a deletion.
// The filter matches no name, so the listing is only its two count lines, and atoi reads the
// figure that follows "total cvars" and stops at the blank after it.
int CvarIndexes() {
    std::string out = Console("cvarlist no_such_name_at_all");
    size_t at = out.rfind("total cvars\n");
    return atoi(out.c_str() + at + strlen("total cvars\n"));
}

/* ------------------------------------------------------ find and create */

TEST_F(CvarTest, ValuesParseAsDecimalNumbers) {
    // The integer is read from the text and not converted from the float: "1e2" gives 100 as value
    // but 1 as integer. Hex, "inf" and "nan" all read as zero, trailing letters end the number,
    // and an integer too large is held at INT32_MAX.
    struct Case {
        const char *text;
        float value;
        int integer;
    } cases[] = {
        {"1.5", 1.5f, 1}, {"-3", -3.0f, -3},  {"1e2", 100.0f, 1},   {"  7", 7.0f, 7},
        {".5", 0.5f, 0},  {"abc", 0.0f, 0},   {"0x10", 0.0f, 0},    {"inf", 0.0f, 0},
        {"nan", 0.0f, 0}, {"12abc", 12.0f, 12}, {"99999999999", 1e11f, INT32_MAX}, {"", 0.0f, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A fresh name for each case makes Cvar_Get create the cvar, which is what a modification
        // count of exactly 1 depends on.
        std::string name = "parse" + std::to_string(n++);
        cvar_t *var = Cvar_Get(name.c_str(), c.text, 0);
        EXPECT_FLOAT_EQ(var->value, c.value) << c.text;
        EXPECT_EQ(var->integer, c.integer) << c.text;
        EXPECT_EQ(var->modificationCount, 1);
        EXPECT_EQ(var->modified, 1);
    }
}

TEST_F(CvarTest, NullParametersAndArchiveWithSaveGameAreFatal) {
    // EXPECT_EXIT runs the call in a child process, so the fatal exit ends the child and the
    // remaining checks still run. The text is matched against what the child wrote to stderr.
    EXPECT_EXIT(Cvar_Get(nullptr, "1", 0), ::testing::ExitedWithCode(1), "Cvar_Get: NULL parameter");
    EXPECT_EXIT(Cvar_Get("x", nullptr, 0), ::testing::ExitedWithCode(1), "Cvar_Get: NULL parameter");
    EXPECT_EXIT(Cvar_Get("x", "1", CVAR_ARCHIVE | CVAR_SAVEGAME), ::testing::ExitedWithCode(1),
                "Cvar_Get: cvar flagged with both CVAR_ARCHIVE and CVAR_SAVEGAME");
}

TEST_F(CvarTest, InvalidNamesBecomeBadname) {
    // A semicolon, a double quote or a backslash makes a name invalid. The caller still gets a
    // usable record, shared under the name BADNAME, and never a null pointer here.
    for (const char *name : {"a;b", "a\"b", "a\\b"}) {
        tw::PrintCapture capture;
        cvar_t *var = Cvar_Get(name, "1", 0);
        EXPECT_STREQ(var->name, "BADNAME");
        EXPECT_EQ(capture.text(), std::string("invalid cvar name string: ") + name + "\n");
    }
    EXPECT_STREQ(Cvar_Set("bad;name", "2")->name, "BADNAME");
    EXPECT_STREQ(Cvar_VariableString("BADNAME"), "2");
}

TEST_F(CvarTest, CodeRegistrationAfterTheUserTakesOverTheDefault) {
    Console("set usercv 1");
    EXPECT_TRUE(Cvar_Flags("usercv") & CVAR_USER_CREATED);
    // Cleared so that the comparison below sees just the bits the registration itself adds.
    cvar_modifiedFlags = 0;
    // Registration keeps the user's value "1", takes "0" as the reset value, drops the
    // user-created flag and adds its own flags.
    cvar_t *var = Cvar_Get("usercv", "0", CVAR_ARCHIVE);
    EXPECT_STREQ(var->string, "1");
    EXPECT_STREQ(var->resetString, "0");
    EXPECT_EQ(var->flags, CVAR_ARCHIVE);
    EXPECT_EQ(cvar_modifiedFlags, CVAR_ARCHIVE);

    // An empty default keeps it the user's.
    Console("set usercv2 1");
    var = Cvar_Get("usercv2", "", 0);
    EXPECT_TRUE(var->flags & CVAR_USER_CREATED);
    EXPECT_STREQ(var->resetString, "1");

    // An empty default is filled by the next registration with one.
    var = Cvar_Get("emptydef", "", 0);
    // Only the reset value is filled in. The current value stays empty, and the new flags are
    // added to the record.
    Cvar_Get("emptydef", "5", CVAR_TEMP);
    EXPECT_STREQ(var->resetString, "5");
    EXPECT_STREQ(var->string, "");
    EXPECT_EQ(var->flags, CVAR_TEMP);
}

TEST_F(CvarTest, ConflictingDefaultsWarnOnlyAtDeveloper2) {
    com_developer = Cvar_Get("developer", "1", 0);
    Cvar_Get("twodefs", "1", 0);
    EXPECT_EQ(Console("set developer 1"), "");
    tw::PrintCapture capture;
    Cvar_Get("twodefs", "2", 0);
    EXPECT_EQ(capture.text(), "");
    Cvar_Set("developer", "2");
    // The warning names "1" and "3", not "2": a later default never replaces the first one, so
    // each conflict is reported against the value the cvar was created with.
    Cvar_Get("twodefs", "3", 0);
    EXPECT_NE(capture.text().find("Warning: cvar \"twodefs\" given initial values: \"1\" and \"3\"\n"),
              std::string::npos);
    EXPECT_STREQ(Cvar_VariableString("twodefs"), "1");
}

/* ------------------------------------------------------------------ set */

TEST_F(CvarTest, UnforcedSetsRespectEveryProtectionAndAddDoesToo) {
    // Cheats must be off, or the CVAR_CHEAT case below would accept the sets it is meant to
    // refuse.
    Cvar_Set("sv_cheats", "0");
    struct Case {
        const char *name;
        int flags;
        const char *message;  // null: the set goes through
    } cases[] = {
        {"p_rom", CVAR_ROM, "%s is read only.\n"},
        {"p_init", CVAR_INIT, "%s is write protected.\n"},
        {"p_cheat", CVAR_CHEAT, "%s is cheat protected.\n"},
        {"p_latch", CVAR_LATCH, "%s will be changed upon restarting.\n"},
        {"p_plain", CVAR_ARCHIVE, nullptr},
    };
    // Four commands against five kinds of cvar. Each pairing must either print the refusal and
    // leave the value alone, or print nothing and change it.
    for (const char *command : {"set %s 9", "add %s 8", "toggle %s", "reset %s"}) {
        for (const Case &c : cases) {
            cvar_t *var = Cvar_Get(c.name, "1", c.flags);
            // A forced set puts the value back to "1" after the previous command, whatever
            // protection the cvar has.
            Cvar_Set(c.name, "1");
            Cvar_Get(c.name, "1", c.flags);  // applies anything latched before
            char line[64], message[64];
            snprintf(line, sizeof(line), command, c.name);
            // Resetting a cvar that already holds its default would change nothing, so neither the
            // refusal nor the change could be seen. A forced "4" gives the reset something to do.
            if (!strncmp(command, "reset", 5)) Cvar_Set(c.name, "4");
            // Copied into a string of its own, so the comparison is with the old text and not with
            // whatever var->string points at after the command.
            std::string before = var->string;
            std::string out = Console(line);
            if (c.message) {
                snprintf(message, sizeof(message), c.message, c.name);
                EXPECT_EQ(out, message) << line;
                EXPECT_EQ(var->string, before) << line;
            } else {
                EXPECT_EQ(out, "") << line;
                EXPECT_NE(var->string, before) << line;
            }
        }
    }
    // "add" computes value + amount; an unknown cvar takes the amount and,
    // created by a forced set, is not user-created.
    Cvar_Set("p_plain", "1.5");
    // 1.5 + 2 is 3.5, which is not whole and so is written with six decimals.
    Console("add p_plain 2");
    EXPECT_STREQ(Cvar_VariableString("p_plain"), "3.500000");
    Console("add p_new 4");
    EXPECT_STREQ(Cvar_VariableString("p_new"), "4");
    EXPECT_EQ(Cvar_Flags("p_new"), 0);
    EXPECT_EQ(Console("add p_new"), "usage: add <variable> <amount>\n");

    // Forced sets pass every protection; cheats are allowed again with sv_cheats.
    Cvar_Set("p_rom", "7");
    EXPECT_STREQ(Cvar_VariableString("p_rom"), "7");
    Cvar_Set("sv_cheats", "1");
    EXPECT_EQ(Console("set p_cheat 6"), "");
    EXPECT_STREQ(Cvar_VariableString("p_cheat"), "6");
}

TEST_F(CvarTest, LatchWaitsForTheNextRegistration) {
    cvar_t *var = Cvar_Get("latched", "1", CVAR_LATCH);
    // Setting a latched cvar to the value it already has leaves nothing waiting and prints
    // nothing.
    EXPECT_EQ(Console("set latched 1"), "");
    EXPECT_EQ(var->latchedString, nullptr);

    // Latching counts as a modification although the current value stays the same. The mirror test
    // further down relies on this to see a waiting value.
    int count = var->modificationCount;
    EXPECT_EQ(Console("set latched 2"), "latched will be changed upon restarting.\n");
    EXPECT_STREQ(var->string, "1");
    EXPECT_STREQ(var->latchedString, "2");
    EXPECT_EQ(var->modificationCount, count + 1);
    // The same value is already waiting, so the message is not repeated.
    EXPECT_EQ(Console("set latched 2"), "");
    EXPECT_EQ(Console("latched"), "\"latched\" is:\"1\", the default\nlatched: \"2\"\n");

    // Registering again is what moves the waiting value into place and clears latchedString.
    Cvar_Get("latched", "1", CVAR_LATCH);
    EXPECT_STREQ(var->string, "2");
    EXPECT_EQ(var->latchedString, nullptr);
    EXPECT_EQ(var->integer, 2);

    // A forced set drops what waits.
    Console("set latched 3");
    Cvar_Set("latched", "4");
    EXPECT_EQ(var->latchedString, nullptr);
    // With nothing left waiting, registration keeps the forced "4" and does not bring back "3".
    Cvar_Get("latched", "1", CVAR_LATCH);
    EXPECT_STREQ(var->string, "4");
}

TEST_F(CvarTest, SetCreatesUserCvarsAndJoinsItsTokens) {
    EXPECT_EQ(Console("set"), "usage: set <variable> <value>\n");
    EXPECT_EQ(Console("set onlyname"), "usage: set <variable> <value>\n");
    EXPECT_EQ(Cvar_Flags("onlyname"), -1);

    // Tokens are joined with a single blank whatever the spacing was, and the quotes around a
    // token are gone.
    Console("set joined a b   \"c d\"");
    EXPECT_STREQ(Cvar_VariableString("joined"), "a b c d");
    EXPECT_EQ(Cvar_Flags("joined"), CVAR_USER_CREATED);

    // Tokens are added while their lengths stay below 1022 in sum; the
    // joined text is cut to 1023 characters.
    std::string many = "set longjoin";
    for (int i = 0; i < 600; i++) many += " ab";
    // The blanks put between tokens are not part of the sum, which is how the joined text can pass
    // 1023 characters and need the cut.
    Console(many);
    EXPECT_EQ(strlen(Cvar_VariableString("longjoin")), 1023u);
    // The second token alone breaks the limit, so it is left out whole instead of being shortened,
    // and just "a" remains.
    Console("set shortjoin a " + std::string(1100, 'z'));
    EXPECT_STREQ(Cvar_VariableString("shortjoin"), "a");
}

TEST_F(CvarTest, SetaSetsAndSetuFlagExactlyThreeTokens) {
    struct Case {
        const char *command;
        int flag;
    } cases[] = {{"seta", CVAR_ARCHIVE}, {"sets", CVAR_SERVERINFO}, {"setu", CVAR_USERINFO}};
    for (const Case &c : cases) {
        std::string name = std::string("flag_") + c.command;
        std::string usage = std::string("usage: ") + c.command + " <variable> <value>\n";
        // Unlike "set", these commands do not join extra tokens. A fourth token gets the usage
        // line, and the cvar must not come into being, hence flags of -1.
        EXPECT_EQ(Console(std::string(c.command) + " " + name + " 1 2"), usage);
        EXPECT_EQ(Cvar_Flags(name.c_str()), -1);
        EXPECT_EQ(Console(c.command), usage);
        Console(std::string(c.command) + " " + name + " \"1 2\"");
        EXPECT_STREQ(Cvar_VariableString(name.c_str()), "1 2");
        EXPECT_EQ(Cvar_Flags(name.c_str()), CVAR_USER_CREATED | c.flag);
    }
}

TEST_F(CvarTest, ToggleAndReset) {
    // A value of 0.5 counts as off, so the first toggle gives "1" and the second "0".
    Cvar_Get("tog", "0.5", 0);
    Console("toggle tog");
    EXPECT_STREQ(Cvar_VariableString("tog"), "1");
    Console("toggle tog");
    EXPECT_STREQ(Cvar_VariableString("tog"), "0");
    // An unknown cvar toggles as if it were off and is created with "1", while "reset" of an
    // unknown name creates nothing.
    Console("toggle tog_new");
    EXPECT_STREQ(Cvar_VariableString("tog_new"), "1");
    EXPECT_EQ(Console("toggle tog x"), "usage: toggle <variable>\n");
    Console("set tog 1e30");  // far outside int range: still "on"
    Console("toggle tog");
    EXPECT_STREQ(Cvar_VariableString("tog"), "0");

    Console("set tog 9");
    Console("reset tog");
    EXPECT_STREQ(Cvar_VariableString("tog"), "0.5");
    EXPECT_EQ(Console("reset"), "usage: reset <variable>\n");
    Console("reset never_made");
    EXPECT_EQ(Cvar_Flags("never_made"), -1);
}

TEST_F(CvarTest, TypingANameShowsTheValueAndSetsWithAnArgument) {
    Cvar_Get("shown", "a", 0);
    Cvar_Set("shown", "b");
    // Names are found without regard to case, but the registered spelling is printed.
    EXPECT_EQ(Console("SHOWN"), "\"shown\" is:\"b\" default:\"a\"\n");
    // The comparison with the default ignores case as well, so "A" is reported as the default "a".
    Cvar_Set("shown", "A");
    EXPECT_EQ(Console("shown"), "\"shown\" is:\"A\", the default\n");
    Cvar_Get("shownrom", "r", CVAR_ROM);
    EXPECT_EQ(Console("shownrom"), "\"shownrom\" is:\"r\"\n");
    // Setting by typing the name takes the first argument and ignores the rest, unlike "set",
    // which joins them.
    Console("shown c d");
    EXPECT_STREQ(Cvar_VariableString("shown"), "c");
}

TEST_F(CvarTest, SetValueFormatsIntegralValuesWithoutDecimals) {
    struct Case {
        float value;
        // 1e10 is a whole number but lies outside the range of int, so it is written with decimals
        // like a fraction.
        const char *text;
    } cases[] = {{3.0f, "3"}, {-1.0f, "-1"}, {2.5f, "2.500000"}, {0.0f, "0"}, {1e10f, "10000000000.000000"}};
    for (const Case &c : cases) {
        Cvar_SetValue("sv_value", c.value);
        EXPECT_STREQ(Cvar_VariableString("sv_value"), c.text);
    }
}

TEST_F(CvarTest, QueriesOfUnknownCvars) {
    // Filled beforehand, so the empty result shows that the call cleared the buffer.
    char buffer[8] = "junk";
    Cvar_VariableStringBuffer("unknown_q", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Cvar_VariableValue("unknown_q"), 0.0f);
    EXPECT_EQ(Cvar_VariableIntegerValue("unknown_q"), 0);
    EXPECT_STREQ(Cvar_VariableString("unknown_q"), "");
    EXPECT_EQ(Cvar_Flags("unknown_q"), -1);
    EXPECT_EQ(Cvar_FindVar("unknown_q"), nullptr);
    // A null value means reset, and an unknown cvar has nothing to reset to, so none is created
    // even by a forced call.
    EXPECT_EQ(Cvar_Set2("unknown_q", nullptr, qtrue), nullptr);

    Cvar_Get("known_q", "a long value", 0);
    // Eight bytes hold seven characters and the terminator, so the text is cut after "a long ".
    Cvar_VariableStringBuffer("KNOWN_Q", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "a long ");
}

TEST_F(CvarTest, ListWalkAndCompletion) {
    // The list runs from the newest cvar to the oldest, so cmpl_alpha, created second, is met
    // first. That order decides which name a prefix completes to when no name equals it.
    Cvar_Get("CMPL_al", "1", 0);
    cvar_t *alpha = Cvar_Get("cmpl_alpha", "1", 0);
    EXPECT_EQ(Cvar_NextVar(nullptr), alpha);
    EXPECT_STREQ(Cvar_NextVar(alpha)->name, "CMPL_al");
    EXPECT_STREQ(Cvar_CompleteVariable("cmpl_al")->name, "CMPL_al");  // an equal name first
    EXPECT_STREQ(Cvar_CompleteVariable("cmpl_a")->name, "cmpl_alpha");
    EXPECT_EQ(Cvar_CompleteVariable(""), nullptr);
    // The index counts matches from zero in list order: 0 is cmpl_alpha, 1 is CMPL_al, and 2 is
    // past the end and gives null.
    EXPECT_STREQ(Cvar_CompleteVariableNth("CMPL_", 1)->name, "CMPL_al");
    EXPECT_EQ(Cvar_CompleteVariableNth("cmpl_", 2), nullptr);
    int walked = 0;
    for (cvar_t *v = Cvar_NextVar(nullptr); v; v = Cvar_NextVar(v)) walked++;
    EXPECT_GE(walked, 3);  // sv_cheats too
}

/* -------------------------------------------------------------- listing */

TEST_F(CvarTest, CvarlistShowsFlagColumnsAndCounts) {
    // Where no cvar was ever deleted, as in a fresh process, each record
    // taken is a live cvar and the two counts agree.
    tw::ExpectInFreshProcess([] {
        Cvar_Get("lst_all", "v", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_ROM | CVAR_INIT | CVAR_LATCH | CVAR_CHEAT);
        Cvar_Get("lst_arch", "w", CVAR_ARCHIVE | CVAR_TEMP);
        Cvar_Get("other", "x", 0);
        int total = 0;
        // Counts all live cvars, because the printed totals cover the whole registry and not just
        // the names that pass the filter.
        for (cvar_t *v = Cvar_NextVar(nullptr); v; v = Cvar_NextVar(v)) total++;
        // The columns are S, U, R, I, A, L and C, with a blank where a flag is absent. CVAR_TEMP
        // has no column, so lst_arch shows just its A, and the newer cvar is listed first.
        std::string expected = "    A   lst_arch \"w\"\nSURI LC lst_all \"v\"\n\n" + std::to_string(total) +
                               " total cvars\n" + std::to_string(total) + " cvar indexes\n";
        std::string listed = Console("cvarlist LST_*");
        if (listed != expected) return "\"cvarlist LST_*\" printed\n" + listed + "rather than\n" + expected;
        if (Console("cvarlist").find("        other \"x\"\n") == std::string::npos)
            return std::string("\"cvarlist\" does not list other");
        // An empty string means success; the other returns carry the text of the failure.
        return std::string();
    });
}

/* ------------------------------------------------------------- restarts */

TEST_F(CvarTest, RestartDeletesUserCvarsAndResetsTheRest) {
    Cvar_Set("sv_cheats", "0");
    cvar_t *code = Cvar_Get("r_code", "1", 0);
    Cvar_Get("r_keep", "1", CVAR_NORESTART);
    Cvar_Get("r_init", "1", CVAR_INIT);
    // Forced sets are needed here, since an unforced one would be refused for the CVAR_INIT cvar.
    Cvar_Set("r_code", "2");
    Cvar_Set("r_keep", "2");
    Cvar_Set("r_init", "2");
    Console("set r_user 5");
    int live = 0;  // r_user among them
    for (cvar_t *v = Cvar_NextVar(nullptr); v; v = Cvar_NextVar(v)) live++;

    Console("cvar_restart");
    EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "0");
    EXPECT_STREQ(code->string, "1");
    EXPECT_STREQ(Cvar_VariableString("r_keep"), "2");
    EXPECT_STREQ(Cvar_VariableString("r_init"), "2");
    EXPECT_EQ(Cvar_Flags("r_user"), -1);
    // Deleting r_user lowers the count of live cvars by one, but its record stays taken. The index
    // count is therefore read separately and not derived from live.
    EXPECT_EQ(Console("cvarlist r_user"), "\n" + std::to_string(live - 1) + " total cvars\n" +
                                              std::to_string(CvarIndexes()) + " cvar indexes\n");

    Console("set r_user 6");
    EXPECT_STREQ(Cvar_VariableString("r_user"), "6");
    EXPECT_EQ(Cvar_Flags("R_USER"), CVAR_USER_CREATED);
}

TEST_F(CvarTest, RestartChurnReusesRecordsAndNeverRunsOut) {
    // One round of create and delete before the baseline is read, so that growth is measured from
    // a registry that already has a deleted record.
    Console("set churn_first 1");
    Console("cvar_restart");
    int indexes = CvarIndexes();
    // Three times as many names as there are records. A restart after every seventh name (i = 6,
    // 13, 20 and so on) keeps at most seven of them alive at once, so the index count may grow by
    // seven at the most. Without reuse the registry would run full.
    for (int i = 0; i < 3 * MAX_CVARS; i++) {
        Console("set churn_" + std::to_string(i) + " " + std::to_string(i));
        if (i % 7 == 6) Console("cvar_restart");
    }
    Console("cvar_restart");
    EXPECT_LE(CvarIndexes(), indexes + 7);
}

// The pointer comes from Cvar_FindVar and outlives the deletion. The record must keep its name,
// read as empty, and not be given to a different cvar; only a cvar of the same name may take it
// back.
TEST_F(CvarTest, HeldPointerToADeletedCvarStaysReadableAndNeverBecomesAnother) {
    Console("set held 1");
    cvar_t *held = Cvar_FindVar("held");
    int count = held->modificationCount;
    // Cleared so that the check after the restart shows the deletion itself marking the cvar as
    // modified.
    held->modified = 0;

    Console("cvar_restart");
    EXPECT_EQ(Cvar_FindVar("held"), nullptr);
    EXPECT_STREQ(held->name, "held");
    EXPECT_STREQ(held->string, "");
    EXPECT_EQ(held->integer, 0);
    EXPECT_EQ(held->modified, 1);
    EXPECT_GT(held->modificationCount, count);

    // Enough new names to use up the registry twice over, with a restart after every hundred, so
    // reuse is certain to be going on while the held record is checked.
    for (int i = 0; i < 2 * MAX_CVARS; i++) {
        Console("set other_" + std::to_string(i) + " 1");
        if (i % 100 == 99) Console("cvar_restart");
        ASSERT_STREQ(held->name, "held");
    }
    count = held->modificationCount;
    // The old name in another case gets the old record back. Its modification count goes on rising
    // and does not start again at 1, so code that compares counts notices the new value.
    Console("set HELD 7");
    EXPECT_EQ(Cvar_FindVar("held"), held);
    EXPECT_STREQ(held->string, "7");
    EXPECT_EQ(held->integer, 7);
    EXPECT_GT(held->modificationCount, count);
}

TEST_F(CvarTest, FullRegistryIsFatalAndDoesNotTakeAHeldRecord) {
    // The error path sets these; they must exist before the registry is full.
    Cvar_Get("com_errorCode", "0", 0);
    Cvar_Get("com_errorMessage", "", 0);
    Console("set held_full 1");
    cvar_t *held = Cvar_FindVar("held_full");
    Console("cvar_restart");
    // The exit code tells the outcomes apart: 1 is the expected fatal error, 3 means the held
    // record was given to another name, and 4 means the registry never filled. One more name than
    // MAX_CVARS must overflow it.
    EXPECT_EXIT(
        {
            for (int i = 0; i < MAX_CVARS + 1; i++) {
                Cvar_Get(("fill_" + std::to_string(i)).c_str(), "1", 0);
                if (strcmp(held->name, "held_full") != 0) exit(3);
            }
            exit(4);
        },
        ::testing::ExitedWithCode(1), "MAX_CVARS");
}

TEST_F(CvarTest, CheatStateAndSaveGameResets) {
    cvar_t *cheat = Cvar_Get("ch_a", "0", CVAR_CHEAT);
    cvar_t *cheatLatch = Cvar_Get("ch_b", "0", CVAR_CHEAT | CVAR_LATCH);
    // Both sets are accepted because cheats are on at this point: ch_a changes at once, while ch_b
    // also latches and keeps "6" waiting.
    Console("set ch_a 5");
    Console("set ch_b 6");
    ASSERT_STREQ(cheat->string, "5");
    ASSERT_STREQ(cheatLatch->latchedString, "6");
    // Cheat cvars return to their default, and a waiting value is dropped too, or the next
    // registration would bring the cheat value in.
    Cvar_SetCheatState();
    EXPECT_STREQ(cheat->string, "0");
    EXPECT_EQ(cheatLatch->latchedString, nullptr);
    EXPECT_STREQ(cheatLatch->string, "0");

    cvar_t *save = Cvar_Get("sg_a", "1", CVAR_SAVEGAME);
    cvar_t *saveKeep = Cvar_Get("sg_b", "1", CVAR_SAVEGAME | CVAR_NORESTART);
    cvar_t *saveRom = Cvar_Get("sg_c", "1", CVAR_SAVEGAME | CVAR_ROM);
    for (const char *name : {"sg_a", "sg_b", "sg_c"}) Cvar_Set(name, "2");
    // Of the three CVAR_SAVEGAME cvars only the plain one is reset; CVAR_NORESTART and CVAR_ROM
    // each keep the value "2".
    Cvar_SaveGameRestart();
    EXPECT_STREQ(save->string, "1");
    EXPECT_STREQ(saveKeep->string, "2");
    EXPECT_STREQ(saveRom->string, "2");
}

TEST_F(CvarTest, SetDefaultMarksTheCvarUserCreated) {
    cvar_t *var = Cvar_Get("defcv", "1", 0);
    Cvar_SetDefault(var, "1");
    EXPECT_EQ(var->flags, 0);
    // Only a default that differs changes the flags. The reset value moves to "2" while the
    // current value stays at "1".
    Cvar_SetDefault(var, "2");
    EXPECT_EQ(var->flags, CVAR_USER_CREATED);
    EXPECT_STREQ(var->resetString, "2");
    EXPECT_STREQ(var->string, "1");
}

/* --------------------------------------------------------- info strings */

TEST_F(CvarTest, InfoStringsHoldTheFlaggedCvars) {
    Cvar_Get("inf_a", "1", CVAR_SERVERINFO);
    Cvar_Get("inf_b", "2", CVAR_SERVERINFO);
    Cvar_Get("inf_c", "3", CVAR_USERINFO);
    EXPECT_STREQ(Cvar_InfoString(CVAR_SERVERINFO), "\\inf_a\\1\\inf_b\\2");
    // The two builders give opposite orders: the normal string has the oldest cvar first, the big
    // one the newest.
    EXPECT_STREQ(Cvar_InfoString_Big(CVAR_SERVERINFO), "\\inf_b\\2\\inf_a\\1");
    EXPECT_STREQ(Cvar_InfoString(CVAR_USERINFO), "\\inf_c\\3");
    EXPECT_STREQ(Cvar_InfoString(CVAR_SYSTEMINFO), "\\sv_cheats\\1");
    // Seven characters and the terminator fit, so the string is cut in the middle of a pair, after
    // the key and before its value.
    char small[8];
    Cvar_InfoStringBuffer(CVAR_SERVERINFO, small, sizeof(small));
    EXPECT_STREQ(small, "\\inf_a\\");

    // A value an info string cannot carry is left out, with the warning.
    Cvar_Get("inf_d", "a;b", CVAR_SERVERINFO);
    tw::PrintCapture capture;
    EXPECT_STREQ(Cvar_InfoString(CVAR_SERVERINFO), "\\inf_a\\1\\inf_b\\2");
    EXPECT_NE(capture.text().find("inf_d"), std::string::npos);
}

/* --------------------------------------------------------------- mirror */

TEST_F(CvarTest, MirrorFollowsTheCvarAndRefusesBadHandlesAndLongValues) {
    vmCvar_t mirror;
    Cvar_Register(&mirror, "mirrored", "5", CVAR_LATCH);
    EXPECT_STREQ(mirror.string, "5");
    EXPECT_EQ(mirror.integer, 5);
    // The current value does not change, but the waiting one must reach the mirror's latchedString
    // on the next update.
    Console("set mirrored 6");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "5");
    EXPECT_STREQ(mirror.latchedString, "6");
    // With a null mirror the call only registers the cvar, which is enough to apply the waiting
    // "6".
    Cvar_Register(nullptr, "mirrored", "5", CVAR_LATCH);
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "6");
    EXPECT_FLOAT_EQ(mirror.value, 6.0f);

    // 255 characters are the most a mirror can carry. One more raises an error instead of being
    // cut without notice.
    Cvar_Set("mirrored", std::string(255, 'x').c_str());
    Cvar_Update(&mirror);
    EXPECT_EQ(strlen(mirror.string), 255u);
    Cvar_Set("mirrored", std::string(256, 'y').c_str());
    EXPECT_THROW(Cvar_Update(&mirror), EngineError);
    EXPECT_NE(std::string(Com_ErrorMessage()).find("Cvar_Update: src yyy"), std::string::npos);
    Com_ResetErrorState();

    // Valid handles run from 0 to MAX_CVARS - 1, so -1 and MAX_CVARS are the nearest bad ones on
    // either side.
    for (int handle : {-1, MAX_CVARS, 1000000}) {
        // A copy is spoiled, so each round starts from a mirror that is sound apart from its
        // handle.
        vmCvar_t bad = mirror;
        bad.handle = handle;
        EXPECT_THROW(Cvar_Update(&bad), EngineError);
        EXPECT_STREQ(Com_ErrorMessage(), "Cvar_Update: handle out of range");
        Com_ResetErrorState();
    }
}

TEST_F(CvarTest, MirrorOfADeletedUserCvarReadsEmptyThenTheNewValue) {
    Console("set mirror_user 3");
    vmCvar_t mirror;
    // The empty default leaves the cvar user-created, so the restart below deletes it. A default
    // with text would have made it the code's own.
    Cvar_Register(&mirror, "mirror_user", "", 0);
    EXPECT_STREQ(mirror.string, "3");
    Console("cvar_restart");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "");
    // The cvar gets its old record back, so the handle kept in the mirror shows the new value
    // without registering again.
    Console("set mirror_user 4");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.string, "4");
}

/* ------------------------------------------------------------ write-out */

int g_canaryRuns;
// Stands in for a command smuggled into a cvar's value: if the written file ever ran part of a
// value as a command, the counter would show it.
void Canary_f() { g_canaryRuns++; }

// Adds a file system in a temporary directory and the "canary" command to the cvar fixture. The
// base class goes up first and comes down last, so the core services are there for as long as the
// file system runs.
class CvarFilesTest : public CvarTest {
protected:
    tw::TempDir base;
    void SetUp() override {
        CvarTest::SetUp();
        tw::StartFileSystemIn(base);
        Cmd_AddCommand("canary", Canary_f);
        g_canaryRuns = 0;
    }
    void TearDown() override {
        tw::StopFileSystem();
        CvarTest::TearDown();
    }
    // Writes the archived cvars to the named file and returns the warnings printed meanwhile. The
    // capture starts after the file is opened, so it holds only output from writing and closing,
    // and the file is closed before the caller reads it.
    std::string WriteVariables(const char *name) {
        fileHandle_t f = FS_FOpenFileWrite(name);
        EXPECT_NE(f, 0);
        tw::PrintCapture capture;
        Cvar_WriteVariables(f);
        FS_FCloseFile(f);
        return capture.text();
    }
};

TEST_F(CvarFilesTest, ArchivedValuesReadBackThroughExecAndNeverRunACommand) {
    struct Case {
        const char *name;
        const char *value;
        const char *restored;  // quotes and line breaks are not written
    } cases[] = {
        {"rt_semicolon", "a;canary", "a;canary"},
        {"rt_quote_semi", "a\";canary", "a;canary"},
        {"rt_quotes", "say \"hi\";canary;\"", "say hi;canary;"},
        {"rt_newline", "x\ncanary", "xcanary"},
        {"rt_return", "x\rcanary\r\n", "xcanary"},
        {"rt_comments", "a//b /*c*/ d", "a//b /*c*/ d"},
        {"rt_high", "caf\xE9 na\xEFve", "caf\xE9 na\xEFve"},
        {"rt_blanks", "  two  blanks ", "  two  blanks "},
        {"rt_backslash", "C:\\dir\\", "C:\\dir\\"},
        {"rt_empty", "", ""},
    };
    for (const Case &c : cases) {
        Cvar_Get(c.name, "default", CVAR_ARCHIVE);
        Cvar_Set(c.name, c.value);
    }
    Cvar_Get("rt_latch", "old", CVAR_ARCHIVE | CVAR_LATCH);
    Cmd_ExecuteString("set rt_latch new");
    Cvar_Get("rt_long", "x", CVAR_ARCHIVE);
    // 1024 - 10 - 7 + 1 is 1008 characters, so 1007 is the longest value that would still be
    // written.
    Cvar_Set("rt_long", std::string(1024 - 10 - 7 + 1, 'l').c_str());  // one over the limit

    std::string warnings = WriteVariables("rt.cfg");
    // The four are rt_quote_semi, rt_quotes, rt_newline and rt_return. One warning is given for
    // each cvar, however many characters are dropped.
    EXPECT_EQ(Count(warnings, "holds a double quote or a line break, written without them\n"), 4);
    EXPECT_NE(warnings.find("^3WARNING: value of variable \"rt_long\" too long to write to file\n"),
              std::string::npos);

    void *text = nullptr;
    ASSERT_GT(FS_ReadFile("rt.cfg", &text), 0);
    // Copied because the buffer is released on the next line.
    std::string file = (const char *)text;
    FS_FreeFile(text);
    // For a latched cvar the waiting value is written, not the current "old"; otherwise the user's
    // change would be missing from the file.
    EXPECT_NE(file.find("seta rt_latch \"new\"\n"), std::string::npos);
    EXPECT_NE(file.find("seta rt_semicolon \"a;canary\"\n"), std::string::npos);
    EXPECT_EQ(file.find("rt_long"), std::string::npos);

    // Every value is overwritten first, so a match afterwards can only have come from the file.
    for (const Case &c : cases) Cvar_Set(c.name, "changed");
    // The text is only queued here; Cbuf_Execute then runs it, and the file's lines with it.
    Cbuf_AddText("exec rt.cfg\n");
    Cbuf_Execute(0);
    EXPECT_EQ(g_canaryRuns, 0);
    for (const Case &c : cases) EXPECT_STREQ(Cvar_VariableString(c.name), c.restored) << c.name;
}

TEST_F(CvarFilesTest, NamesThatCannotReadBackAreNotWritten) {
    // Read back, a blank would split the name into two tokens and a line break would end the
    // command early. Both cvars are skipped with a warning, and the file holds nothing but the
    // third.
    Cvar_Get("two words", "1", CVAR_ARCHIVE);
    Cvar_Get("line\nbreak", "1", CVAR_ARCHIVE);
    Cvar_Get("fine_name", "1", CVAR_ARCHIVE);
    std::string warnings = WriteVariables("names.cfg");
    EXPECT_EQ(Count(warnings, "cannot be written to file\n"), 2);
    void *text = nullptr;
    ASSERT_GT(FS_ReadFile("names.cfg", &text), 0);
    std::string file = (const char *)text;
    FS_FreeFile(text);
    EXPECT_EQ(file, "seta fine_name \"1\"\n");
}

// The start-up scripts create cvars that are not the user's, so
// "cvar_restart" resets them instead of deleting them.
TEST(CvarStartup, ScriptSetsAreNotUserCreatedButConsoleSetsAre) {
    tw::TempDir dir;
    // The same "set" command is given once in a start-up script and once at the console, so only
    // its origin can explain why one cvar outlives the restart.
    dir.write(std::string(BASEGAME) + "/default.cfg", "set from_script 1\n");
    tw::RunResult r = tw::RunProgram(TARNDED_PATH, {"+set", "fs_basepath", dir.path(), "+set", "dedicated", "1"},
                                     dir.path(),
                                     "set from_console 1\ncvar_restart\ncvarlist from_*\nquit\n");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("        from_script \"1\"\n"), std::string::npos) << r.output;
    // The quote after the name ties the search to a line of the listing, so an echo of the typed
    // "set from_console 1" would not count as a match.
    EXPECT_EQ(r.output.find("from_console \""), std::string::npos) << r.output;
}

}  // namespace
