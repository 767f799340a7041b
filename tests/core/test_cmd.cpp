// The command buffer and the command registry: line splitting, the
// tokenizer, waits, aliases, dispatch order, the built-in commands and the
// console line completion.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "support/test_support.h"

namespace {

// What the recording commands saw, one entry per run.
std::vector<std::string> g_runs;

// Records the arguments joined by single blanks, with quotes already removed: rec "a;b" leaves
// a;b. An empty entry means the command ran without arguments.
void Rec_f() { g_runs.push_back(Cmd_Args()); }
void First_f() { g_runs.push_back("first"); }
void Second_f() { g_runs.push_back("second"); }
// Records after removing itself, so the entry also shows that the handler could go on once its
// registration was gone.
void SelfRemove_f() {
    Cmd_RemoveCommand("selfremove");
    g_runs.push_back("removed");
}

// Tokenizing replaces the global argument list, so the tokens are copied out here. After the call
// Cmd_Argc, Cmd_Cmd and the like still describe this text.
std::vector<std::string> Tokens(const char *text, bool ignoreQuotes = false) {
    if (ignoreQuotes)
        Cmd_TokenizeStringIgnoreQuotes(text);
    else
        Cmd_TokenizeString(text);
    std::vector<std::string> out;
    for (int i = 0; i < Cmd_Argc(); i++) out.push_back(Cmd_Argv(i));
    return out;
}

// Runs text through the buffer as the frame does.
void RunText(const std::string &text) {
    Cbuf_AddText(text.c_str());
    // Zero milliseconds pass, so a timed wait does not get shorter through this call.
    Cbuf_Execute(0);
}

int Count(const std::string &haystack, const std::string &needle) {
    int n = 0;
    // Moves on by one character after each match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) n++;
    return n;
}

class CmdTest : public ::testing::Test {
protected:
    // g_runs is shared by the whole process and has to be emptied for each test. A derived fixture
    // must call this first, or "rec" is missing and nothing gets recorded.
    void SetUp() override {
        tw::InitCoreServices();
        g_runs.clear();
        Cmd_AddCommand("rec", Rec_f);
    }
};

/* ---------------------------------------------------------------- lines */

TEST_F(CmdTest, BufferSplitsLinesAtSemicolonsOutsideQuotesAndAtLineBreaks) {
    // Each text is paired with the arguments "rec" should see, in order. The third has no line
    // break at the end, so the end of the buffer must finish a line as well, and the last shows
    // that empty commands record nothing.
    struct Case {
        const char *text;
        std::vector<std::string> runs;
    } cases[] = {
        {"rec a;rec b\n", {"a", "b"}},
        {"rec \"a;b\"\n", {"a;b"}},
        {"rec \"a;b\";rec c", {"a;b", "c"}},
        {"rec a\rrec b", {"a", "b"}},
        {"rec \"x\nrec y", {"x", "y"}},  // a line break ends the line even inside quotes
        {";;\n\nrec last", {"last"}},
    };
    for (const Case &c : cases) {
        g_runs.clear();
        RunText(c.text);
        EXPECT_EQ(g_runs, c.runs) << c.text;
    }
}

TEST_F(CmdTest, OverlongLineRunsCutAndItsTailNeverRunsAsACommand) {
    // Inside the quotes sits something that would be a command if the tail
    // of the long line were run on its own.
    std::string filler(1100, 'a');
    tw::PrintCapture capture;
    // The opening is 5 characters long, so a line of 1023 keeps 1018 of the 1100 filler letters
    // and loses the rest, the closing quote included. The tokenizer accepts the open quote and
    // gives the letters as one argument.
    RunText("rec \"" + filler + ";rec injected\"\nrec next\n");
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0], std::string(1023 - 4 - 1, 'a'));  // "rec \"" and then the cut
    EXPECT_EQ(g_runs[1], "next");                           // nothing lost from the next line
    EXPECT_NE(capture.text().find("cut to 1023"), std::string::npos);

    // The same with the long line last in the buffer, without a terminator.
    g_runs.clear();
    // "rec " takes 4 characters, which leaves 1019 letters. The remainder runs to the end of the
    // buffer and is thrown away with its "rec tail", so there is one run.
    RunText("rec " + std::string(3000, 'b') + "rec tail");
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0], std::string(1019, 'b'));
}

TEST_F(CmdTest, LineOfExactly1023CharactersRunsWhole) {
    // 4 + 1019 = 1023, the longest line that is not cut; one more character would bring the
    // warning.
    std::string arg(1019, 'c');
    tw::PrintCapture capture;
    RunText("rec " + arg + "\nrec after\n");
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0], arg);
    EXPECT_EQ(g_runs[1], "after");
    EXPECT_EQ(capture.text().find("cut to"), std::string::npos);
}

