// The text tokenizers: comments, quotes, braces, line control, token
// limits, compression, braced sections and the number readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/parse.h"
#include "support/test_support.h"

namespace {

class ParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        Com_ResetErrorState();
    }
};

enum Tokenizer { GET_CROSS, GET_LINE, EXT_BREAKS, EXT_LINE, RAW_BREAKS };

const char *Next(Tokenizer t, const char **p) {
    switch (t) {
    case GET_CROSS: return COM_GetToken(p, qtrue);
    case GET_LINE: return COM_GetToken(p, qfalse);
    case EXT_BREAKS: return COM_ParseExt(p, qtrue);
    case EXT_LINE: return COM_ParseExt(p, qfalse);
    case RAW_BREAKS: return COM_ParseRawToken(p, qtrue);
    }
    return "";
}

// Every token until the cursor is used up; "" entries stand for the empty
// tokens a line break gives without line breaks allowed.
std::vector<std::string> All(Tokenizer t, const char *text, int limit = 50) {
    std::vector<std::string> out;
    const char *p = text;
    while (p && limit-- > 0) out.push_back(Next(t, &p));
    if (!out.empty() && out.back().empty()) out.pop_back();  // the end of the text
    return out;
}

using V = std::vector<std::string>;

TEST_F(ParseTest, TokenSequences) {
    struct Case {
        Tokenizer t;
        const char *text;
        V tokens;
    };
    const Case cases[] = {
        // Line control: the line break stops a non-crossing read once.
        {GET_CROSS, "a // c\nb", {"a", "b"}},
        // A block comment's line is skipped to its end by COM_GetToken only.
        {GET_CROSS, "/* x */ y\nz", {"z"}},
        {EXT_BREAKS, "/* x */ y\nz", {"y", "z"}},
        // Escapes inside quotes belong to COM_GetToken.
        {GET_CROSS, "\"a\\\"b\\nc\" d", {"a\"b\nc", "d"}},
        {EXT_BREAKS, "\"a\\\"b\" d", {"a\\", "b\"", "d"}},
        {GET_CROSS, "\"unclosed", {"unclosed"}},
        {GET_CROSS, "\"\" x", {"", "x"}},
        // Braces.
        {EXT_BREAKS, "a{b}", {"a", "{", "b", "}"}},
        {EXT_BREAKS, "{{x}}", {"{", "{", "x", "}", "}"}},
        {GET_CROSS, "a{b}", {"a{b}"}},
        {RAW_BREAKS, "a{b} \"q r\"", {"a{b}", "\"q", "r\""}},
        {EXT_LINE, "x\ny", {"x", "", "y"}},
        {EXT_BREAKS, "a\\nb", {"a\nb"}},
        // "/*/" closes itself, except for the raw reader.
        {GET_CROSS, "/*/\na */ b", {"a", "*/", "b"}},
        {EXT_BREAKS, "/*/ a */ b", {"a", "*/", "b"}},
        {RAW_BREAKS, "/*/ a */ b", {"b"}},
        {EXT_BREAKS, "a /* never closed", {"a"}},
        {GET_CROSS, "x // only a comment", {"x"}},
        // Comment characters inside a word are ordinary.
        {GET_CROSS, "a//b c", {"a//b", "c"}},
        // Bytes 128..255 end a word in the token loops.
        {GET_CROSS, "a\xc3z", {"a", "z"}},
        {EXT_BREAKS, "\xc3" "abc \xff", {"abc"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(All(c.t, c.text), c.tokens) << "tokenizer " << c.t << " on '" << c.text << "'";
    }
}

TEST_F(ParseTest, CursorPositions) {
    const char *text = "a // c\nb";
    const char *p = text;
    EXPECT_STREQ(COM_GetToken(&p, qfalse), "a");
    EXPECT_STREQ(COM_GetToken(&p, qfalse), "");
    EXPECT_EQ(p, text + 6);  // on the line break

    text = "x\n  y";
    p = text;
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "x");
    EXPECT_STREQ(COM_ParseExt(&p, qfalse), "");
    EXPECT_EQ(p, text + 4);  // on the next token

    text = "\"q\" r";
    p = text;
    COM_Parse(&p);
    EXPECT_EQ(p, text + 3);  // after the closing quote
    text = "\"q";
    p = text;
    COM_Parse(&p);
    EXPECT_EQ(p, text + 2);  // on the terminator

    p = "  ";
    EXPECT_STREQ(COM_Parse(&p), "");
    EXPECT_EQ(p, nullptr);
    for (Tokenizer t : {GET_CROSS, EXT_BREAKS, RAW_BREAKS}) {
        p = nullptr;
        EXPECT_STREQ(Next(t, &p), "");
        EXPECT_EQ(p, nullptr);
    }

    text = "no line break";
    p = text;
    SkipRestOfLine(&p);
    EXPECT_EQ(p, text + strlen(text));
    text = "one\ntwo";
    p = text;
    EXPECT_EQ(SkipToNextLine(&p), text + 4);
}

// Tokens of 1023 characters fit; longer ones, quoted ones included, are
// dropped whole and the cursor still passes them.
TEST_F(ParseTest, TokenLengthLimits) {
    for (int len : {1023, 1024, 5000}) {
        std::string word(len, 'w');
        std::string quoted = "\"" + std::string(len, 'q') + "\"";
        bool fits = len <= 1023;
        for (Tokenizer t : {GET_CROSS, EXT_BREAKS}) {
            for (const std::string &body : {word, quoted}) {
                std::string text = body + " next";
                const char *p = text.c_str();
                const char *tok = Next(t, &p);
                EXPECT_EQ(strlen(tok), fits ? (size_t)len : 0u) << t << " " << len;
                EXPECT_STREQ(Next(t, &p), "next") << t << " " << len;
            }
        }
        std::string text = word + " next";
        const char *p = text.c_str();
        EXPECT_EQ(strlen(COM_ParseRawToken(&p, qtrue)), fits ? (size_t)len : 1023u);
        EXPECT_STREQ(COM_ParseRawToken(&p, qtrue), "next");
    }
}

TEST_F(ParseTest, LineCountingCountsEachBreakOnce) {
    COM_BeginParseSession("lines.shader");
    const char *text = "a\nb c\n\n{d}\n  e\n";
    const char *p = text;
    std::vector<int> linesAt;
    while (p) {
        const char *tok = COM_ParseExt(&p, qtrue);
        if (!*tok) break;
        linesAt.push_back(COM_CurrentParseLine());
    }
    // a ends on its break (1); b, then c on its break (2); the blank line
    // before "{" (3); "}" leaves its break to be skipped (4), e ends on its
    // own (5).
    EXPECT_EQ(linesAt, (std::vector<int>{1, 1, 2, 3, 3, 3, 5}));
    EXPECT_EQ(COM_CurrentParseLine(), 5);

    COM_BeginParseSession("stop.shader");
    p = "x\ny\nz";
    while (p) COM_ParseExt(&p, qfalse);
    EXPECT_EQ(COM_CurrentParseLine(), 2);

    COM_BeginParseSession("skip");
    p = "a\nb\n";
    SkipRestOfLine(&p);
    SkipRestOfLine(&p);
    EXPECT_EQ(COM_CurrentParseLine(), 2);
    // COM_GetToken does not count.
    p = "a\nb\nc";
    while (p) COM_Parse(&p);
    EXPECT_EQ(COM_CurrentParseLine(), 2);
}

TEST_F(ParseTest, CompressStripsCommentsAndCollapsesBlanks) {
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"a  b // c\n\n  d /* e */ x", "a b\nd x"},
        {"say \"two  spaces // kept\"  end", "say \"two  spaces // kept\" end"},
        {"a /*/ b", "a b"},
        {"a\r\n\tb", "a\nb"},
        {"/* unclosed", ""},
        {"x \"unclosed  quote", "x \"unclosed  quote"},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string buf = c.in;
        int len = COM_Compress(buf.data());
        EXPECT_STREQ(buf.c_str(), c.out) << c.in;
        EXPECT_EQ(len, (int)strlen(c.out));
    }
}

