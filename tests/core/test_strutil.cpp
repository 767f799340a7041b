// String helpers: bounded formatting and copies, signed-byte comparisons,
// colour codes, paths, the hash, the name tables, the grow list and byte
// order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/common.h"
#include "core/strutil.h"
#include "support/test_support.h"

namespace {

// Checks the engine's string, path, hash, name table, grow list and byte order helpers, mostly by
// running tables of inputs with their expected results. Tests of bounded writes fill a larger
// buffer with '#' first, so a changed byte just behind the given size reveals an overrun. Printed
// warnings are collected by a PrintCapture that must exist before the call, and recoverable errors
// are expected through ExpectDrop. Fatal misuse runs under EXPECT_EXIT in a child process, which
// must end with code 1, so the parent's data stays as it was.
class StrutilTest : public tw::CoreTest {};

using tw::ExpectDrop;

/* ----------------------------------------------------------- formatting */

TEST_F(StrutilTest, ComSprintfCutsAndWarns) {
    struct Case {
        const char *text;
        int size;
        const char *kept;
        // The length written when the text fits, otherwise the size. Ten characters return 10 for
        // both size 10 (cut) and size 11 (whole), so a caller detects a cut by result >= size.
        int result;
        // The bytes "required" are the size plus one and not the real need: ten characters into 8
        // bytes report 9, although 11 would be needed.
        const char *warning;  // null: no warning
    };
    const Case cases[] = {
        {"0123456789", 8, "0123456", 8, "Com_sprintf: Output length 8 too short, require 9 bytes.\n"},
        {"0123456789", 10, "012345678", 10, "Com_sprintf: Output length 10 too short, require 11 bytes.\n"},
        {"0123456789", 11, "0123456789", 10, nullptr},
        {"0123456789", 64, "0123456789", 10, nullptr},
        {"", 1, "", 0, nullptr},
        {"x", 1, "", 1, "Com_sprintf: Output length 1 too short, require 2 bytes.\n"},
    };
    for (const Case &c : cases) {
        char buf[80];
        memset(buf, '#', sizeof(buf));
        // Made anew for each row, so that a warning from one row can't be taken for the next
        // one's.
        tw::PrintCapture cap;
        int r = Com_sprintf(buf, c.size, "%s", c.text);
        EXPECT_EQ(r, c.result) << c.text << " into " << c.size;
        EXPECT_STREQ(buf, c.kept);
        EXPECT_EQ(buf[c.size], '#') << "wrote past the size";
        EXPECT_EQ(cap.text(), c.warning ? c.warning : "") << c.text << " into " << c.size;
    }
}

static char vsBuf[6];
// The attribute has a declaration of its own because GCC does not accept one after the parameter
// list of a function definition. The numbers are the positions of fmt and of the first variable
// argument.
static int RunVsnprintf(size_t size, const char *fmt, ...) PRINTF_LIKE(2, 3);
// Q_vsnprintf takes a va_list, which only a variadic function can build, so the tests reach it
// through this wrapper.
static int RunVsnprintf(size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = Q_vsnprintf(vsBuf, size, fmt, ap);
    va_end(ap);
    return r;
}

TEST_F(StrutilTest, VsnprintfAlwaysTerminates) {
    char *buf = vsBuf;
    auto run = RunVsnprintf;
    EXPECT_EQ(run(sizeof(vsBuf), "%d-%d", 12, 34), 5);
    EXPECT_STREQ(buf, "12-34");
    // "123-456" needs seven characters. Five and the terminator fit, and the result is the size,
    // 6, where the standard vsnprintf would return 7.
    EXPECT_EQ(run(sizeof(vsBuf), "%d-%d", 123, 456), 6);
    EXPECT_STREQ(buf, "123-4");
    // One byte has room for the terminator alone, and the result is again the size.
    EXPECT_EQ(run(1, "%s", "abc"), 1);
    EXPECT_STREQ(buf, "");
}

TEST_F(StrutilTest, VaRotatesTwoBuffers) {
    char *a = va("first %d", 1);
    char *b = va("second %d", 2);
    // Two results can be used side by side, for example in one call's arguments, but a result
    // lasts only until the second va call after it.
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "first 1");
    EXPECT_STREQ(b, "second 2");
    char *c = va("third %d", 3);
    EXPECT_EQ(c, a);  // the third result overwrites the first
    EXPECT_STREQ(a, "third 3");
    EXPECT_STREQ(b, "second 2");
}