TEST_F(CmdTest, WaitHoldsTheRestForOneCallOrForMilliseconds) {
    Cbuf_AddText("rec a;wait;rec b\n");
    // A plain wait ends this call whatever time has passed, and the next call goes on with the
    // rest.
    Cbuf_Execute(0);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"a"}));
    Cbuf_Execute(0);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"a", "b"}));

    g_runs.clear();
    Cbuf_AddText("rec c;wait 500;rec d\n");
    // The time of the call that meets the wait counts too: 500 - 200 - 200 leaves 100, and the
    // third call's 100 ms bring it to zero and let "d" run in that same call.
    Cbuf_Execute(200);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"c"}));
    Cbuf_Execute(200);
    EXPECT_EQ(g_runs.size(), 1u);  // 100 ms still to wait
    Cbuf_Execute(100);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"c", "d"}));
}

TEST_F(CmdTest, OverflowingTextIsDroppedWholeAndTheBufferKeepsItsText) {
    tw::PrintCapture capture;
    // Semicolons are empty commands, so they fill the buffer without recording anything. CBUF_SIZE
    // is 16384, which makes this 16372 characters.
    std::string big(CBUF_SIZE - 12, ';');
    Cbuf_AddText("rec kept\n");  // 9 characters
    Cbuf_AddText(big.c_str());   // 9 + 16372 = 16381: fits
    Cbuf_AddText("rec xyz");     // would reach 16388
    EXPECT_NE(capture.text().find("Cbuf_AddText: overflow\n"), std::string::npos);
    Cbuf_AddText("rec");         // 16384 exactly: refused too
    Cbuf_InsertText("rec ab");   // 16381 + 6 + 1 > 16384
    EXPECT_NE(capture.text().find("Cbuf_InsertText overflowed\n"), std::string::npos);
    // Inserting counts one extra character for the line break it adds and may fill the buffer
    // exactly, whereas appending has to stay below the size. That is why 16384 is accepted here
    // and refused above.
    Cbuf_InsertText("ab");       // 16381 + 2 + 1 = 16384: fits
    Cbuf_Execute(0);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"kept"}));
    // Two refused appends and one refused insert. The search word is part of both messages,
    // "overflow" and "overflowed".
    EXPECT_EQ(Count(capture.text(), "overflow"), 3);
}

TEST_F(CmdTest, ExecuteTextRunsNowInsertsOrAppends) {
    // The inserted text lands in front of the appended one although it comes later. It has no line
    // break of its own, yet it runs as a separate command, so the insert must supply one.
    Cbuf_ExecuteText(EXEC_APPEND, "rec appended\n");
    Cbuf_ExecuteText(EXEC_INSERT, "rec inserted");
    Cbuf_ExecuteText(EXEC_NOW, "rec now");
    // Running at once leaves the buffer alone: the two queued commands are still waiting.
    EXPECT_EQ(g_runs, (std::vector<std::string>{"now"}));
    Cbuf_ExecuteText(EXEC_NOW, "");  // empty text runs the buffer
    EXPECT_EQ(g_runs, (std::vector<std::string>{"now", "inserted", "appended"}));
}

TEST_F(CmdTest, BadExecWhenIsFatal) {
    // The call ends the process, so it runs in a child whose exit code and error output are
    // compared.
    EXPECT_EXIT(Cbuf_ExecuteText(7, "rec x"), ::testing::ExitedWithCode(1), "Cbuf_ExecuteText: bad exec_when");
}

/* ------------------------------------------------------------ tokenizer */

