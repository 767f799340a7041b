// The TIKI tokenizer: words, strings, comments, line counts, macros,
// command lines, includes and the fault messages, as tables of input text
// to tokens and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.h"
#include "objects/script.h"
#include "tiki_fixture.h"
#include "tiki/tiki_script.h"

using tikitest::AllTokens;
using tikitest::TikiTest;
using Tokens = std::vector<std::string>;

namespace {

// Keeps the text of a buffer test alive for as long as the tokenizer points into it. Tests that
// read from written files leave the string empty.
class TikiScriptTest : public TikiTest {
protected:
    // Tokenizes text as a buffer named "buf.tik"; the text lives in the test.
    void Use(TikiScript &s, const std::string &text) {
        // The copy comes first because the tokenizer is handed a pointer into text_, not into the
        // argument, which may be a temporary. It works on those characters in place: the BlankLine
        // test sees its blanks through text_. Another Use replaces the text, so a tokenizer from
        // an earlier Use must not be read after it.
        text_ = text;
        s.UseBuffer(text_.data(), (int32_t)text_.size(), "buf.tik");
    }
    std::string text_;
};

// One row of the table: the tokens are the complete list up to the end of the text, so a token too
// many fails as well as one missing.
struct TokenCase {
    const char *name;
    std::string text;
    Tokens tokens;
    const char *message;  // printed somewhere while reading, or null
};

TEST_F(TikiScriptTest, TextBecomesTokens) {
    const std::string longWord(300, 'w');
    // A word holds 255 characters, a quoted string 254. The 300-character word comes back as 255
    // and 45, since reading resumes at the cut. Of the 300-character string the last 46 are
    // dropped, and the next token is the word after the closing quote. In the substitution row 200
    // characters of the macro and 55 of the 100 x fill the word, and the other 45 x are dropped.
    // Of two defines that differ only in case the first one holds.
    const TokenCase cases[] = {
        {"words across lines", "a b\n\tc\r\nd", {"a", "b", "c", "d"}, nullptr},
        {"line comments", "a ; x y\nb # z\nc // w\nd", {"a", "b", "c", "d"}, nullptr},
        {"block comment", "a /* b\nc */ d", {"a", "d"}, nullptr},
        {"a comment ends a word", "ab;cd\nef//gh\nij/*k*/l", {"ab", "ef", "ij", "l"}, nullptr},
        {"quoted string keeps blanks", "\"two words\" x", {"two words", "x"}, nullptr},
        {"escapes in strings", "\"say \\\"hi\\\" \\\\ \\n\\q\"", {"say \"hi\" \\ \nq"}, nullptr},
        {"escapes in words", "a\\ b c\\nd", {"a b", "c\nd"}, nullptr},
        {"high bytes end a word", "ab\xC3\xA9" "cd", {"ab", "cd"}, nullptr},
        {"high bytes kept in strings", "\"ab\xC3\xA9" "cd\"", {"ab\xC3\xA9" "cd"}, nullptr},
        {"macro inside a word", "$define sound foot.wav\nfx/$sound$", {"fx/foot.wav"}, nullptr},
        {"macro to the end of the word", "$define sound foot.wav\nfx/$sound", {"fx/foot.wav"}, nullptr},
        {"macro text around", "$define n 7\nleft$n$right", {"left7right"}, nullptr},
        {"unknown macro stays", "$nothing$x", {"$nothing$x"}, nullptr},
        {"two signs are one", "a$$b", {"a$b"}, nullptr},
        {"escaped sign is plain", "$define x 1\na\\$x$", {"a$x$"}, nullptr},
        {"macro names ignore case", "$define Foo 1\n$define FOO 2\n$foo$", {"1"}, nullptr},
        {"define without value is empty", "$define empty\nx$empty$y z", {"xy", "z"}, nullptr},
        {"define does not swallow the next line", "$define a\nb c", {"b", "c"}, nullptr},
        {"command words ignore case", "$DEFINE k v\n$k$", {"v"}, nullptr},
        {"unknown command is a token", "$mapspec dm {", {"$mapspec", "dm", "{"}, nullptr},
        {"long word is cut and goes on", longWord, {std::string(255, 'w'), std::string(45, 'w')},
         "Token too large on line 1 in file buf.tik\n"},
        {"long substitution is cut", "$define v " + std::string(200, 'v') + "\n$v$" + std::string(100, 'x'),
         {std::string(200, 'v') + std::string(55, 'x')}, nullptr},
        {"long string is cut", "\"" + std::string(300, 's') + "\" next", {std::string(254, 's'), "next"},
         "String too large on line 1 in file buf.tik\n"},
        {"string cut by a line break", "\"abc\ndef", {"abc", "def"},
         "Line 1 is incomplete while reading string in file buf.tik\n"},
        {"string cut by the end", "x \"abc", {"x", "abc"},
         "End of token file reached prematurely while reading string on\nline 1 in file buf.tik\n"},
        {"unterminated block comment", "a /*", {"a"}, "End of tiki file reached prematurely reading buf.tik\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TikiScript s;
        Use(s, c.text);
        // The captured output grows through the whole test. Only what follows this length is
        // searched, so a message from an earlier row cannot satisfy a later one.
        std::string before = Printed();
        EXPECT_EQ(AllTokens(s), c.tokens);
        // A row without a message does not demand silence, it only leaves the output unchecked.
        if (c.message) {
            EXPECT_NE(Printed().substr(before.size()).find(c.message), std::string::npos) << Printed();
        }
    }
}

TEST_F(TikiScriptTest, LinesAreCounted) {
    struct Case {
        const char *text;
        const char *target;
        int line;
    } cases[] = {
        {"a\nb\nc", "c", 3},
        {"/* one\ntwo\nthree */ x", "x", 3},
        {"; c\n// d\n# e\nx", "x", 4},
        {"\"s\" \n\n y", "y", 3},
        {"$define a b\n$define c d\nx", "x", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TikiScript s;
        Use(s, c.text);
        std::string t;
        while (s.TokenAvailable(qtrue) && (t = s.GetToken(qtrue)) != c.target) {
        }
        EXPECT_EQ(t, c.target);
        EXPECT_EQ(s.GetLineNumber(), c.line);
    }
}

TEST_F(TikiScriptTest, SameLineReadsStopAtTheLineEnd) {
    TikiScript s;
    Use(s, "a b // rest\nc");
    EXPECT_STREQ(s.GetToken(qfalse), "a");
    EXPECT_TRUE(s.TokenAvailable(qfalse));
    EXPECT_STREQ(s.GetToken(qfalse), "b");
    // The comment after b counts as nothing, so the line has no token left although characters
    // remain on it.
    EXPECT_FALSE(s.TokenAvailable(qfalse));
    // A read past the end of its line gives an empty string and a message but does not take the
    // next line's token: c is still there for the reads that may cross lines.
    EXPECT_STREQ(s.GetToken(qfalse), "");
    EXPECT_NE(Printed().find("Line 1 is incomplete in file buf.tik\n"), std::string::npos);
    EXPECT_TRUE(s.TokenAvailable(qtrue));
    EXPECT_STREQ(s.GetToken(qtrue), "c");
    EXPECT_STREQ(s.GetToken(qtrue), "");  // the end of the buffer
    EXPECT_TRUE(s.EndOfFile());
}

TEST_F(TikiScriptTest, LinesAndRestOfLine) {
    TikiScript s;
    Use(s, "  first line here\nsecond \"q\" ; c\nthird");
    EXPECT_STREQ(s.GetLine(qtrue), "first line here");
    EXPECT_STREQ(s.GetToken(qtrue), "second");
    // The rest of a line comes back raw: the leading blank, the quotes and the comment are all
    // kept, where GetToken would have given only q.
    EXPECT_STREQ(s.GetRestOfLine(), " \"q\" ; c");
    EXPECT_STREQ(s.GetLine(qtrue), "third");
}

TEST_F(TikiScriptTest, TooLongLineIsCutAndPassed) {
    TikiScript s;
    std::string text = std::string(400, 'l') + "\nnext";
    Use(s, text);
    // 254 of the 400 characters are kept. The other 146 are skipped with the line, not returned as
    // a second one.
    EXPECT_EQ(std::string(s.GetLine(qtrue)), std::string(254, 'l'));
    EXPECT_NE(Printed().find("Token too large on line 1 in file buf.tik\n"), std::string::npos);
    // A loop over lines moves on to the next one.
    EXPECT_STREQ(s.GetLine(qtrue), "next");
    EXPECT_EQ(s.CountLines(), 2);
}

TEST_F(TikiScriptTest, UngetMarksAndCounting) {
    TikiScript s;
    Use(s, "one two\nthree\n\nfour five");
    EXPECT_STREQ(s.GetToken(qtrue), "one");
    // The token is given back, so the next read returns it again, and until then even a look on
    // the same line finds one.
    s.UnGetToken();
    EXPECT_TRUE(s.TokenAvailable(qfalse));
    EXPECT_STREQ(s.GetToken(qtrue), "one");
    // The mark is set after "one" was read, and restoring brings back that token as the current
    // one along with the position: the next read is "two", not "one".
    s.MarkPosition();
    EXPECT_STREQ(s.GetToken(qtrue), "two");
    EXPECT_STREQ(s.GetToken(qtrue), "three");
    s.RestorePosition();
    EXPECT_STREQ(s.CurrentToken(), "one");
    EXPECT_STREQ(s.GetToken(qtrue), "two");
    // The first restore used up the only mark, so this one must leave the reading after "two".
    s.RestorePosition();  // empty stack: nothing happens
    EXPECT_STREQ(s.GetToken(qtrue), "three");
    // Lines with a token are counted, so the blank third line is left out: four lines of text give
    // 3.
    EXPECT_EQ(s.CountLines(), 3);
    EXPECT_STREQ(s.GetToken(qtrue), "four");  // counting left the position alone
    EXPECT_TRUE(s.SkipToToken("five"));
    // "five" was the last token, so the search runs into the end of the text and reports failure.
    EXPECT_FALSE(s.SkipToToken("six"));
}

TEST_F(TikiScriptTest, NumbersAndVectors) {
    TikiScript s;
    Use(s, "1.5 -2 3 4.25 12");
    float v[3];
    EXPECT_FLOAT_EQ(s.GetFloat(qfalse), 1.5f);
    // A vector takes three tokens, here -2, 3 and 4.25, and leaves 12 for the integer read. All
    // five numbers stand on one line, so no read needs to cross a line break.
    s.GetVector(qfalse, v);
    EXPECT_FLOAT_EQ(v[0], -2.0f);
    EXPECT_FLOAT_EQ(v[1], 3.0f);
    EXPECT_FLOAT_EQ(v[2], 4.25f);
    EXPECT_EQ(s.GetInteger(qfalse), 12);
}

TEST_F(TikiScriptTest, MacroTableHoldsFortyEight) {
    std::string text;
    // 49 defines for a table of 48: the last is refused with a message and the earlier ones stay.
    // $m48$ therefore becomes v48, while $m49$ is an unknown macro and stays as written.
    for (int i = 1; i <= 49; i++) text += "$define m" + std::to_string(i) + " v" + std::to_string(i) + "\n";
    text += "$m48$ $m49$";
    TikiScript s;
    Use(s, text);
    EXPECT_EQ(AllTokens(s), (Tokens{"v48", "$m49$"}));
    EXPECT_NE(Printed().find("Too many $define in file buf.tik\n"), std::string::npos);
    EXPECT_EQ(s.macroCount, 48);
}

TEST_F(TikiScriptTest, PathCommandLine) {
    struct Case {
        const char *text;
        const char *path;
    } cases[] = {
        {"$path models/weapons\nx", "models/weapons/"},
        {"$path models/weapons/\nx", "models/weapons/"},
        {"$path models\\weapons\\\nx", "models\\weapons\\"},
    };
    // A slash is added only where the path ends in neither kind, so a closing backslash is left
    // alone and no separator is doubled.
    for (const auto &c : cases) {
        TikiScript s;
        Use(s, c.text);
        // The command takes effect as reading passes it, so a token is read before the path is
        // asked for. The command line itself yields no token: the first one is x.
        EXPECT_STREQ(s.GetToken(qtrue), "x");
        EXPECT_STREQ(s.Path(), c.path);
    }
}

/* -------------------------------------------------------------- includes */

TEST_F(TikiScriptTest, IncludedTokensComeInPlace) {
    Write("inc/b.tik", "b1\nb2 // c\n");
    Write("a.tik", "a1\n$include inc/b.tik\na2\n");
    TikiScript s;
    ASSERT_TRUE(s.LoadFile("a.tik", qfalse));
    std::vector<std::pair<std::string, std::string>> seen;
    while (s.TokenAvailable(qtrue)) {
        std::string t = s.GetToken(qtrue);
        // The tokens are all read through the outer tokenizer. The current script is the one that
        // supplied the last token, so its file name shows where each came from, and it is a.tik
        // again for a2.
        seen.push_back({t, TikiScript::currentScript->Filename()});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"a1", "a.tik"}, {"b1", "inc/b.tik"}, {"b2", "inc/b.tik"}, {"a2", "a.tik"}}));
    // Once the included file has run out its tokenizer is no longer attached to the outer one.
    EXPECT_EQ(s.include, nullptr);
}

