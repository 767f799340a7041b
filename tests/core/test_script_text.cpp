// The pieces both script tokenizers read with: blanks and where they stop,
// comments, escapes, quoted strings with their stops and limits, the look
// ahead, and the line count over a small tokenizer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/script_text.h"

namespace {

// Table-driven checks of the helpers that both script tokenizers share. Most tests wrap a row's
// bytes in a Text, hand a cursor and the end to a helper, and compare why it stopped, how far the
// cursor moved and how many line breaks were counted. Text owns a copy of the bytes, so its
// pointers hold as long as it lives, and since its end comes from the size, a row may contain NUL
// bytes. The last test counts lines through LineReader, a minimal tokenizer with its own position.
struct Text {
    explicit Text(const std::string &s) : bytes(s) {}
    const char *begin() const { return bytes.data(); }
    const char *end() const { return bytes.data() + bytes.size(); }
    std::string bytes;
};

}  // namespace

TEST(ScriptTextTest, BlanksStopAtTokensLineBreaksAndTheEnd) {
    struct Case {
        std::string text;
        // When false, the cursor stops on the line break without passing or counting it: " \n x"
        // stops at offset 1 with no lines added.
        bool crossline;
        scriptStop_t stop;
        size_t offset;  // where the cursor stops
        // Only \n counts, and \r is passed as a blank: " \n\r\n x" has two breaks and its token at
        // offset 5.
        int lines;      // line breaks counted
    } cases[] = {
        {"  \t x", true, SCRIPT_AT_TOKEN, 4, 0},
        {" \n\r\n x", true, SCRIPT_AT_TOKEN, 5, 2},
        {" \n x", false, SCRIPT_AT_LINE_BREAK, 1, 0},
        {"\xC8\xFF" "x", true, SCRIPT_AT_TOKEN, 2, 0},  // bytes above 127 are blanks
        {std::string("\0\0x", 3), false, SCRIPT_AT_TOKEN, 2, 0},
        {" \n \n", true, SCRIPT_AT_END, 4, 2},
        {"", false, SCRIPT_AT_END, 0, 0},
        {";x", false, SCRIPT_AT_TOKEN, 0, 0},  // a comment is for the caller
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Text t(c.text);
        const char *p = t.begin();
        int32_t line = 1;
        EXPECT_EQ(ScriptText_SkipBlanks(&p, t.end(), &line, c.crossline), c.stop);
        EXPECT_EQ((size_t)(p - t.begin()), c.offset);
        EXPECT_EQ(line, 1 + c.lines);
    }
    // A closed tokenizer has no text at all.
    const char *none = nullptr;
    int32_t line = 0;
    // Cursor and end are both null and so equal, which must read as an empty text without touching
    // the pointer.
    EXPECT_EQ(ScriptText_SkipBlanks(&none, nullptr, &line, true), SCRIPT_AT_END);
    EXPECT_FALSE(ScriptText_TokenAhead(nullptr, nullptr, true));
}

TEST(ScriptTextTest, CommentsAndLineEnds) {
    struct Case {
        std::string text;
        bool line, block;
    } cases[] = {
        {";", true, false},   {"#x", true, false},  {"//", true, false}, {"/", false, false},
        {"/*", false, true},  {"/x", false, false}, {"a;", false, false}, {"", false, false},
    };
    for (const Case &c : cases) {
        const Text t(c.text);
        EXPECT_EQ(ScriptText_AtLineComment(t.begin(), t.end()), c.line) << c.text;
        EXPECT_EQ(ScriptText_AtBlockComment(t.begin(), t.end()), c.block) << c.text;
    }
    // The text's end bounds a comment's second character.
    const char slashes[] = "//", star[] = "/*";
    // The arrays do hold the second character, so a helper that read beyond the end it was given
    // would answer true here.
    EXPECT_FALSE(ScriptText_AtLineComment(slashes, slashes + 1));
    EXPECT_FALSE(ScriptText_AtBlockComment(star, star + 1));
    EXPECT_FALSE(ScriptText_AtLineComment(slashes, slashes));

    const Text t("ab ; c\nd");
    // The result points at the line break itself, offset 6, and not behind it. A last line without
    // a break gives the end of the text.
    EXPECT_EQ(ScriptText_LineEnd(t.begin(), t.end()) - t.begin(), 6);
    EXPECT_EQ(ScriptText_LineEnd(t.begin() + 7, t.end()), t.end());
}