TEST_F(StrutilTest, VaCutsOutputAtItsBuffer) {
    std::string huge(40000, 'q');
    // 16383 characters and the terminator fill the buffer exactly; 16384 is the first length to be
    // cut.
    for (size_t len : {16383u, 16384u, 16385u, 40000u}) {
        // Takes the other buffer before the long text is formatted, so that an overrun could show
        // up in it.
        char *other = va("%s", "keep me");
        char *r = va("%s", huge.substr(0, len).c_str());
        EXPECT_EQ(strlen(r), std::min<size_t>(len, 16383)) << len;
        EXPECT_STREQ(other, "keep me") << "the other buffer was overrun, length " << len;
    }
    // A formatted number that straddles the end is cut, not written past it.
    char *r = va("%s%d", huge.substr(0, 16380).c_str(), 123456789);
    // 16380 characters leave room for three of the nine digits before the terminator.
    EXPECT_EQ(strlen(r), 16383u);
    EXPECT_EQ(std::string(r + 16380), "123");
}

/* ------------------------------------------------------ copy and append */

TEST_F(StrutilTest, StrncpyzBoundsAndZeroFills) {
    struct Case {
        const char *src;
        // Includes the terminator: "hello" needs 6, and a size of 5 keeps "hell".
        size_t size;
        const char *out;
    };
    const Case cases[] = {
        {"hello", 1, ""}, {"hello", 2, "h"}, {"hello", 5, "hell"},
        {"hello", 6, "hello"}, {"hello", 16, "hello"}, {"", 4, ""},
    };
    for (const Case &c : cases) {
        char buf[20];
        memset(buf, '#', sizeof(buf));
        Q_strncpyz(buf, c.src, c.size);
        EXPECT_STREQ(buf, c.out);
        // Every byte from the terminator to the end of the size must be zero, not just the first:
        // "hello" in 16 bytes clears offsets 5 to 15. Code that stores or compares whole buffers
        // can rely on this.
        for (size_t i = strlen(c.out); i < c.size; i++) EXPECT_EQ(buf[i], '\0') << c.src << " size " << c.size << " at " << i;
        EXPECT_EQ(buf[c.size], '#') << "wrote past the size";
    }
}

TEST_F(StrutilTest, StrcatAppendsWithinSize) {
    char buf[12] = "abc";
    Q_strcat(buf, sizeof(buf), "def");
    EXPECT_STREQ(buf, "abcdef");
    // The size is that of the whole buffer and not of the room left. Six characters of at most
    // eleven are in place, so five more fit.
    Q_strcat(buf, sizeof(buf), "ghijklmnop");
    EXPECT_STREQ(buf, "abcdefghijk");
    Q_strcat(buf, sizeof(buf), "x");  // full: nothing more fits
    EXPECT_STREQ(buf, "abcdefghijk");
}

TEST_F(StrutilTest, StrreplaceReplacesTheFirstOccurrence) {
    struct Case {
        const char *text;
        // Bounds the result with its terminator: "aXYZWc" would need 7 bytes, so a size of 6 drops
        // the text behind the replacement.
        int size;
        const char *find, *replace;
        qboolean replaced;
        const char *out;
    };
    const Case cases[] = {
        {"one two one", 64, "one", "three", qtrue, "three two one"},
        {"one two one", 64, "two", "", qtrue, "one  one"},
        {"one two one", 64, "four", "x", qfalse, "one two one"},
        {"abc", 6, "b", "XYZW", qtrue, "aXYZW"},  // cut to the size
        {"abc", 64, "c", "cc", qtrue, "abcc"},
    };
    for (const Case &c : cases) {
        char buf[64];
        // Filled by the real buffer size; the row's smaller size is given to Q_strreplace alone.
        Q_strncpyz(buf, c.text, sizeof(buf));
        EXPECT_EQ(Q_strreplace(buf, c.size, c.find, c.replace), c.replaced) << c.text;
        EXPECT_STREQ(buf, c.out) << c.text;
    }
}