TEST_F(CmdTest, TokenizerHandlesQuotesCommentsAndBlanks) {
    // A quote ends the word before it and its closing quote ends the token, so x"y z"w gives
    // three. Empty quotes still make a token, while blanks and comments make none. The literal
    // with \xA0 is split in pieces because a hex escape would otherwise take the following b or c
    // as further digits.
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a//b", {"a"}},
        {"//x y", {}},
        {"a /*c*/ b", {"a", "b"}},
        {"a /*/ b", {"a", "b"}},  // "/*/" is a whole comment
        {"a /* b", {"a"}},
        {"a/*x*/b", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"a // b /* c\"", {"a // b /* c"}},
        {"x\"y z\"w", {"x", "y z", "w"}},
        {"\"unterminated text", {"unterminated text"}},
        {"\"\" e", {"", "e"}},
        {"a\xA0" "b\x01" "c", {"a", "b", "c"}},  // bytes above 0x7F count as blanks
        {"", {}},
        {"   \t ", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;

    // Without quote handling the quote marks are ordinary characters that stay in the tokens, and
    // a blank between them splits. In the second text there is no blank inside, so "hi;there"
    // stays in one piece with its marks.
    EXPECT_EQ(Tokens("\"a b\" c", true), (std::vector<std::string>{"\"a", "b\"", "c"}));
    EXPECT_EQ(Tokens("say \"hi;there\"", true), (std::vector<std::string>{"say", "\"hi;there\""}));
    // Null text still clears the earlier result: no arguments and an empty command line, not the
    // tokens of the call before.
    Cmd_TokenizeString(nullptr);
    EXPECT_EQ(Cmd_Argc(), 0);
    EXPECT_STREQ(Cmd_Cmd(), "");
}

TEST_F(CmdTest, TokenizerLimitsAndArgumentJoins) {
    std::string many;
    // 1100 tokens are more than the list holds; those beyond MAX_STRING_TOKENS are dropped without
    // an error.
    for (int i = 0; i < 1100; i++) many += "t ";
    Cmd_TokenizeString(many.c_str());
    EXPECT_EQ(Cmd_Argc(), MAX_STRING_TOKENS);

    // A single word longer than the buffers shows both limits: the kept line and the token are
    // each cut to 8191 characters, leaving a byte for the terminator.
    std::string huge(9000, 'h');
    Cmd_TokenizeString(huge.c_str());
    EXPECT_EQ(strlen(Cmd_Cmd()), 8191u);
    EXPECT_EQ(strlen(Cmd_Argv(0)), 8191u);

    Cmd_TokenizeString("cmd one \"two words\" three");
    // The valid indexes are 0 to 3 here. Those outside give an empty string and not null, so
    // callers may use the result unchecked.
    EXPECT_STREQ(Cmd_Argv(-1), "");
    EXPECT_STREQ(Cmd_Argv(4), "");
    // The joined forms put one blank between tokens and lose the quotes, so tokenizing them again
    // would split "two words". Cmd_Cmd keeps the text as it was typed. A negative start counts as
    // 0, and one past the end gives an empty string.
    EXPECT_STREQ(Cmd_Args(), "one two words three");
    EXPECT_STREQ(Cmd_ArgsFrom(-3), "cmd one two words three");
    EXPECT_STREQ(Cmd_ArgsFrom(2), "two words three");
    EXPECT_STREQ(Cmd_ArgsFrom(9), "");
    EXPECT_STREQ(Cmd_Cmd(), "cmd one \"two words\" three");
    char small[6];
    // Six bytes hold five characters and the terminator, so the copies are cut: "one two words
    // three" becomes "one t".
    Cmd_ArgsCopy(small, sizeof(small));
    EXPECT_STREQ(small, "one t");
    Cmd_ArgvCopy(2, small, sizeof(small));
    EXPECT_STREQ(small, "two w");

    // The joined arguments are cut to their 2048-byte buffer.
    std::string longArgs = "cmd";
    // Eight words of 500 letters join to 8 * 500 + 7 = 4007 characters, or 4011 with "cmd". That
    // is well above 2047 but below the tokenizer's own limit, so the cut measured here comes from
    // the join.
    for (int i = 0; i < 8; i++) longArgs += " " + std::string(500, 'a' + i);
    Cmd_TokenizeString(longArgs.c_str());
    EXPECT_EQ(strlen(Cmd_Args()), 2047u);
    EXPECT_EQ(strlen(Cmd_ArgsFrom(0)), 2047u);
}

TEST_F(CmdTest, TokenizingOurOwnBuffersIsSafe) {
    Cmd_TokenizeString("first \"second third\" fourth");
    // The source is the very buffer the tokenizer is about to overwrite, so the call has to cope
    // with overlap. The same three tokens must come out again.
    Cmd_TokenizeString(Cmd_Cmd());
    EXPECT_EQ(Cmd_Argc(), 3);
    EXPECT_STREQ(Cmd_Argv(1), "second third");
    // The source is now a token of the old list. It becomes the new command line and splits in
    // two, since its quotes went with the first pass.
    Cmd_TokenizeString(Cmd_Argv(1));
    EXPECT_EQ(Tokens(Cmd_Cmd()), (std::vector<std::string>{"second", "third"}));
    // "second " is 7 characters, so the source starts inside the line buffer at "third" and
    // overlaps the place it is moved to.
    Cmd_TokenizeString(Cmd_Cmd() + 7);
    EXPECT_EQ(Tokens(Cmd_Cmd()), (std::vector<std::string>{"third"}));
}

/* ------------------------------------------------------------- registry */

TEST_F(CmdTest, NamesRunInAnyCaseButRegisteringAnotherCaseAddsACommand) {
    Cmd_AddCommand("Probe", First_f);
    Cmd_AddCommand("probe", Second_f);  // a second command
    tw::PrintCapture capture;
    Cmd_AddCommand("probe", First_f);   // the same name: refused
    Cmd_AddCommand("probe", nullptr);   // silently refused
    EXPECT_EQ(capture.text(), "Cmd_AddCommand: probe already defined\n");

    // The dispatcher takes the first in the list: the newest, then the one
    // used last.
    Cmd_ExecuteString("PROBE");
    // Both names match in any case, so the order of the list decides, and "probe" was registered
    // last.
    EXPECT_EQ(g_runs.back(), "second");
    // Removal compares the exact name, unlike running: "probe" goes, and "Probe" stays and answers
    // the next call.
    Cmd_RemoveCommand("probe");
    Cmd_ExecuteString("pRoBe");
    EXPECT_EQ(g_runs.back(), "first");
    Cmd_RemoveCommand("PROBE");  // no command of exactly that name
    EXPECT_TRUE(Cmd_Exists("probe"));
    Cmd_RemoveCommand("Probe");
    EXPECT_FALSE(Cmd_Exists("probe"));
}

TEST_F(CmdTest, ListIsMostRecentlyUsedFirst) {
    Cmd_AddCommand("mru_a", First_f);
    Cmd_AddCommand("mru_b", First_f);
    Cmd_AddCommand("mru_c", First_f);
    // Registering puts each command at the head, which gives c, b, a. Running MRU_A moves mru_a to
    // the front and leaves the others in order: a, c, b.
    Cmd_ExecuteString("MRU_A");
    tw::PrintCapture capture;
    Cmd_ExecuteString("cmdlist mru_*");
    EXPECT_EQ(capture.text(), "mru_a\nmru_c\nmru_b\n3 commands\n");
    // cmdlist itself went to the head when it ran.
    EXPECT_STREQ(Cmd_CompleteCommandByNumber("cmd", 0), "cmdlist");
}

TEST_F(CmdTest, ManyCommandsStayFoundAcrossGrowthAndRemoval) {
    char name[32];
    for (int i = 0; i < 3000; i++) {
        snprintf(name, sizeof(name), "grow_%d", i);
        Cmd_AddCommand(name, Rec_f);
    }
    // Removes the even numbers, so the loop after it checks the surviving neighbours as well as
    // the removed names. Those lookups are in upper case, so finding has to ignore case at this
    // size too.
    for (int i = 0; i < 3000; i += 2) {
        snprintf(name, sizeof(name), "grow_%d", i);
        Cmd_RemoveCommand(name);
    }
    for (int i = 0; i < 3000; i++) {
        snprintf(name, sizeof(name), "GROW_%d", i);
        ASSERT_EQ(Cmd_Exists(name), (i % 2) == 1) << name;
    }
    Cmd_ExecuteString("Grow_2999 x");
    EXPECT_EQ(g_runs, (std::vector<std::string>{"x"}));
    // Completion walks the list from its head, and the command just run is there.
    EXPECT_STREQ(Cmd_CompleteCommandByNumber("grow_", 0), "grow_2999");
}

TEST_F(CmdTest, HandlerMayRemoveItself) {
    Cmd_AddCommand("selfremove", SelfRemove_f);
    // The first run takes the command out of the list while the dispatcher is still working with
    // it. The second finds no handler and records nothing.
    RunText("selfremove;selfremove\n");
    EXPECT_EQ(g_runs, (std::vector<std::string>{"removed"}));
    EXPECT_FALSE(Cmd_Exists("selfremove"));
}

TEST_F(CmdTest, NullHandlerFallsThroughToAliasesAndCvars) {
    // A name registered without a handler is known to the list, but running it goes on to the
    // aliases and then to the variables.
    Cmd_AddCommand("modcmd", nullptr);
    Cmd_AddCommand("modvar", nullptr);
    RunText("alias modcmd \"rec from alias\"\n");
    Cmd_ExecuteString("modcmd");
    // Running an alias places its text in the buffer, so nothing is recorded until the buffer is
    // executed.
    Cbuf_Execute(0);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"from alias"}));

    Cvar_Get("modvar", "3", 0);
    tw::PrintCapture capture;
    Cmd_ExecuteString("modvar");
    EXPECT_EQ(capture.text(), "\"modvar\" is:\"3\", the default\n");
}

