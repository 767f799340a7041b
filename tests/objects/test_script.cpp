// The definition-file tokenizer: tokens, quoted strings, escapes, comments
// and lines; macros with their arithmetic and the self-reference limit; the
// positional queries; every drop error's message; and menu files with
// includes read through the file system from a directory and a pk3.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/files_fixture.h"
#include "core/zone.h"
#include "objects/class.h"
#include "objects/script.h"
#include "support/test_support.h"

namespace {

// Every token to the end of the text, crossing lines.
std::vector<std::string> Tokens(Script &s) {
    // TokenAvailable is asked before each read because reading at the end of the text is a drop
    // error; it crosses blanks, comments and newlines to find out.
    std::vector<std::string> out;
    while (s.TokenAvailable(qtrue)) out.push_back(s.GetToken(qtrue));
    return out;
}

std::vector<std::string> Tokens(const std::string &text) {
    Script s;
    s.LoadFile("t.txt", (int)text.size(), text.data());
    return Tokens(s);
}

// The message of the drop error the call raises.
using tw::DropError;

// The error of reading every token of a text.
std::string ReadError(const std::string &text) {
    Script s;
    s.LoadFile("t.txt", (int)text.size(), text.data());
    return DropError([&] { Tokens(s); });
}

using Strings = std::vector<std::string>;

// Each test must leave as many general zone blocks as it found. Script objects are locals of the
// tests and are destroyed before TearDown runs, so a block still counted there was not given back,
// and this holds for tests that raise drop errors too.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        // The first error creates the error cvars: count from after one.
        DropError([] { Com_Error(ERR_DROP, "baseline"); });
        generalBlocks = Z_TagBlocks(TAG_GENERAL);
    }
    void TearDown() override { EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), generalBlocks) << "tokenizer memory left behind"; }
    size_t generalBlocks = 0;
};

}  // namespace

/* ----------------------------------------------------- tokens and lines */