using StrutilDeathTest = StrutilTest;

TEST_F(StrutilDeathTest, CopyAndAppendMisuseIsFatal) {
    char buf[8] = "abcdefg";
    EXPECT_EXIT(Q_strncpyz(nullptr, "x", 4), ::testing::ExitedWithCode(1), "Q_strncpyz: NULL dest");
    EXPECT_EXIT(Q_strncpyz(buf, nullptr, 4), ::testing::ExitedWithCode(1), "Q_strncpyz: NULL src");
    EXPECT_EXIT(Q_strncpyz(buf, "x", 0), ::testing::ExitedWithCode(1), "Q_strncpyz: destsize < 1");
    // Seven characters and a terminator already exceed a size of 7, so the call fails before it
    // appends anything. The same text with a size of 8 would merely be full.
    EXPECT_EXIT(Q_strcat(buf, 7, "x"), ::testing::ExitedWithCode(1), "Q_strcat: already overflowed");
    EXPECT_EXIT(Q_strreplace(buf, 5, "a", "b"), ::testing::ExitedWithCode(1), "Q_strreplace: already overflowed");
}

/* -------------------------------------------------------------- compare */

TEST_F(StrutilTest, ComparisonsFoldCaseAndUseSignedBytes) {
    struct Case {
        const char *a, *b;
        // Bounds Q_stricmpn and Q_strncmp only. With 0 both call "x" and "y" equal, while
        // Q_stricmp still finds -1.
        int n;
        // The results are exactly -1, 0 or 1, not just a sign. For "abcX" and "ABCy" with n = 3,
        // folding makes the bounded parts equal, the unbounded compare goes on to X < Y, and the
        // exact compare gives 1 because 'a' (97) is above 'A' (65).
        int icmpn, icmp, ncmp;
    };
    const Case cases[] = {
        {"abc", "ABC", 99, 0, 0, 1},
        {"abc", "abd", 99, -1, -1, -1},
        {"abd", "ABC", 99, 1, 1, 1},
        {"abc", "abcd", 99, -1, -1, -1},
        {"abcX", "ABCy", 3, 0, -1, 1},
        {"abcX", "abcY", 3, 0, -1, 0},
        {"", "", 99, 0, 0, 0},
        {"x", "y", 0, 0, -1, 0},
        // Letters fold to upper case, so '_' (95) sorts above 'a' as 'A' (65).
        {"_", "a", 99, 1, 1, -1},
        // Bytes 128..255 count as negative: below every ASCII character.
        {"\x80", "a", 99, -1, -1, -1},
        {"\xff", " ", 99, -1, -1, -1},
        {"a\xe9", "a", 99, -1, -1, -1},  // even below the terminator
        {"\xe9", "\xe9", 99, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Q_stricmpn(c.a, c.b, c.n), c.icmpn) << c.a << " / " << c.b;
        EXPECT_EQ(Q_stricmp(c.a, c.b), c.icmp) << c.a << " / " << c.b;
        EXPECT_EQ(Q_strncmp(c.a, c.b, c.n), c.ncmp) << c.a << " / " << c.b;
    }
}

TEST_F(StrutilTest, NullTextsCompareDifferently) {
    // The bounded form orders null below a text and finds two nulls equal.
    EXPECT_EQ(Q_stricmpn(nullptr, nullptr, 5), 0);
    EXPECT_EQ(Q_stricmpn(nullptr, "a", 5), -1);
    EXPECT_EQ(Q_stricmpn("a", nullptr, 5), 1);
    // The unbounded form returns -1 as soon as either side is null, even for two nulls, so callers
    // can't use 0 to learn that both are missing.
    EXPECT_EQ(Q_stricmp(nullptr, nullptr), -1);
    EXPECT_EQ(Q_stricmp(nullptr, "a"), -1);
    EXPECT_EQ(Q_stricmp("a", nullptr), -1);
}