TEST_F(CmdTest, CompletionByNumberIsCaseSensitiveCommandsThenAliases) {
    Cmd_AddCommand("zq_one", First_f);
    Cmd_AddCommand("zq_two", First_f);
    Cmd_AddCommand("ZQ_upper", First_f);
    RunText("alias zq_alias rec\n");
    // One number counts through the commands, newest first, and then goes on into the aliases: 0
    // and 1 are commands and 2 is the alias. ZQ_upper is passed over because the prefix is
    // compared with case, and past the end comes null.
    EXPECT_STREQ(Cmd_CompleteCommandByNumber("zq_", 0), "zq_two");
    EXPECT_STREQ(Cmd_CompleteCommandByNumber("zq_", 1), "zq_one");
    EXPECT_STREQ(Cmd_CompleteCommandByNumber("zq_", 2), "zq_alias");
    EXPECT_EQ(Cmd_CompleteCommandByNumber("zq_", 3), nullptr);
    // An empty prefix matches nothing, so a caller cannot list the whole registry this way.
    EXPECT_EQ(Cmd_CompleteCommandByNumber("", 0), nullptr);
    EXPECT_STREQ(Cmd_CompleteCommand("zq_o"), "zq_one");
    // Completion without a number ignores case, unlike the numbered form above.
    EXPECT_STREQ(Cmd_CompleteCommand("zq_upper"), "ZQ_upper");
    EXPECT_STREQ(Cmd_CompleteCommand("zq_al"), "zq_alias");
    EXPECT_EQ(Cmd_CompleteCommand(""), nullptr);
}