TEST_F(TikiScriptTest, MacrosAcrossIncludes) {
    // b.tik's first define comes before its first token: it stays local.
    // Its second comes after: the including file gets it too, unless it has
    // the name already. a.tik's own define before the include is seen inside.
    Write("b.tik", "$define local L\n$local$ $outer$\n$define shared S\n$define mine B\n$mine$\n");
    Write("a.tik", "$define outer O\n$define mine A\n$include b.tik\n$local$ $shared$ $mine$\n");
    TikiScript s;
    ASSERT_TRUE(s.LoadFile("a.tik", qfalse));
    // Inside b.tik come L, O and A: its own define of mine does not hide the one a.tik made
    // earlier. Back in a.tik, $local$ is unknown and stays as written, shared gives S, and mine is
    // still A.
    EXPECT_EQ(AllTokens(s), (Tokens{"L", "O", "A", "$local$", "S", "A"}));
}

TEST_F(TikiScriptTest, MissingIncludeIsReportedAndReadingGoesOn) {
    Write("a.tik", "x\n$include nowhere.tik\ny\n");
    TikiScript s;
    ASSERT_TRUE(s.LoadFile("a.tik", qfalse));
    EXPECT_EQ(AllTokens(s), (Tokens{"x", "y"}));
    EXPECT_NE(Printed().find("Tiki:LoadFile Couldn't load nowhere.tik\n"), std::string::npos);
    // The loader and the include command each print a message. The second names the including file
    // and the line the command stands on, which is 2 here.
    EXPECT_NE(Printed().find("^~^~^ Cannot find include file 'nowhere.tik' in a.tik on line 2\n"), std::string::npos);
}