TEST_F(StrutilTest, SearchHelpers) {
    const char *text = "Path/To/File.TXT";
    EXPECT_EQ(Q_stristr(text, "to/f"), text + 5);
    EXPECT_EQ(Q_stristr(text, "txt"), text + 13);
    // An empty search text matches at the start, as with strstr.
    EXPECT_EQ(Q_stristr(text, ""), text);
    // The text ends in the middle of this match, so the search has to stop at the terminator.
    EXPECT_EQ(Q_stristr(text, "txtx"), nullptr);
    EXPECT_EQ(Q_stristr("", "a"), nullptr);

    EXPECT_EQ(Q_strrchr(text, '/'), text + 7);
    EXPECT_EQ(Q_strrchr(text, 'P'), text);
    EXPECT_EQ(Q_strrchr(text, 'z'), nullptr);
    // The terminator counts as part of the text, as with strrchr, so searching for 0 gives its
    // address.
    EXPECT_EQ(Q_strrchr(text, 0), text + strlen(text));
}

/* ------------------------------------------------------ case and colour */

TEST_F(StrutilTest, CaseChangesOnlyAsciiLetters) {
    char a[] = "MiXeD 123 _\xc9\xe9";
    // The change is made in place and the argument is returned, which lets calls be nested. The
    // bytes \xc9 and \xe9 are a case pair in Latin-1 and must both stay, whatever the locale.
    EXPECT_EQ(Q_strlwr(a), a);
    EXPECT_STREQ(a, "mixed 123 _\xc9\xe9");
    EXPECT_STREQ(Q_strupr(a), "MIXED 123 _\xc9\xe9");
}

TEST_F(StrutilTest, CleanStrAndPrintStrlen) {
    struct Case {
        const char *in, *clean;
        // Leaves out colour codes but counts control and high bytes, so it can exceed the cleaned
        // length: "tab\there\n" counts 9 and cleans to 7 characters.
        int printLen;
    };
    const Case cases[] = {
        {"plain", "plain", 5},
        {"^1red^7white", "redwhite", 8},
        {"^^1x", "^x", 2},         // the second caret starts the code
        {"^", "^", 1},             // a caret at the end stays
        {"a^ b", "a^ b", 4},       // caret before a space is no code
        {"^a^Z^9", "", 0},
        {"tab\there\n", "tabhere", 9},  // control bytes go, but still count
        {"\xe9t\xe9", "t", 3},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Q_PrintStrlen(c.in), c.printLen) << c.in;
        char buf[64];
        // Q_CleanStr edits the text it is given, so it needs a writable copy of the literal.
        Q_strncpyz(buf, c.in, sizeof(buf));
        EXPECT_STREQ(Q_CleanStr(buf), c.clean) << c.in;
    }
    EXPECT_EQ(Q_PrintStrlen(nullptr), 0);
}

TEST_F(StrutilTest, CharacterClasses) {
    // Covers a byte passed as signed char (-128 to 127) as well as unsigned (up to 255). Both
    // forms must give the same kind of answer: only ASCII letters and printable ASCII count.
    for (int c = -128; c < 256; c++) {
        bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(!!Q_islower(c), lower) << c;
        EXPECT_EQ(!!Q_isupper(c), upper) << c;
        EXPECT_EQ(!!Q_isalpha(c), lower || upper) << c;
        EXPECT_EQ(!!Q_isprint(c), c >= 32 && c <= 126) << c;
    }
}

TEST_F(StrutilTest, NumberTests) {
    struct Case {
        const char *s;
        bool number;
    };
    const Case cases[] = {
        {"0", true}, {"-12", true}, {"3.25", true}, {"1e5", true}, {".5", true},
        {"", false}, {"abc", false}, {"12abc", false}, {"1.2.3", false}, {"-", false},
    };
    // The whole text has to be a number: "12abc" fails although it starts with one.
    for (const Case &c : cases) EXPECT_EQ(!!Q_isanumber(c.s), c.number) << c.s;
    EXPECT_FALSE(Q_isanumber(nullptr));

    EXPECT_TRUE(Q_isintegral(3.0f));
    EXPECT_TRUE(Q_isintegral(-7.0f));
    // A check that converts to int would be undefined for this value.
    EXPECT_TRUE(Q_isintegral(1e20f));  // beyond int range, still whole
    EXPECT_FALSE(Q_isintegral(3.5f));
    EXPECT_FALSE(Q_isintegral(-0.25f));
    // NaN is unequal even to itself, so it can't count as whole.
    EXPECT_FALSE(Q_isintegral(std::numeric_limits<float>::quiet_NaN()));
}