/* -------------------------------------------------------------- aliases */

TEST_F(CmdTest, AliasesDefineListRedefineAndMarkTheConfiguration) {
    // Aliases live as long as the program: those earlier tests made are
    // listed after this test's newer ones.
    const std::string header = "Current alias commands:\n";
    std::string older;
    {
        tw::PrintCapture capture;
        RunText("alias\n");
        older = capture.text();
    }
    // The header is checked before it is cut off, since the later comparison puts a header of its
    // own in front of this older list.
    ASSERT_EQ(older.compare(0, header.size(), header), 0) << older;
    older.erase(0, header.size());
    // Cleared first so that the flag found afterwards can come from the alias alone. Setting
    // CVAR_ARCHIVE marks the configuration as changed, as an archived variable would.
    cvar_modifiedFlags = 0;
    RunText("alias greet rec hello world\n");
    EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
    RunText("greet\n");
    EXPECT_EQ(g_runs, (std::vector<std::string>{"hello world"}));

    // The first definition replaces the text of "greet" in place, the second adds a separate alias
    // because the case differs, and the third makes an alias with empty text. The list is
    // therefore empty, Greet, greet.
    RunText("alias greet rec bye;alias Greet rec other;alias empty\n");
    g_runs.clear();
    RunText("greet;GREET;empty\n");  // the newest alias of a name in any case wins
    EXPECT_EQ(g_runs, (std::vector<std::string>{"other", "other"}));

    tw::PrintCapture capture;
    RunText("alias\n");
    EXPECT_EQ(capture.text(), header + "empty : \n\nGreet : rec other\n\ngreet : rec bye\n\n" + older);
}