TEST_F(TikiScriptTest, IncludeWithoutAFileNameIsMissing) {
    TikiScript s;
    Use(s, "x\n$include\ny");
    // The name is looked for on the command's own line only. If the search crossed the line break,
    // y would be taken as the file name and be missing here.
    EXPECT_EQ(AllTokens(s), (Tokens{"x", "y"}));
    EXPECT_NE(Printed().find("^~^~^ Cannot find include file '' in buf.tik on line 2\n"), std::string::npos);
}

TEST_F(TikiScriptTest, SelfIncludeStopsAtTheDepthLimit) {
    Write("self.tik", "t\n$include self.tik\n");
    TikiScript s;
    ASSERT_TRUE(s.LoadFile("self.tik", qfalse));
    // The refused include ends nothing but itself: each open copy then runs to its end, so the
    // list is finite and complete.
    Tokens tokens = AllTokens(s);
    // The file itself and one copy per nesting level.
    EXPECT_EQ(tokens, Tokens(TIKI_MAX_INCLUDE_DEPTH + 1, "t"));
    EXPECT_NE(Printed().find("not opening 'self.tik' in self.tik"), std::string::npos);
}

// A script longer than any a model needs is refused before it is read.
TEST_F(TikiScriptTest, AScriptLongerThanEightMebibytesIsRefusedUnread) {
    // Blanks pad the text to exactly the limit, 8 x 1024 x 1024 = 8388608 bytes, and the second
    // file has one byte more. The file at the limit must load and the one above it must not. The
    // padding adds no token, so the loaded one yields a single word.
    std::string text = "kept\n";
    text.resize(MAX_SCRIPT_FILE, ' ');
    Write("edge.tik", text);
    Write("over.tik", text + " ");
    TikiScript edge, over;
    ASSERT_TRUE(edge.LoadFile("edge.tik", qfalse));
    EXPECT_EQ(AllTokens(edge), Tokens{"kept"});
    EXPECT_FALSE(over.LoadFile("over.tik", qfalse));
    EXPECT_NE(Printed().find("over.tik is 8388609 bytes, more than the 8388608 it may hold, not loaded"),
              std::string::npos)
        << Printed();
}