TEST_F(ScriptTest, TokensCommentsAndLines) {
    Script s;
    const char text[] = "a b ; comment\nc";
    s.LoadFile("t.txt", (int)strlen(text), text);
    EXPECT_EQ(Tokens(s), (Strings{"a", "b", "c"}));
    EXPECT_EQ(s.GetLineNumber(), 2);
    EXPECT_TRUE(s.EndOfFile());

    // The text is a std::string because one case holds a zero byte. The hex escapes are split from
    // the letters after them, since \xC8cd would be read as one long escape: c and d are hex
    // digits.
    struct Case {
        std::string text;
        Strings tokens;
    } cases[] = {
        {"x#y z // all of this\n//\n;\n# too\nw", {"x", "w"}},
        {"a//b a/b c;d", {"a"}},  // a comment may start inside a word
        {"path/to/file.tik", {"path/to/file.tik"}},
        {"ab\xC8" "cd \xFF" "e", {"ab", "cd", "e"}},  // bytes above 127 are blanks
        {std::string("ab\0cd", 5), {"ab", "cd"}},       // so is a zero byte inside the text
        {"\"two words\" \"\" \"a;b // c\"", {"two words", "", "a;b // c"}},
        {"{\r\n  key \"value\"\r\n}\r\n", {"{", "key", "value", "}"}},
    };
    for (const Case &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(ScriptTest, BackslashEscapes) {
    // Raw strings keep the backslashes, so the script sees both characters of an escape. A
    // backslash before a letter without a meaning is just dropped, as in \q, while before a blank
    // it keeps the word together; \r gives a newline like \n.
    struct Case {
        std::string text, token;
    } cases[] = {
        {R"(say\"hi)", "say\"hi"},
        {R"(a\\b)", "a\\b"},
        {R"(it\'s)", "it's"},
        {R"(one\ntwo)", "one\ntwo"},
        {R"(cr\r)", "cr\n"},
        {R"(\q)", "q"},
        {R"(keep\ space)", "keep space"},
        {R"("quoted \"inner\" \\ \n")", "quoted \"inner\" \\ \n"},
        {"last\\", "last\\"},  // the buffer's last character stays itself
    };
    for (const Case &c : cases) EXPECT_EQ(Tokens(c.text), Strings{c.token}) << c.text;
}

TEST_F(ScriptTest, TokenAndStringLengthLimits) {
    const std::string t511(511, 'x'), t512(512, 'x');
    EXPECT_EQ(Tokens(t511), Strings{t511});
    EXPECT_EQ(ReadError("ok\n" + t512), "Token too large on line 2 in file t.txt\n");
    EXPECT_EQ(Tokens("\"" + t511 + "\""), Strings{t511});
    EXPECT_EQ(ReadError("\"" + t512 + "\""), "String too large on line 1 in file t.txt\n");

    Script s;
    // A whole line may hold one character less than a token: 510 pass and 511 are refused, with
    // the token's message.
    const std::string lines = std::string(510, 'l') + "\n" + std::string(511, 'm') + "\n";
    s.LoadFile("t.txt", (int)lines.size(), lines.data());
    EXPECT_EQ(strlen(s.GetLine(qtrue)), 510u);
    EXPECT_EQ(DropError([&] { s.GetLine(qtrue); }), "Token too large on line 2 in file t.txt\n");
}

TEST_F(ScriptTest, DropErrorsNameTheLineAndTheFile) {
    EXPECT_EQ(ReadError("a\n\"open to the end"),
              "End of token file reached prematurely while reading string on\nline 2 in file t.txt\n");
    EXPECT_EQ(ReadError("\"broken\nstring\""), "Line 1 is incomplete while reading string in file t.txt\n");
    // The definition yields no token, yet TokenAvailable reports text ahead, so the read goes on
    // to the end and fails. That is why the other texts put a token after their last definition.
    EXPECT_EQ(ReadError("x\n$define w 10\n"), "End of token file reached prematurely reading t.txt\n");
    EXPECT_EQ(ReadError("$nope$"), "No Macro Text found for $nope$ in file t.txt\n");

    Script s;
    const char text[] = "a\nb";
    s.LoadFile("menu.urc", 3, text);
    EXPECT_STREQ(s.GetToken(qfalse), "a");
    // After "a" only the newline is left on the line, and qfalse forbids crossing it.
    EXPECT_EQ(DropError([&] { s.GetLine(qfalse); }), "Line 1 is incomplete in file menu.urc\n");
    s.Close();
    EXPECT_EQ(DropError([&] { s.GetToken(qtrue); }), "End of token file reached prematurely reading menu.urc\n");
}

/* --------------------------------------------------------------- macros */

TEST_F(ScriptTest, MacroDefinitionsAndValues) {
    // A plain value or a single reference is passed on as text, so 10 stays 10; an expression is
    // computed when the macro is used and printed with six decimals. Operators apply from left to
    // right: 2*3+1 gives 7, and 2+3*4 is (2+3)*4 = 20. In 2*-3 the operand between * and - is
    // empty, so it is 2*0-3 = -3. The area case ends in *1 because a value may not end with a
    // macro: 7*2*1 = 14.
    struct Case {
        std::string text;
        Strings tokens;
    } cases[] = {
        {"$define w 10\nsize $w$", {"size", "10"}},
        {"$define w 10\n$define w 20\n$w$", {"10"}},                          // the first definition wins
        {"$define a 2\n$define b $a$*3+1\n$b$", {"7.000000"}},
        {"$define c 5\n$define d $c$\n$d$", {"5"}},                           // copied by value
        {"$define a 2\n$define v $a$+3*4\n$v$", {"20.000000"}},               // strictly left to right
        {"$define a 2\n$define n $a$*-3\n$n$", {"-3.000000"}},                // an empty operand is 0
        {"$define a 2\n$define z $a$/0\n$z$", {"inf"}},
        {"$Define W 3\n$define w 4\n$W$ $w$", {"3", "4"}},                    // names are case-sensitive
        {"$DEFINE x 1", {"$DEFINE", "x", "1"}},                               // not a definition
        {"$define w 1\n\"$w$\" $w", {"$w$", "$w"}},                           // quoted or unclosed: as written
        {"$define w 1\n$include \"ui/a.inc\"", {"$include", "ui/a.inc"}},
        {"$define e \"\"\n[$e$] $e$", {"[$e$]", ""}},
        {"$define w 7\n$define h 2\n$define area $w$*$h$*1\n$area$ $w$", {"14.000000", "7"}},
    };
    for (const Case &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;

    // d is never used here, so a value that is a single reference is looked up while the
    // definition is read, not on use.
    EXPECT_EQ(ReadError("$define d $undefined$\nx"), "No Macro Text found for $undefined$ in file t.txt\n");
    // A value ending in '$' is looked up as one name, so an expression may not end with a macro.
    EXPECT_EQ(ReadError("$define w 7\n$define area 2*$w$\nx"), "No Macro Text found for 2*$w$ in file t.txt\n");

    // A definition is dropped with the text it belonged to.
    Script s;
    const std::string first = "$define w 10\n$w$", second = "$w$";
    s.LoadFile("first.txt", (int)first.size(), first.data());
    EXPECT_STREQ(s.GetToken(qtrue), "10");
    s.LoadFile("second.txt", (int)second.size(), second.data());
    EXPECT_EQ(DropError([&] { s.GetToken(qtrue); }), "No Macro Text found for $w$ in file second.txt\n");
}

TEST_F(ScriptTest, SelfReferringMacrosStopAtTheDepthLimit) {
    const std::string self = "Macro $a$ refers to itself or nests deeper than 64 levels on line 2 in file t.txt\n";
    EXPECT_EQ(ReadError("$define a $a$+1\n$a$"), self);
    EXPECT_EQ(ReadError("$define a $a$+1\n$define c $a$\nx"), self);  // met while defining c
    std::string mutual = ReadError("$define a $b$*2\n$define b $a$+1\n\n$a$");
    EXPECT_NE(mutual.find("refers to itself or nests deeper than 64 levels on line 4 in file t.txt"),
              std::string::npos)
        << mutual;

    // A legitimate chain of 40 references stays below the limit.
    std::string chain = "$define m0 1\n";
    // Each macro adds 1 to the one before: m0 is 1, m1 is 2 and m39 is 40. Expanding $m39$ follows
    // 40 references down to m0, well under 64.
    for (int i = 1; i < 40; i++) chain += "$define m" + std::to_string(i) + " $m" + std::to_string(i - 1) + "$+1\n";
    chain += "$m39$";
    EXPECT_EQ(Tokens(chain), Strings{"40.000000"});

    // The tokenizer is usable after the error.
    Script s;
    const std::string text = "$define a $a$+1\n$a$";
    s.LoadFile("t.txt", (int)text.size(), text.data());
    DropError([&] { s.GetToken(qtrue); });
    s.LoadFile("t.txt", 5, "fresh");
    EXPECT_STREQ(s.GetToken(qtrue), "fresh");
}

TEST_F(ScriptTest, LongOperandsAreRefused) {
    // 253 zeros and a 1 make an operand of 254 characters, the longest accepted; its value is 1,
    // so the sum is 2. One more zero gives 255 and is refused. The whole expression stays below
    // the 511 characters of a token, so that limit cannot be the one that is hit.
    const std::string ok = "$define b 1\n$define a $b$+" + std::string(253, '0') + "1\n$a$";
    EXPECT_EQ(Tokens(ok), Strings{"2.000000"});
    const std::string tooLong = "$define b 1\n$define a $b$+" + std::string(254, '0') + "1\n$a$";
    EXPECT_EQ(ReadError(tooLong), "Macro operand longer than 254 characters on line 3 in file t.txt\n");
}

/* ---------------------------------------------- typed reads and queries */

TEST_F(ScriptTest, NumbersVectorsAndBooleans) {
    Script s;
    const std::string text = "42 -7.25 1e3\n 1 2.5 -3\nTRUE 1 yes 2 false\n";
    s.LoadFile("t.txt", (int)text.size(), text.data());
    EXPECT_EQ(s.GetInteger(qfalse), 42);
    EXPECT_FLOAT_EQ(s.GetFloat(qfalse), -7.25f);
    EXPECT_DOUBLE_EQ(s.GetDouble(qfalse), 1000.0);
    vec3_t v;
    s.GetVector(qtrue, v);
    EXPECT_FLOAT_EQ(v[0], 1);
    EXPECT_FLOAT_EQ(v[1], 2.5f);
    EXPECT_FLOAT_EQ(v[2], -3);
    // TRUE, though in capitals, and 1 give true, while yes and 2 are false like false itself: a
    // number other than zero is not enough.
    const bool expected[] = {true, true, false, false, false};
    for (bool e : expected) EXPECT_EQ(s.GetBoolean(qtrue) != 0, e);
    EXPECT_EQ(s.GetLineNumber(), 3);
}

TEST_F(ScriptTest, LookAheadUnGetAndLines) {
    Script s;
    const std::string text = "name the rest of it\n  second line ; kept\n\n  third";
    s.LoadFile("t.txt", (int)text.size(), text.data());
    EXPECT_STREQ(s.GetToken(qfalse), "name");
    EXPECT_TRUE(s.TokenAhead(qfalse));
    // Gives back the last token read, so the next read returns it again; the look-ahead before it
    // did not move the position.
    s.UnGetToken();
    EXPECT_STREQ(s.GetToken(qfalse), "name");
    EXPECT_STREQ(s.GetRestOfLine(), "the rest of it");
    EXPECT_FALSE(s.TokenAvailable(qfalse));  // stops at the newline
    EXPECT_FALSE(s.TokenAhead(qfalse));
    EXPECT_TRUE(s.TokenAhead(qtrue));
    EXPECT_EQ(s.GetLineNumber(), 1);
    EXPECT_STREQ(s.GetLine(qtrue), "second line ; kept");  // a line keeps its comment
    EXPECT_EQ(s.GetLineNumber(), 2);
    EXPECT_TRUE(s.TokenAvailable(qtrue));
    EXPECT_EQ(s.GetLineNumber(), 4);
    EXPECT_STREQ(s.GetToken(qfalse), "third");
    EXPECT_FALSE(s.TokenAvailable(qtrue));
    EXPECT_FALSE(s.TokenAhead(qtrue));
}

TEST_F(ScriptTest, CountSkipMarkAndRestore) {
    Script s;
    const std::string text = "a\n\n b c\n; only a comment\nd\nend. after";
    s.LoadFile("t.txt", (int)text.size(), text.data());
    EXPECT_STREQ(s.GetToken(qtrue), "a");
    EXPECT_EQ(s.CountLines(), 4);
    EXPECT_STREQ(s.Token(), "a");  // state restored
    EXPECT_EQ(s.GetLineNumber(), 1);

    scriptmarker_t mark;
    s.MarkPosition(&mark);
    // The offset is that of the byte after "a", so reading resumes behind the marked token.
    // Restoring also brings back the line number and the last token, as the checks after
    // RestorePosition show.
    EXPECT_EQ(mark.offset, 1);
    EXPECT_STREQ(s.GetToken(qtrue), "b");
    EXPECT_EQ(s.SkipToToken("end."), 1);
    EXPECT_EQ(s.GetLineNumber(), 6);
    s.RestorePosition(&mark);
    EXPECT_EQ(s.GetLineNumber(), 1);
    EXPECT_STREQ(s.Token(), "a");
    EXPECT_STREQ(s.GetToken(qtrue), "b");
    EXPECT_EQ(s.SkipToToken("missing"), 0);
    EXPECT_TRUE(s.EndOfFile());

    mark.offset = 100000;  // a far offset is clamped to the end
    s.RestorePosition(&mark);
    EXPECT_TRUE(s.EndOfFile());
    s.Rewind();
    EXPECT_EQ(s.GetLineNumber(), 1);
    EXPECT_STREQ(s.GetToken(qtrue), "a");
}

TEST_F(ScriptTest, CharacterQueries) {
    Script s;
    const std::string text = "( 1 , 2 ) . \"s\" += -= *= /= = +x";
    s.LoadFile("t.txt", (int)text.size(), text.data());
    // These queries look at the next token without taking it, so each GetToken in between is what
    // moves on. The two reads below take "(" and 1, which puts the comma next.
    EXPECT_TRUE(s.AtOpenParen());
    EXPECT_FALSE(s.AtString());
    s.GetToken(qfalse);
    s.GetToken(qfalse);
    EXPECT_TRUE(s.AtComma());
    s.GetToken(qfalse);
    s.GetToken(qfalse);
    EXPECT_TRUE(s.AtCloseParen());
    s.GetToken(qfalse);
    EXPECT_TRUE(s.AtDot());
    s.GetToken(qfalse);
    EXPECT_TRUE(s.AtString());
    s.GetToken(qfalse);
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(s.AtAssignment()) << i;
        s.GetToken(qfalse);
    }
    EXPECT_FALSE(s.AtAssignment());
}

/* ------------------------------------------------ buffers and the class */

TEST_F(ScriptTest, CallerBuffersAreReadInPlaceAndNotFreed) {
    std::string text = "first second";
    Script s;
    // The length, not a zero byte, ends the text: after "first" the buffer goes on with a blank
    // and "second", which must not be read.
    s.UseBuffer(text.data(), 5, "caller");  // only "first"
    EXPECT_EQ(Tokens(s), Strings{"first"});
    EXPECT_STREQ(s.Filename(), "caller");
    s.Close();  // must not hand the caller's buffer to the zone
    EXPECT_TRUE(s.EndOfFile());
    EXPECT_EQ(s.GetLineNumber(), 0);
}

TEST_F(ScriptTest, RegisteredAsAClassWithAFactory) {
    ClassDef *def = FindClass("Script");
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->superclass, "Class");
    EXPECT_EQ(def->newInstance, &Script::NewInstance);
    EXPECT_TRUE(checkInheritance("Class", "Script"));

    Class *object = def->newInstance();
    Script *s = static_cast<Script *>(object);
    EXPECT_STREQ(object->getClassname(), "Script");
    // A new object counts as valid though it holds no text; a load that fails is what makes a
    // tokenizer invalid.
    EXPECT_TRUE(s->IsValid());
    EXPECT_TRUE(s->EndOfFile());
    EXPECT_STREQ(s->Token(), "");
    s->LoadFile("t.txt", 4, "word");
    EXPECT_STREQ(s->GetToken(qtrue), "word");
    // Deleting through the base pointer needs Class to have a virtual destructor, or the text
    // loaded above would stay in the zone and trip the fixture's count.
    delete object;
}