/* ---------------------------------------------------------------- paths */

TEST_F(StrutilTest, PathComponentsAndExtensions) {
    struct Case {
        // Expected from COM_SkipPath, COM_StripExtension and COM_GetExtension in turn. Both slash
        // kinds end a folder, and a dot in a folder name is no extension: "maps/a.b/c" has none. A
        // name that starts with its only dot, ".cfg", keeps it, while "name." loses the dot and
        // yields an empty extension.
        const char *path, *skip, *stripped, *ext;
    };
    const Case cases[] = {
        {"maps/a.b/c", "c", "maps/a.b/c", ""},
        {".cfg", ".cfg", ".cfg", ""},
        {"x.tar.gz", "x.tar.gz", "x.tar", "gz"},
        {"dir\\file.wav", "file.wav", "dir\\file", "wav"},
        {"sound/", "", "sound/", ""},
        {"name.", "name.", "name", ""},
        {"a/b/c.bsp", "c.bsp", "a/b/c", "bsp"},
        {"noext", "noext", "noext", ""},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(COM_SkipPath(c.path), c.skip) << c.path;
        char out[64];
        COM_StripExtension(c.path, out, sizeof(out));
        EXPECT_STREQ(out, c.stripped) << c.path;
        EXPECT_STREQ(COM_GetExtension(c.path), c.ext) << c.path;
        Q_strncpyz(out, c.path, sizeof(out));
        // Source and destination are the same buffer here, so the destination must not be cleared
        // before the source is read.
        COM_StripExtension(out, out, sizeof(out));  // in place, as callers do
        EXPECT_STREQ(out, c.stripped) << c.path;
    }
    char small[6];
    COM_StripExtension("abcdefgh.txt", small, sizeof(small));
    // The output is bounded too: six bytes keep five characters of the stripped name.
    EXPECT_STREQ(small, "abcde");
}

TEST_F(StrutilTest, DefaultExtension) {
    struct Case {
        // The extension to add brings its own dot, unlike the result of COM_GetExtension. It is
        // added only when the path has none, so "c.txt" is left alone even if ".cfg" is asked for.
        const char *path, *ext, *out;
    };
    const Case cases[] = {
        {"maps/a.b/c", ".bsp", "maps/a.b/c.bsp"},
        {"c.cfg", ".cfg", "c.cfg"},
        {"c.txt", ".cfg", "c.txt"},
        {"dir\\name", ".wav", "dir\\name.wav"},
        {"", ".cfg", ".cfg"},
    };
    for (const Case &c : cases) {
        char buf[64];
        Q_strncpyz(buf, c.path, sizeof(buf));
        COM_DefaultExtension(buf, sizeof(buf), c.ext);
        EXPECT_STREQ(buf, c.out) << c.path;
    }
    // The result is bounded by the size, with the usual warning.
    char buf[8] = "abcde";
    tw::PrintCapture cap;
    COM_DefaultExtension(buf, sizeof(buf), ".cfg");
    // "abcde.cfg" needs ten bytes with its terminator, so eight keep seven characters.
    EXPECT_STREQ(buf, "abcde.c");
    EXPECT_NE(cap.text().find("Com_sprintf: Output length 8 too short"), std::string::npos);
    // At most 255 characters of the path are kept.
    std::string longPath(300, 'p');
    char big[400];
    Q_strncpyz(big, longPath.c_str(), sizeof(big));
    COM_DefaultExtension(big, sizeof(big), ".x");
    // The buffer of 400 could hold all 302 characters, so the cut comes from the limit on the
    // path: 255 kept and the extension behind them.
    EXPECT_EQ(std::string(big), std::string(255, 'p') + ".x");
}