TEST_F(TikiScriptTest, IncludeFanOutIsBounded) {
    // Each copy includes two more: without a bound on the total this runs
    // for 2^16 copies.
    Write("two.tik", "t\n$include two.tik\n$include two.tik\n");
    TikiScript s;
    ASSERT_TRUE(s.LoadFile("two.tik", qfalse));
    // The bound counts the includes of the whole tree, not those of one file: 256 copies and the
    // file itself give 257 tokens.
    EXPECT_EQ(AllTokens(s), Tokens(TIKI_MAX_INCLUDES + 1, "t"));
    EXPECT_NE(Printed().find("^~^~^ More than 256 includes under two.tik: not opening 'two.tik'"), std::string::npos);
}

TEST_F(TikiScriptTest, CurrentScriptNeverOutlivesItsTokenizer) {
    Write("b.tik", "b\n");
    Write("a.tik", "$include b.tik\na\n");
    {
        TikiScript s;
        ASSERT_TRUE(s.LoadFile("a.tik", qfalse));
        EXPECT_STREQ(s.GetToken(qtrue), "b");
        EXPECT_STREQ(TikiScript::currentScript->Filename(), "b.tik");
        s.Close();  // deletes the include
        // The include was the current script when it was deleted. The pointer must go back to the
        // tokenizer that still lives, not stay on the freed one.
        EXPECT_EQ(TikiScript::currentScript, &s);
    }
    EXPECT_EQ(TikiScript::currentScript, nullptr);

    // With a second tokenizer alive, the end of the inner one sets the pointer to null. It does
    // not fall back to the outer one, which is unrelated to the inner one and not its includer.
    TikiScript outer;
    ASSERT_TRUE(outer.LoadFile("a.tik", qfalse));
    {
        TikiScript inner;
        Write("c.tik", "c\n");
        ASSERT_TRUE(inner.LoadFile("c.tik", qfalse));
        EXPECT_STREQ(inner.GetToken(qtrue), "c");
    }
    EXPECT_EQ(TikiScript::currentScript, nullptr);
}