/* ---------------------------------------- files through the search path */

namespace {

// Each test here writes its files before it calls Start. The general block count of ScriptTest is
// not taken, so the menu test compares temporary blocks itself.
class ScriptFilesTest : public fstest::FilesTest {};

// How a menu reader walks a resource file: "$include" names another file,
// read with its own tokenizer. Each token is "file:line:text".
void ReadMenu(const char *name, Strings &out) {
    // Every call has its own tokenizer, so after an include the outer file goes on at its old
    // position and line.
    Script s;
    s.LoadFile(name);
    if (!s.IsValid()) {
        out.push_back(std::string(name) + ":missing");
        return;
    }
    while (s.TokenAvailable(qtrue)) {
        std::string token = s.GetToken(qtrue);
        if (token == "$include") {
            std::string included = s.GetToken(qfalse);
            ReadMenu(included.c_str(), out);
            continue;
        }
        out.push_back(std::string(s.Filename()) + ":" + std::to_string(s.GetLineNumber()) + ":" + token);
    }
}

}  // namespace

TEST_F(ScriptFilesTest, MenuWithIncludesFromADirectoryAndAPk3) {
    Zip(std::string(BASEGAME) + "/pak0.pk3",
        {{"ui/common.inc", "; the header of every menu\nbgcolor 0 0 0 0.5\n$define GAP 4\nfgcolor 1 1 1 $GAP$\n"},
         {"ui/main.urc", "menu \"Old Main\" 640 480\n"}});
    // The loose file wins over the pk3's copy; written with CRLF line ends.
    std::string menu =
        "// Main menu\n"
        "menu \"Main Menu\" 640 480 NONE 0\n"
        "$include \"ui/common.inc\"\n"
        "$define SCREEN_W 640\n"
        "$define BTN_W 160\n"
        "$define BTN_X $SCREEN_W$-$BTN_W$/2\n"
        "resource\n"
        "Button\n"
        "{\n"
        "  name \"start\"\n"
        "  rect $BTN_X$ 200 $BTN_W$ 24   # centred\n"
        "  title \"Start \\\"Game\\\"\"\n"
        "}\n"
        "$include ui/missing.inc\n"
        "end.\n";
    std::string crlf;
    // Carriage returns are blanks to the tokenizer, so they may change neither tokens nor line
    // numbers.
    for (char c : menu) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    base.write(std::string(BASEGAME) + "/ui/main.urc", crlf);
    Start();

    const size_t tempBlocks = Z_TagBlocks(TAG_TEMP);
    Strings tokens;
    ReadMenu("ui/main.urc", tokens);
    EXPECT_EQ(tokens, (Strings{
                          "ui/main.urc:2:menu", "ui/main.urc:2:Main Menu", "ui/main.urc:2:640", "ui/main.urc:2:480",
                          "ui/main.urc:2:NONE", "ui/main.urc:2:0",
                          "ui/common.inc:2:bgcolor", "ui/common.inc:2:0", "ui/common.inc:2:0", "ui/common.inc:2:0",
                          "ui/common.inc:2:0.5", "ui/common.inc:4:fgcolor", "ui/common.inc:4:1", "ui/common.inc:4:1",
                          "ui/common.inc:4:1", "ui/common.inc:4:4",
                          "ui/main.urc:7:resource", "ui/main.urc:8:Button", "ui/main.urc:9:{",
                          "ui/main.urc:10:name", "ui/main.urc:10:start",
                          "ui/main.urc:11:rect", "ui/main.urc:11:240.000000", "ui/main.urc:11:200",
                          "ui/main.urc:11:160", "ui/main.urc:11:24",
                          "ui/main.urc:12:title", "ui/main.urc:12:Start \"Game\"", "ui/main.urc:13:}",
                          "ui/missing.inc:missing", "ui/main.urc:15:end.",
                      }));
    EXPECT_EQ(Z_TagBlocks(TAG_TEMP), tempBlocks) << "file buffers not returned";
}