TEST_F(CmdTest, AliasNamesOf32CharactersAreRefused) {
    tw::PrintCapture capture;
    // A name has 32 bytes including the terminator, so 31 characters are the most that fit.
    std::string name31(31, 'n'), name32(32, 'n');
    RunText("alias " + name32 + " rec long\n");
    EXPECT_EQ(capture.text(), "Alias name is too long\n");
    // The direct call applies the same limit as the console command, hence the second message.
    Cmd_SetAlias(name32.c_str(), "rec long");
    EXPECT_EQ(Count(capture.text(), "Alias name is too long\n"), 2);
    RunText("alias " + name31 + " rec ok\n" + name31 + "\n");
    EXPECT_EQ(g_runs, (std::vector<std::string>{"ok"}));
    RunText(name32 + "\n");  // not an alias: goes on to the server
    EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(CmdTest, SelfExpandingAliasStopsAfter15Expansions) {
    tw::PrintCapture capture;
    // Each expansion records one run and then asks for the next, so 15 allowed expansions give 15
    // entries and the sixteenth is refused with the message.
    RunText("alias loop \"rec x;loop\"\nloop\n");
    EXPECT_EQ(g_runs.size(), 15u);
    EXPECT_EQ(Count(capture.text(), "ALIAS_LOOP_COUNT\n"), 1);
    // The count starts again with the next buffer execution.
    g_runs.clear();
    RunText("loop\n");
    EXPECT_EQ(g_runs.size(), 15u);
}

/* ------------------------------------------------------------- commands */

TEST_F(CmdTest, EchoVstrAndUsages) {
    tw::PrintCapture capture;
    RunText("echo a \"b c\"\n");
    // Echo writes a blank after each argument, the last one too, so the line ends in a blank
    // before its break.
    EXPECT_EQ(capture.text(), "a b c \n");

    Cvar_Set("script", "rec v1;rec v2");
    // The variable's text goes in front of what is still waiting, so both of its commands run
    // before "after".
    RunText("vstr script;rec after\n");
    EXPECT_EQ(g_runs, (std::vector<std::string>{"v1", "v2", "after"}));

    RunText("vstr\nexec\nexec a b\n");
    std::string out = capture.text();
    EXPECT_NE(out.find("vstr <variablename> : execute a variable command\n"), std::string::npos);
    // "exec" wants exactly one argument: none and two both print the usage.
    EXPECT_EQ(Count(out, "exec <filename> : execute a script file\n"), 2);
}

// Variables that run themselves, directly or through each other, stop at
// the nesting bound with a warning naming the variable, instead of keeping
// the buffer busy for ever.
TEST_F(CmdTest, SelfRunningVariablesStopAtTheNestingBound) {
    // The first variable run is level 1 and the 65th is refused. "rec a;vstr x" records once at
    // each of 64 levels. In "vstr x;rec tail" the 64 tails wait below and run after the refusal.
    // With p and q in turn, p has the odd levels 1 to 63, which is 32 runs, and level 65 would be
    // p again, so p is named.
    struct Case {
        std::vector<std::pair<const char *, const char *>> vars;
        const char *start;
        size_t runs;           // of "rec" before the bound stops it
        const char *refused;   // variable named in the warning
    } cases[] = {
        {{{"x", "vstr x"}}, "vstr x", 0, "vstr x nested more than 64 deep"},
        {{{"x", "rec a;vstr x"}}, "vstr x", 64, "vstr x nested more than 64 deep"},
        {{{"x", "vstr x;rec tail"}}, "vstr x", 64, "vstr x nested more than 64 deep"},
        {{{"p", "rec p;vstr q"}, {"q", "vstr p"}}, "vstr p", 32, "vstr p nested more than 64 deep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        g_runs.clear();
        for (auto &[name, value] : c.vars) Cvar_Set(name, value);
        tw::PrintCapture capture;
        RunText(std::string(c.start) + "\n");
        EXPECT_EQ(g_runs.size(), c.runs);
        EXPECT_EQ(Count(capture.text(), c.refused), 1) << capture.text();
        // The buffer is empty again and works as before.
        g_runs.clear();
        RunText("rec after\n");
        EXPECT_EQ(g_runs, (std::vector<std::string>{"after"}));
    }
}

// A variable or a script that runs itself twice would double its work with
// every level of nesting; the buffer runs at most 1024 of them at once and
// warns once for each refused one, naming it.
TEST_F(CmdTest, SelfDoublingVariablesStopAtTheRunBound) {
    Cvar_Set("twice", "rec t;vstr twice;vstr twice");
    tw::PrintCapture capture;
    RunText("vstr twice\n");
    // Each allowed run records one "t", so the entries count the runs. The nesting bound alone
    // would not help: two calls per level over 64 levels come to 2^64 - 1 runs.
    EXPECT_EQ(g_runs.size(), 1024u);
    std::string out = capture.text();
    EXPECT_NE(out.find("vstr twice: more than 1024 scripts and variables run at once, not run"), std::string::npos)
        << out.substr(0, 400);
    // The count starts again with the next execution.
    g_runs.clear();
    Cvar_Set("once", "rec o");
    RunText("vstr once\n");
    EXPECT_EQ(g_runs, (std::vector<std::string>{"o"}));
}

// The bound is on nesting, not on how often: variables run one after the
// other, or again in later frames through "wait", run every time.
TEST_F(CmdTest, VariablesRunInSequenceOrAcrossFramesAreNotBounded) {
    Cvar_Set("once", "rec once");
    std::string text;
    // 200 is above the nesting bound of 64 and below the run bound of 1024, so a count that failed
    // to go down when a variable finishes would show here.
    for (int i = 0; i < 200; i++) text += "vstr once;";
    tw::PrintCapture capture;
    RunText(text + "\n");
    EXPECT_EQ(g_runs.size(), 200u);

    g_runs.clear();
    Cvar_Set("again", "rec tick;wait;vstr again");
    RunText("vstr again\n");
    // The first call ticks once, and each of the 150 frames ends one wait and ticks again: 151.
    for (int frame = 0; frame < 150; frame++) Cbuf_Execute(0);
    EXPECT_EQ(g_runs.size(), 151u);
    EXPECT_EQ(capture.text().find("nested"), std::string::npos) << capture.text();
    // The buffer still holds a "vstr again" behind the last wait; with empty text it comes to
    // nothing when it runs.
    Cvar_Set("again", "");
}

// The real file system on a scratch base folder.
class CmdFilesTest : public CmdTest {
protected:
    // A member outlives TearDown, so the file system is stopped before the folder it works on is
    // removed.
    tw::TempDir base;
    void SetUp() override {
        CmdTest::SetUp();
        tw::StartFileSystemIn(base);
    }
    void TearDown() override {
        tw::StopFileSystem();
    }
};

TEST_F(CmdFilesTest, ExecRunsTheScriptBeforeWhatFollowedIt) {
    // The script ends without a line break, yet "rec s3" and "rec after" stay two commands, so the
    // inserted text must be closed off. The name is given without an extension and .cfg is added.
    base.write(std::string(BASEGAME) + "/script.cfg", "rec s1;rec s2\nrec s3");
    tw::PrintCapture capture;
    RunText("exec script;rec after\n");
    EXPECT_EQ(g_runs, (std::vector<std::string>{"s1", "s2", "s3", "after"}));
    EXPECT_EQ(capture.text(), "execing script.cfg\n");
}

// A script that runs itself (with or without a final line break, alone or
// through another script or a variable) stops with a warning naming it.
TEST_F(CmdFilesTest, SelfRunningScriptsStopAtTheNestingBound) {
    // In the a and b case the scripts take turns, so level 65 is a.cfg again, as at the start. The
    // mixed case looks for the common part of the warning, which holds whether the script or the
    // variable is refused.
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        const char *start;
        const char *refused;
    } cases[] = {
        {{{"self.cfg", "exec self"}}, "exec self", "exec self.cfg nested more than 64 deep"},
        {{{"selfnl.cfg", "rec s\nexec selfnl.cfg\n"}}, "exec selfnl", "exec selfnl.cfg nested more than 64 deep"},
        {{{"a.cfg", "exec b"}, {"b.cfg", "exec a"}}, "exec a", "exec a.cfg nested more than 64 deep"},
        {{{"v.cfg", "vstr viaexec"}}, "exec v", "nested more than 64 deep"},
    };
    Cvar_Set("viaexec", "exec v");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        for (auto &[name, text] : c.files) base.write(std::string(BASEGAME) + "/" + name, text);
        tw::PrintCapture capture;
        RunText(std::string(c.start) + "\n");
        EXPECT_EQ(Count(capture.text(), c.refused), 1) << capture.text();
        g_runs.clear();
        RunText("rec after\n");
        EXPECT_EQ(g_runs, (std::vector<std::string>{"after"}));
    }
}