TEST_F(ParseTest, BracedSections) {
    const char *text = "{ a { b } c } d";
    const char *p = text;
    EXPECT_TRUE(SkipBracedSection(&p));
    EXPECT_STREQ(COM_ParseExt(&p, qtrue), "d");

    p = "{ a { b }";
    EXPECT_FALSE(SkipBracedSection(&p));
    EXPECT_EQ(p, nullptr);

    p = "word { x }";
    EXPECT_TRUE(SkipBracedSection(&p));  // a first token that is no brace ends the walk
    EXPECT_STREQ(COM_ParseExt(&p, qtrue), "{");

    p = " inner } after";
    EXPECT_TRUE(SkipBracedSectionDepth(&p, 1));
    EXPECT_STREQ(COM_ParseExt(&p, qtrue), "after");

    // A high byte inside a section neither stops nor stalls the walk.
    p = "{ a \xc3\xa9 b } tail";
    EXPECT_TRUE(SkipBracedSection(&p));
    EXPECT_STREQ(COM_ParseExt(&p, qtrue), "tail");

    p = "{ { } } z";
    SkipBracedBlock(&p);
    EXPECT_STREQ(COM_Parse(&p), "z");
}

TEST_F(ParseTest, SkipWhitespaceComparesUnsigned) {
    qboolean nl = qfalse;
    const char *text = " \t\n\xc3x";
    EXPECT_EQ(SkipWhitespace(text, &nl), text + 3);
    EXPECT_TRUE(nl);
    nl = qfalse;
    EXPECT_EQ(SkipWhitespace("   ", &nl), nullptr);
    EXPECT_FALSE(nl);
}