TEST_F(StrutilTest, HasExtensionAndSlashes) {
    // Letter case is ignored.
    EXPECT_TRUE(COM_HasExtension("model.TIK", ".tik"));
    EXPECT_TRUE(COM_HasExtension("a.tik", "a.tik"));
    // A name shorter than the extension must give false without looking before its start.
    EXPECT_FALSE(COM_HasExtension("tik", ".tik"));
    // The extension has to be the end of the name; finding it earlier is not enough.
    EXPECT_FALSE(COM_HasExtension("a.tiki", ".tik"));
    char p[] = "a\\b\\\\c/d";
    // Each backslash becomes one slash, so a doubled one stays doubled and the length never
    // changes.
    Com_BackslashToSlash(p);
    EXPECT_STREQ(p, "a/b//c/d");
}

/* -------------------------------------------------------- other helpers */

TEST_F(StrutilTest, HashKeyUsesSignedBytes) {
    struct Case {
        const char *text;
        int maxlen;
        // The factor starts at 119 and grows by one per character. "ab" sums 97*119 + 98*120 =
        // 23303, and 23303 ^ (23303 >> 10), that is 23303 ^ 22, gives 23313. In "\xe9t\xe9" the
        // outer bytes count as -23: -2737 + 13920 - 2783 = 8400, and 8400 ^ 8 = 8408.
        int hash;
    };
    const Case cases[] = {
        {"", 99, 0},
        {"a", 99, 11548},       // 97*119 = 11543; ^ (11543 >> 10)
        {"ab", 99, 23313},
        {"abc", 2, 23313},      // the length bound stops the sum
        {"ab", 0, 0},
        {"\xff", 99, -119},     // signed: -1*119, shifted arithmetically
        {"\xe9t\xe9", 99, 8408},
        {"Hello, World", 99, 136501},
    };
    for (const Case &c : cases) EXPECT_EQ(Com_HashKey(c.text, c.maxlen), c.hash) << c.text;
    // A very long text wraps without undefined behaviour and stays stable.
    std::string longText(200000, 'z');
    // The weighted sum reaches about 2.4e12, far beyond 32 bits. No value is named; the two calls
    // only have to agree.
    EXPECT_EQ(Com_HashKey(longText.c_str(), (int)longText.size()),
              Com_HashKey(longText.c_str(), (int)longText.size()));
}

TEST_F(StrutilTest, ClampParseHexShorten) {
    // The arguments are minimum, maximum and value, in that order.
    EXPECT_EQ(Com_Clamp(0, 10, -5), 0);
    EXPECT_EQ(Com_Clamp(0, 10, 15), 10);
    EXPECT_EQ(Com_Clamp(0, 10, 5.5f), 5.5f);

    struct Hex {
        const char *text;
        // -1 marks text that is not hexadecimal. The prefix must be a lower-case "0x", though the
        // digits may have either case, and the prefix alone reads as 0.
        int value;
    };
    const Hex hexes[] = {
        {"0x1F", 31}, {"0xff", 255}, {"0xAbC", 0xabc}, {"0x0", 0}, {"0x", 0},
        {"0X1F", -1}, {"1F", -1}, {"0x1G", -1}, {"0x 1", -1}, {"", -1},
    };
    for (const Hex &h : hexes) EXPECT_EQ(Com_ParseHex(h.text), h.value) << h.text;
    EXPECT_EQ(Com_ParseHex(nullptr), -1);

    // Com_ShortenString is given no size, so the caller has to supply a buffer large enough for
    // its result; these cases use 64 bytes.
    char dest[64];
    std::string s64(64, 'a');
    Com_ShortenString(dest, s64.c_str());
    // 64 characters are one too many for the buffer with its terminator, yet the text is simply
    // cut to 63, without the dots.
    EXPECT_EQ(std::string(dest), std::string(63, 'a'));
    std::string s100;
    for (int i = 0; i < 100; i++) s100 += (char)('A' + i % 26);
    Com_ShortenString(dest, s100.c_str());
    // Longer text keeps both ends: 28 characters, five for " ... ", and the 29 from offset 71 on,
    // which makes 62.
    EXPECT_EQ(std::string(dest), s100.substr(0, 28) + " ... " + s100.substr(71));
    EXPECT_EQ(strlen(dest), 62u);
    Com_ShortenString(dest, "short");
    EXPECT_STREQ(dest, "short");
}