TEST_F(CmdFilesTest, SelfDoublingScriptsStopAtTheRunBound) {
    base.write(std::string(BASEGAME) + "/twice.cfg", "rec t\nexec twice\nexec twice");
    tw::PrintCapture capture;
    RunText("exec twice\n");
    // One "rec t" per run of the script, so the entries count the runs up to the bound shared with
    // variables.
    EXPECT_EQ(g_runs.size(), 1024u);
    EXPECT_NE(capture.text().find("exec twice.cfg: more than 1024 scripts and variables run at once"),
              std::string::npos);
}

TEST_F(CmdFilesTest, ExecOfAMissingFileSaysSoWithTheDefaultExtension) {
    tw::PrintCapture capture;
    RunText("exec no_such_script\nexec other.txt\n");
    // The default extension is added where the name has none; other.txt is looked up as given. A
    // missing script does not stop the commands after it.
    EXPECT_EQ(capture.text(), "couldn't exec no_such_script.cfg\ncouldn't exec other.txt\n");
}

TEST_F(CmdFilesTest, WrittenAliasesReadBackWithoutRunningAnything) {
    RunText("alias al_semi \"rec x;rec y\"\nalias al_plain rec one two\n");
    // Set directly, because a line break or a quote inside the text could not be typed through the
    // buffer. Written as they are, they would end the definition early, and "rec canary" could run
    // while the file is read.
    Cmd_SetAlias("al_inj", "rec a\nrec canary");
    Cmd_SetAlias("al_quote", "rec \"q\";rec canary");

    fileHandle_t f = FS_FOpenFileWrite("aliases.cfg");
    ASSERT_NE(f, 0);
    tw::PrintCapture capture;
    Cmd_WriteAliases(f);
    FS_FCloseFile(f);
    // One warning each for al_inj and al_quote; the two ordinary aliases are written without one.
    EXPECT_EQ(Count(capture.text(), "written without them"), 2);

    // Overwrites the four texts, so the results below can come only from the file.
    RunText("alias al_semi rec changed;alias al_plain rec changed;alias al_inj rec changed;"
        "alias al_quote rec changed\n");
    RunText("exec aliases.cfg\n");
    EXPECT_TRUE(g_runs.empty());  // defining aliases runs nothing
    RunText("al_semi;al_plain;al_inj;al_quote\n");
    // Without its line break "rec a\nrec canary" became "rec arec canary", one command with two
    // arguments. Without its quotes the other still has its semicolon and runs as two commands.
    EXPECT_EQ(g_runs, (std::vector<std::string>{"x", "y", "one two", "arec canary", "q", "canary"}));
}