TEST_F(TikiScriptTest, MissingFileFailsQuietlyOnRequest) {
    TikiScript s;
    EXPECT_FALSE(s.LoadFile("none.tik", qtrue));
    // This has to be checked before the second load, as that one prints the very message looked
    // for.
    EXPECT_EQ(Printed().find("Couldn't load"), std::string::npos);
    EXPECT_FALSE(s.LoadFile("none.tik", qfalse));
    EXPECT_NE(Printed().find("Tiki:LoadFile Couldn't load none.tik\n"), std::string::npos);
}

TEST_F(TikiScriptTest, BlankLineOverwritesTheBuffer) {
    TikiScript s;
    Use(s, "keep drop these\nnext");
    EXPECT_STREQ(s.GetToken(qtrue), "keep");
    s.BlankLine(qfalse);
    EXPECT_EQ(text_.substr(0, 16), "keep           \n");
    EXPECT_STREQ(s.GetToken(qtrue), "next");
    EXPECT_EQ(s.GetLineNumber(), 2);
    s.Rewind();
    // After the rewind "keep" is blanked too, which leaves 15 blanks before the line break.
    s.BlankLine(qtrue);
    EXPECT_EQ(text_.substr(0, 16), "               \n");
}

/* ----------------- what the definition-file tokenizer reads the same way */

// Every token and the line reached, reading across lines; then the count of
// lines with a token, from a second tokenizer of the same text.
struct Reading {
    Tokens tokens;
    int line;
    int lines;
};

// Supplies the expected values for the comparison below, so no token list has to be written out
// there. The line is taken before the lines are counted, so counting cannot change it.
Reading ReadWithScript(const std::string &text) {
    Reading r;
    Script s;
    s.LoadFile("buf.tik", (int)text.size(), text.data());
    while (s.TokenAvailable(qtrue)) r.tokens.push_back(s.GetToken(qtrue));
    r.line = s.GetLineNumber();
    r.lines = s.CountLines();
    return r;
}

TEST_F(TikiScriptTest, BlanksCommentsStringsAndLinesReadAsTheDefinitionTokenizerDoes) {
    // The row with a zero byte gives its length, 14, because a string built from the bare literal
    // would end at that byte. Its literal is split before the e, which would otherwise be read as
    // one more hex digit of the byte before it.
    const std::string cases[] = {
        "a b\n\tc\r\nd",
        "a ; x y\nb # z\nc // w\nd\n",
        "ab;cd\nef//gh\nij#k",
        "\"two words\" x \"\" \"a;b // c\"",
        "\"say \\\"hi\\\" \\\\ \\n\\r\\q\" last\\",
        "a\\ b c\\nd \\q",
        std::string("ab\0cd \xC8\xFF" "e\n\n\n f", 14),
        "\"\xC3\xA9t\xC3\xA9\" x",
        "\n\n; only a comment\n  \n",
        "",
        "one\n\ntwo three\n// c\nfour \"q\"",
        // The longest word and string the TIKI tokenizer keeps whole.
        std::string(255, 'w') + "\n\"" + std::string(254, 's') + "\"",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        const Reading script = ReadWithScript(text);
        Reading tiki;
        TikiScript s;
        Use(s, text);
        while (s.TokenAvailable(qtrue)) tiki.tokens.push_back(s.GetToken(qtrue));
        tiki.line = s.GetLineNumber();
        tiki.lines = s.CountLines();
        EXPECT_EQ(tiki.tokens, script.tokens);
        EXPECT_EQ(tiki.line, script.line);
        EXPECT_EQ(tiki.lines, script.lines);
    }
}