TEST_F(StrutilTest, SoundNameTables) {
    const char *envs[] = {"generic", "paddedcell", "room", "bathroom", "livingroom", "stoneroom",
                          "auditorium", "concerthall", "cave", "arena", "hangar", "carpetedhallway",
                          "hallway", "stonecorridor", "alley", "forest", "city", "mountains", "quarry",
                          "plain", "parkinglot", "sewerpipe", "underwater", "drugged", "dizzy", "psychotic"};
    // Name and index must map to each other in both directions, so the order of this list is part
    // of what is tested. The upper-case copy shows that the lookup ignores case.
    for (int i = 0; i < 26; i++) {
        EXPECT_STREQ(Com_EnvironmentName(i), envs[i]);
        EXPECT_EQ(Com_EnvironmentIndex(envs[i]), i);
        char upper[32];
        Q_strncpyz(upper, envs[i], sizeof(upper));
        EXPECT_EQ(Com_EnvironmentIndex(Q_strupr(upper)), i);
    }
    const char *moods[] = {"none", "normal", "action", "suspense", "mystery", "success", "failure", "surprise",
                           "special", "aux1", "aux2", "aux3", "aux4", "aux5", "aux6", "aux7"};
    for (int i = 0; i < 16; i++) {
        EXPECT_STREQ(Com_MusicMoodName(i), moods[i]);
        EXPECT_EQ(Com_MusicMoodIndex(moods[i]), i);
    }
    EXPECT_EQ(Com_MusicMoodIndex("Suspense"), 3);
    // An index outside the table gives an empty string and not null, so the result can be printed
    // directly; 26 is the first one past the end.
    for (int bad : {-1, -1000, 26, 27, 1 << 30}) EXPECT_STREQ(Com_EnvironmentName(bad), "") << bad;
    for (int bad : {-1, 16, 17}) EXPECT_STREQ(Com_MusicMoodName(bad), "") << bad;
    EXPECT_EQ(Com_EnvironmentIndex("nowhere"), -1);
    EXPECT_EQ(Com_EnvironmentIndex(nullptr), -1);
    EXPECT_EQ(Com_MusicMoodIndex("aux8"), -1);
    EXPECT_EQ(Com_MusicMoodIndex(nullptr), -1);
    // The empty name given for a bad index is not itself found, so it can't turn back into a valid
    // mood.
    EXPECT_EQ(Com_MusicMoodIndex(""), -1);
}

/* ------------------------------------------------------------ grow list */

TEST_F(StrutilTest, GrowListGrowsAndKeepsItsElements) {
    // Start capacities from none to 100, all below the 450 elements added, so each list has to
    // grow.
    for (int start : {0, 1, 3, 100}) {
        growList_t list;
        Com_InitGrowList(&list, start);
        // Only the addresses matter: the list stores the pointers and the test never reads the
        // ints.
        static int items[450];
        // Adding returns the new element's index, which must stay right while the storage grows.
        for (int i = 0; i < 450; i++) EXPECT_EQ(Com_AddToGrowList(&list, &items[i]), i);
        EXPECT_EQ(list.currentElements, 450);
        EXPECT_GE(list.maxElements, 450);
        for (int i = 0; i < 450; i++) {
            EXPECT_EQ(Com_GrowListElement(&list, i), &items[i]);
            EXPECT_EQ(Com_GrowListIndexOf(&list, &items[i]), i);
        }
        // An address that was never added, to check the answer for "not found".
        EXPECT_EQ(Com_GrowListIndexOf(&list, &list), -1);
        if (start == 0) {
            // The steps are 100, 200, 400 and 800, the first capacity that holds 450.
            EXPECT_EQ(list.maxElements, 800);  // 100, then doubling
        }
        // Made nonzero beforehand, so that the zero found after freeing shows the field was really
        // reset.
        list.frameMemory = 1;
        Com_FreeGrowList(&list);
        EXPECT_EQ(list.elements, nullptr);
        EXPECT_EQ(list.currentElements, 0);
        EXPECT_EQ(list.maxElements, 0);
        EXPECT_EQ(list.frameMemory, 0);
    }
}