TEST_F(ParseTest, MatchTokenAndNumbers) {
    const char *p = "( 1 2.5 -3e2 ) ( 4abc abc .5 ) ( 0x10 +7 )";
    float v[3];
    Com_ParseFloats(&p, 3, v, qtrue);
    EXPECT_FLOAT_EQ(v[0], 1);
    EXPECT_FLOAT_EQ(v[1], 2.5f);
    EXPECT_FLOAT_EQ(v[2], -300);
    Com_Parse1DMatrix(&p, 3, v);
    EXPECT_FLOAT_EQ(v[0], 4);  // the numeric prefix
    EXPECT_FLOAT_EQ(v[1], 0);  // none at all
    EXPECT_FLOAT_EQ(v[2], 0.5f);
    Com_ParseFloats(&p, 2, v, qtrue);
    EXPECT_FLOAT_EQ(v[0], 0);  // decimal only
    EXPECT_FLOAT_EQ(v[1], 7);

    float m3[2][2][3];
    p = "( ( ( 1 2 3 ) ( 4 5 6 ) ) ( ( 7 8 9 ) ( 10 11 12 ) ) )";
    Com_Parse3DMatrix(&p, 2, 2, 3, &m3[0][0][0]);
    for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ((&m3[0][0][0])[i], (float)(i + 1));
    float m2[2][2];
    p = "( ( 1 2 ) ( 3 4 ) )";
    Com_Parse2DMatrix(&p, 2, 2, &m2[0][0]);
    EXPECT_FLOAT_EQ(m2[1][0], 3);

    p = "x y";
    MatchToken(&p, "x");
    try {
        MatchToken(&p, "z");
        ADD_FAILURE() << "no error";
    } catch (const EngineError &e) {
        EXPECT_EQ(e.code(), ERR_DROP);
        EXPECT_STREQ(Com_ErrorMessage(), "MatchToken: y != z");
    }
    Com_ResetErrorState();
    p = "1 2 )";  // a missing parenthesis is the same drop error
    EXPECT_THROW(Com_ParseFloats(&p, 2, v, qtrue), EngineError);
}

TEST_F(ParseTest, ErrorAndWarningLines) {
    COM_BeginParseSession("scripts/test.shader");
    const char *p = "a\nb\nc";
    while (p) COM_ParseExt(&p, qtrue);
    {
        tw::PrintCapture cap;
        COM_ParseError("bad %s", "thing");
        COM_ParseWarning("odd %d", 7);
        EXPECT_EQ(cap.text(),
                  "ERROR: scripts/test.shader, line 2: bad thing\n"
                  "WARNING: scripts/test.shader, line 2: odd 7\n");
    }
    std::string huge(6000, 'h');
    tw::PrintCapture cap;
    COM_ParseWarning("%s", huge.c_str());
    std::string out = cap.text();  // cut, never overrun
    EXPECT_EQ(out.rfind("WARNING: scripts/test.shader, line 2: hhh", 0), 0u);
    EXPECT_LT(out.size(), 4096u);
}

TEST_F(ParseTest, CharacterSets) {
    EXPECT_TRUE(Com_CharInSet(',', " ,"));
    EXPECT_FALSE(Com_CharInSet('\0', " ,"));
    const char *s = " ,, x";
    EXPECT_EQ(SkipCharacterSet(s, " ,"), s + 4);
    s = "a,b,,c";
    EXPECT_EQ(SkipSeparatedTokens(s, 2, ","), s + 5);
    EXPECT_EQ(SkipSeparatedTokens(s, 3, ","), s);  // only two separator runs follow
    EXPECT_EQ(SkipSeparatedTokens(s, 0, ","), s);
}

}  // namespace