TEST_F(TikiScriptTest, SameLineLookAheadAsTheDefinitionTokenizer) {
    const std::string text = "a b ; rest\n\n  c \"d\"\ne";
    Script script;
    script.LoadFile("buf.tik", (int)text.size(), text.data());
    TikiScript tiki;
    Use(tiki, text);
    // Read a token on its line while one is there, then move to the next.
    for (int step = 0; step < 8; step++) {
        SCOPED_TRACE(step);
        // Both results are reduced to zero or not zero, since only whether a token is ahead has to
        // agree, not the value returned.
        EXPECT_EQ(tiki.TokenAhead(qfalse) != 0, script.TokenAhead(qfalse) != 0);
        EXPECT_EQ(tiki.TokenAhead(qtrue) != 0, script.TokenAhead(qtrue) != 0);
        const bool onLine = script.TokenAvailable(qfalse) != 0;
        EXPECT_EQ(tiki.TokenAvailable(qfalse) != 0, onLine);
        const bool more = onLine || script.TokenAvailable(qtrue);
        // The answer of the other tokenizer decides whether the look across lines is made, so both
        // get the same calls in the same order. Line numbers are compared only after that.
        EXPECT_EQ(onLine || tiki.TokenAvailable(qtrue), more);
        EXPECT_EQ(tiki.GetLineNumber(), script.GetLineNumber());
        // The text has five tokens, so the sixth pass finds none and leaves before the read. Eight
        // steps are a bound that keeps a tokenizer that never runs out from hanging the test.
        if (!more) break;
        EXPECT_STREQ(tiki.GetToken(qtrue), script.GetToken(qtrue));
    }
    EXPECT_TRUE(script.EndOfFile());
    EXPECT_TRUE(tiki.EndOfFile());
}

// Where the definition tokenizer stops with a drop error the TIKI one prints
// the same message and reads on; an escaped line break inside a string
// counts as a line to the first only.
TEST_F(TikiScriptTest, StringFaultsNameTheLinesTheDefinitionTokenizerNames) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"a\n\"open to the end", "End of token file reached prematurely while reading string on\nline 2 in file buf.tik\n"},
        {"x\n\n\"broken\nstring\"", "Line 3 is incomplete while reading string in file buf.tik\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Script script;
        script.LoadFile("buf.tik", (int)c.text.size(), c.text.data());
        // The definition tokenizer does not return from the fault, so its loop runs inside a
        // helper that hands back the error text, which must match the whole message.
        EXPECT_EQ(tw::DropError([&] {
                      while (script.TokenAvailable(qtrue)) script.GetToken(qtrue);
                  }),
                  c.message);
        TikiScript tiki;
        Use(tiki, c.text);
        const std::string before = Printed();
        AllTokens(tiki);
        // Here the message is only looked for within the new output, because the TIKI tokenizer
        // reads on after the fault and may print more.
        EXPECT_NE(Printed().substr(before.size()).find(c.message), std::string::npos) << Printed();
    }

    // The text holds a backslash followed by a real line break. Both tokenizers drop the backslash
    // and keep the break inside the token, so the tokens agree and only the line numbers, 2 and 1,
    // differ.
    const std::string escaped = "\"one\\\ntwo\" x";
    const Reading script = ReadWithScript(escaped);
    EXPECT_EQ(script.tokens, (Tokens{"one\ntwo", "x"}));
    EXPECT_EQ(script.line, 2);
    TikiScript tiki;
    Use(tiki, escaped);
    EXPECT_EQ(AllTokens(tiki), (Tokens{"one\ntwo", "x"}));
    EXPECT_EQ(tiki.GetLineNumber(), 1);
}

}  // namespace