TEST(ScriptTextTest, EscapesAndLookAhead) {
    struct Case {
        const char *pair;
        char c;
    } escapes[] = {{"\\n", '\n'}, {"\\r", '\n'}, {"\\\"", '"'}, {"\\\\", '\\'}, {"\\q", 'q'}, {"\\\n", '\n'}};
    for (const Case &e : escapes) {
        // The cursor starts on the backslash and ends two bytes on. No end is passed, so the
        // caller must know that both bytes exist.
        const char *p = e.pair;
        EXPECT_EQ(ScriptText_Escape(&p), e.c) << e.pair;
        EXPECT_EQ(p, e.pair + 2);
    }

    struct Ahead {
        std::string text;
        // Whether a token follows before the next line break, and whether one follows when breaks
        // may be crossed.
        bool same, across;
    } aheads[] = {{"  x", true, true}, {" \n x", false, true}, {" \n ", false, false}, {"", false, false}};
    for (const Ahead &a : aheads) {
        const Text t(a.text);
        EXPECT_EQ(ScriptText_TokenAhead(t.begin(), t.end(), false), a.same) << a.text;
        EXPECT_EQ(ScriptText_TokenAhead(t.begin(), t.end(), true), a.across) << a.text;
    }
}

TEST(ScriptTextTest, QuotedStringsStopWhereTheySay) {
    struct Case {
        std::string text;  // after the opening quote
        size_t maxLen;
        // An escaped line break is kept in the string either way; this only decides whether it
        // also advances the line number.
        bool countEscapedBreaks;
        scriptString_t stop;
        std::string read;
        // Behind the quote for a closed string, but on the break itself for
        // SCRIPT_STRING_AT_BREAK, so the caller still meets that break.
        size_t offset;  // where the cursor stops
        int lines;
    } cases[] = {
        {"two words\" x", 32, false, SCRIPT_STRING_CLOSED, "two words", 10, 0},
        {"\" x", 32, false, SCRIPT_STRING_CLOSED, "", 1, 0},
        {"a \\\"b\\\" \\n\" x", 32, false, SCRIPT_STRING_CLOSED, "a \"b\" \n", 11, 0},
        {"a;b // c\"", 32, false, SCRIPT_STRING_CLOSED, "a;b // c", 9, 0},
        {"\xC3\xA9\"", 32, false, SCRIPT_STRING_CLOSED, "\xC3\xA9", 3, 0},
        {"open", 32, false, SCRIPT_STRING_AT_END, "open", 4, 0},
        {"last\\", 32, false, SCRIPT_STRING_AT_END, "last\\", 5, 0},  // a final backslash is itself
        {"ab\ncd\"", 32, false, SCRIPT_STRING_AT_BREAK, "ab", 2, 0},
        {"ab\\\ncd\"", 32, false, SCRIPT_STRING_CLOSED, "ab\ncd", 7, 0},
        {"ab\\\ncd\"", 32, true, SCRIPT_STRING_CLOSED, "ab\ncd", 7, 1},
        {"abcd\"", 4, false, SCRIPT_STRING_CLOSED, "abcd", 5, 0},        // exactly the limit
        {"abcde\"", 4, false, SCRIPT_STRING_TOO_LARGE, "abcd", 5, 0},    // past the one that did not fit
        {"abcd\\\n\"", 4, true, SCRIPT_STRING_TOO_LARGE, "abcd", 6, 1},  // counted all the same
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Text t(c.text);
        const char *p = t.begin();
        // The limit leaves out the terminator, so the largest maxLen of 32 needs 33 bytes. The 'z'
        // fill makes a missing terminator show up in the text read back.
        char out[33];
        memset(out, 'z', sizeof(out));
        int32_t line = 1;
        EXPECT_EQ(ScriptText_ReadString(&p, t.end(), out, c.maxLen, &line, c.countEscapedBreaks), c.stop);
        EXPECT_EQ(std::string(out), c.read);
        EXPECT_EQ((size_t)(p - t.begin()), c.offset);
        EXPECT_EQ(line, 1 + c.lines);
    }
}

namespace {

// A tokenizer of one token a line, to count with.
struct LineReader {
    std::vector<std::string> lines;
    // Starts beyond the lines, so a count that forgot to rewind would find nothing.
    size_t at = 99;
    int rewinds = 0;
    void Rewind() {
        at = 0;
        rewinds++;
    }
    // Answers no unless breaks may be crossed, so the counting loop has to ask with crossline set.
    int TokenAvailable(int crossline) { return crossline && at < lines.size(); }
    const char *GetLine(int) { return lines[at++].c_str(); }
};

}  // namespace

TEST(ScriptTextTest, LinesAreCountedFromTheStart) {
    LineReader r;
    r.lines = {"a", "b", "c"};
    EXPECT_EQ(ScriptText_CountLines(r), 3);
    EXPECT_EQ(r.rewinds, 1);
    // Counting uses up the reader: it is left behind the last line, and must be rewound before the
    // lines can be read.
    EXPECT_EQ(r.at, 3u);
    r.lines.clear();
    EXPECT_EQ(ScriptText_CountLines(r), 0);
}