/* ------------------------------------------------------ line completion */

class CompletionTest : public CmdTest {
protected:
    // Three names share the beginning "qzfirst" in different case and from two registries, and
    // "qzlone" is the one match for "qzl".
    void SetUp() override {
        CmdTest::SetUp();
        Cmd_AddCommand("qzfirst", First_f);
        Cmd_AddCommand("qzfirstly", First_f);
        Cvar_Get("QZFIRSTVAR", "0", 0);
        Cmd_AddCommand("qzlone", First_f);
    }
    std::string Complete(const char *line, int *cursor = nullptr) {
        field_t f;
        Field_Clear(&f);
        CopyLine(f.buffer, line);
        // Starts at 0, so a cursor other than that comes from the completion.
        f.cursor = 0;
        Field_CompleteCommand(&f);
        if (cursor) *cursor = f.cursor;
        return f.buffer;
    }
    static void CopyLine(char *dest, const char *src) {
        strncpy(dest, src, MAX_EDIT_LINE - 1);
        // strncpy leaves out the terminator when the source fills the room, so the last byte is
        // set by hand.
        dest[MAX_EDIT_LINE - 1] = 0;
    }
};

TEST_F(CompletionTest, OneCandidateCompletesWithABlankOrKeepsTheRest) {
    int cursor;
    // The backslash, six letters and the blank make 8 characters, and the cursor stands behind
    // them. A missing or forward slash becomes a backslash, and the typed case gives way to the
    // registered one.
    EXPECT_EQ(Complete("qzl", &cursor), "\\qzlone ");
    EXPECT_EQ(cursor, 8);
    EXPECT_EQ(Complete("/QZL", &cursor), "\\qzlone ");
    // Text after the word is kept with its own two blanks and quotes, so no further blank is
    // added.
    EXPECT_EQ(Complete("\\qzl  arg \"two words\"", &cursor), "\\qzlone  arg \"two words\"");
    EXPECT_EQ(cursor, (int)strlen("\\qzlone  arg \"two words\""));
}

TEST_F(CompletionTest, SeveralCandidatesCompleteToTheCommonBeginningAndArePrinted) {
    tw::PrintCapture capture;
    int cursor;
    // The common beginning ignores case, so QZFIRSTVAR does not shorten it. The cursor stops at 8,
    // behind the completed word and before " tail", ready for more letters.
    EXPECT_EQ(Complete("qzf tail", &cursor), "\\qzfirst tail");
    EXPECT_EQ(cursor, 8);
    // The completed line is printed first, then the commands with the newest in front, and the
    // variables last.
    EXPECT_EQ(capture.text(), "]\\qzfirst tail\n    qzfirstly\n    qzfirst\n    QZFIRSTVAR\n");

    // The common part is cut to the shortest candidate, however they come.
    Cmd_AddCommand("qzab", First_f);
    Cmd_AddCommand("qzabcdef", First_f);
    // "qzabcdef" is newer and comes first, so the common part has to shrink when "qzab" follows.
    // With two candidates no blank is added, although the result is itself a command.
    EXPECT_EQ(Complete("qza"), "\\qzab");
}

TEST_F(CompletionTest, NoCandidateOrNoWordLeavesTheLine) {
    // A line without a match stays as typed: it does not even get the leading backslash.
    EXPECT_EQ(Complete("nothing_matches_this"), "nothing_matches_this");
    EXPECT_EQ(Complete("   "), "   ");
    EXPECT_EQ(Complete("/"), "/");
    field_t f;
    // Fills the field with a nonzero pattern first, so a byte that Field_Clear left alone would be
    // noticed.
    memset(&f, 0x55, sizeof(f));
    Field_Clear(&f);
    EXPECT_EQ(f.cursor, 0);
    EXPECT_EQ(f.scroll, 0);
    for (char c : f.buffer) ASSERT_EQ(c, 0);
}

}  // namespace