TEST_F(ScriptFilesTest, FileReadsNumbersAndLinesAndMissingFiles) {
    Zip(std::string(BASEGAME) + "/pak0.pk3",
        {{"global/loading.urc", "$define BAR 3\nsteps $BAR$ 0.25\norigin 10 -20 30.5\nlabel Loading the map...\n"}},
        false);
    Start();

    Script s("global/loading.urc");
    ASSERT_TRUE(s.IsValid());
    EXPECT_STREQ(s.Filename(), "global/loading.urc");
    EXPECT_STREQ(s.GetToken(qtrue), "steps");
    EXPECT_EQ(s.GetInteger(qfalse), 3);
    EXPECT_FLOAT_EQ(s.GetFloat(qfalse), 0.25f);
    EXPECT_STREQ(s.GetToken(qtrue), "origin");
    vec3_t v;
    s.GetVector(qfalse, v);
    EXPECT_FLOAT_EQ(v[2], 30.5f);
    EXPECT_STREQ(s.GetToken(qtrue), "label");
    EXPECT_STREQ(s.GetRestOfLine(), "Loading the map...");
    EXPECT_EQ(s.GetLineNumber(), 4);
    EXPECT_FALSE(s.TokenAvailable(qtrue));

    // A missing file is no error until it is read from.
    s.LoadFile("ui/nothing.urc");
    EXPECT_FALSE(s.IsValid());
    EXPECT_TRUE(s.EndOfFile());
    EXPECT_EQ(DropError([&] { s.GetToken(qtrue); }), "End of token file reached prematurely reading ui/nothing.urc\n");
    s.LoadFile("global/loading.urc");
    EXPECT_TRUE(s.IsValid());
    // All four lines count, the $define line too, although it gives no token of its own.
    EXPECT_EQ(s.CountLines(), 4);
    EXPECT_TRUE(s.IsValid());
}

// A script file longer than any reader needs is refused before it is read:
// the tokenizer is left empty, as for a missing file.
TEST_F(ScriptFilesTest, AFileLongerThanEightMebibytesIsRefusedUnread) {
    std::string text = "kept\n";
    // Padded with blanks to exactly the limit, 8 * 1024 * 1024 = 8388608 bytes, which is still
    // accepted; the second file is one byte longer.
    text.resize(MAX_SCRIPT_FILE, ' ');
    base.write(std::string(BASEGAME) + "/edge.scr", text);
    base.write(std::string(BASEGAME) + "/over.scr", text + " ");
    Start();
    Script edge, over;
    edge.LoadFile("edge.scr");
    ASSERT_TRUE(edge.IsValid());
    EXPECT_STREQ(edge.GetToken(qtrue), "kept");
    tw::PrintCapture capture;
    over.LoadFile("over.scr");
    EXPECT_FALSE(over.IsValid());
    EXPECT_NE(capture.text().find("over.scr is 8388609 bytes, more than the 8388608 it may hold, not loaded"),
              std::string::npos)
        << capture.text();
}