TEST_F(StrutilTest, GrowListIndexOutOfRange) {
    growList_t list;
    Com_InitGrowList(&list, 4);
    int x;
    Com_AddToGrowList(&list, &x);
    // The same pointer again: duplicates are kept, so the count is 2.
    Com_AddToGrowList(&list, &x);
    // The limit is the number of elements and not the capacity: index 2 fails although there is
    // room for 4.
    ExpectDrop([&] { Com_GrowListElement(&list, 2); }, "Com_GrowListElement: 2 out of range of 2");
    ExpectDrop([&] { Com_GrowListElement(&list, -1); }, "Com_GrowListElement: -1 out of range of 2");
    // The list is still usable after the rejected calls.
    EXPECT_EQ(Com_GrowListElement(&list, 1), &x);
    Com_FreeGrowList(&list);
    // A freed list can be initialised and used again.
    Com_InitGrowList(&list, 4);
    ExpectDrop([&] { Com_GrowListElement(&list, 0); }, "Com_GrowListElement: 0 out of range of 0");
    Com_FreeGrowList(&list);
}

TEST_F(StrutilDeathTest, GrowListWithNegativeCapacityIsFatal) {
    // Com_InitGrowList accepts the negative capacity, and the error comes only with the first
    // element added.
    EXPECT_EXIT({
        growList_t list;
        Com_InitGrowList(&list, -5);
        int x;
        Com_AddToGrowList(&list, &x);
    }, ::testing::ExitedWithCode(1), "Com_AddToGrowList: maxElements = -5");
}

/* ----------------------------------------------------------- byte order */

TEST_F(StrutilTest, ByteOrder) {
    Swap_Init();
    EXPECT_EQ(ShortSwap(0x1234), 0x3412);
    // The result is a signed 16-bit value, here -256, so the plain constant 0xff00 (65280) would
    // not match without the cast.
    EXPECT_EQ(ShortSwap(0x00ff), (int16_t)0xff00);  // signed result
    EXPECT_EQ(ShortSwap((int16_t)0x80ff), (int16_t)0xff80);
    EXPECT_EQ(ShortNoSwap(-2), -2);
    EXPECT_EQ(LongSwap(0x12345678), 0x78563412);
    EXPECT_EQ(LongSwap((int32_t)0xff000001), 0x010000ff);
    EXPECT_EQ(LongNoSwap(-77), -77);
    EXPECT_EQ(Long64Swap(0x0102030405060708LL), 0x0807060504030201LL);
    EXPECT_EQ(Long64NoSwap(-5), -5);
    // Swapping twice or not at all both give the value back, so this holds on either byte order.
    EXPECT_EQ(BigShort(BigShort(0x1234)), 0x1234);
    // Expects no change, which is right only where the host itself is little-endian.
    EXPECT_EQ(LittleLong(0x12345678), 0x12345678);

    // Unaligned reads through pointers, in file order (little-endian).
    const unsigned char bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x04};
    // Starting at offset 1 skips the 0xAA and gives an address that need not be aligned. The bytes
    // 01 02 read as 0x0201, low byte first.
    EXPECT_EQ(ShortNoSwapPtr(bytes + 1), 0x0201);
    EXPECT_EQ(LongNoSwapPtr(bytes + 1), 0x04030201);

    float one = 1.0f, swapped;
    swapped = FloatSwap(&one);
    EXPECT_EQ(FloatSwap(&swapped), 1.0f);
    uint32_t bits;
    // Swapped bytes are no longer a meaningful float, so the bit pattern is compared, copied with
    // memcpy because reading a float through an integer pointer is undefined.
    memcpy(&bits, &swapped, 4);
    EXPECT_EQ(bits, 0x0000803Fu);  // 1.0f is 0x3F800000
    EXPECT_EQ(FloatNoSwap(&one), 1.0f);

    unsigned char d4[4], d2[2];
    CopyLongSwap(d4, bytes + 1);
    // The arrays have no terminator, so both strings are built with an explicit length. The copies
    // reverse the bytes: 01 02 03 04 becomes 04 03 02 01.
    EXPECT_EQ(std::string((char *)d4, 4), std::string("\x04\x03\x02\x01", 4));
    CopyShortSwap(d2, bytes + 1);
    EXPECT_EQ(std::string((char *)d2, 2), std::string("\x02\x01", 2));
}

}  // namespace
