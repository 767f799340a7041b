// The string class: sharing, copy-on-write, the growth rule, aliasing of a
// string's own text, comparisons and the buffer and path helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/script_exception.h"
#include "objects/str.h"

// Exercises a reference-counted string through its public calls and watches the sharing from
// outside: equal c_str pointers mean two strings use one block, and capacity shows how that block
// was sized. shareCount gives the owners beyond the first, so 0 is a sole owner and -1 means the
// string has no record at all. Most tests build a string, copy or edit it, then check that the
// other owners kept their text. The last two tests cover the exception type that carries such a
// string, whose pending flags are static and are used up by the next exception built.
TEST(Str, EmptyTextsHoldNoRecord) {
    str a, b(""), c("x");
    str d = c;
    d = "";
    for (const str *s : {&a, &b, &d}) {
        EXPECT_EQ(s->shareCount(), -1);
        EXPECT_EQ(s->length(), 0u);
        EXPECT_STREQ(s->c_str(), "");
    }
    str e;
    e += "";
    e += str();
    EXPECT_EQ(e.shareCount(), -1);
    str n(static_cast<const char *>(nullptr));
    EXPECT_EQ(n.length(), 0u);
}

// A new text gets its length plus one for the terminator, without rounding: "-0.250" has 6
// characters and a capacity of 7. The float constructor prints three decimals, unlike appending a
// float, which prints six.
TEST(Str, ConstructionSizesExactly) {
    struct Case {
        str s;
        const char *text;
        size_t capacity;
    } cases[] = {
        {str("abcd"), "abcd", 5},
        {str('q'), "q", 2},
        {str(-42), "-42", 4},
        {str(1.5f), "1.500", 6},
        {str(-0.25f), "-0.250", 7},
    };
    // Taken by reference because copying a Case would copy its string too, and shareCount would
    // then read 1 instead of 0.
    for (auto &c : cases) {
        EXPECT_STREQ(c.s.c_str(), c.text);
        EXPECT_EQ(c.s.length(), strlen(c.text));
        EXPECT_EQ(c.s.capacity(), c.capacity) << c.text;
        EXPECT_EQ(c.s.shareCount(), 0);
    }
}

TEST(Str, CopiesShareUntilOneWrites) {
    str a("hello");
    str b(a);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.shareCount(), 1);

    // The append needs a private block, so b leaves the shared record and a drops back to a count
    // of 0.
    b += " world";
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_EQ(a.length(), 5u);
    EXPECT_STREQ(b.c_str(), "hello world");
    EXPECT_EQ(a.shareCount(), 0);
    EXPECT_EQ(b.shareCount(), 0);

    str c = a;
    // Indexing a non-const string hands out a writable reference, so the text must be made private
    // before the write lands.
    c[0] = 'j';
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(c.c_str(), "jello");
    // A private copy rounds its block up to a multiple of 20.
    EXPECT_EQ(c.capacity(), 20u);
    // The owner left behind keeps its exact block of 5 characters plus terminator; only the copy
    // that wrote was rounded.
    EXPECT_EQ(a.capacity(), 6u);

    // The last owner's release frees; the others keep reading.
    {
        // Three owners give a count of 2, and leaving the scope must take both extra ones off
        // again.
        str d(a), e(a);
        EXPECT_EQ(a.shareCount(), 2);
    }
    EXPECT_EQ(a.shareCount(), 0);
    EXPECT_STREQ(a.c_str(), "hello");
}

TEST(Str, GrowthRoundsToTwenty) {
    str s("abcd");
    ASSERT_EQ(s.capacity(), 5u);
    // The joined text needs 4 + 5 + 1 = 10, more than the 5 available, and 10 rounds up to 20.
    s += "efghi";
    EXPECT_EQ(s.capacity(), 20u);
    EXPECT_EQ(s.length(), 9u);
    // Kept to detect a reallocation: at 18 characters the request is 19, still below the capacity
    // of 20.
    const char *block = s.c_str();
    while (s.length() < 18) s += "x";
    EXPECT_EQ(s.c_str(), block);  // up to 18 the block stays
    s += "y";  // asks for 20, equal to the capacity: a new block of 20
    EXPECT_EQ(s.length(), 19u);
    EXPECT_EQ(s.capacity(), 20u);
    // Twenty characters and the terminator ask for 21, which rounds up to 40.
    s += "z";
    EXPECT_EQ(s.capacity(), 40u);
    EXPECT_STREQ(s.c_str(), "abcdefghixxxxxxxxxyz");

    str e;
    e += "abc";  // the first record has exactly the size asked for
    EXPECT_EQ(e.capacity(), 4u);
    // 41 rounds up to 60, and the text already held must be carried into the new block.
    e.EnsureAlloced(41);
    EXPECT_EQ(e.capacity(), 60u);
    EXPECT_STREQ(e.c_str(), "abc");
    e.EnsureAlloced(59);  // below the capacity: nothing changes
    EXPECT_EQ(e.capacity(), 60u);
}

TEST(Str, SelfAssignmentKeepsText) {
    str s("same");
    str &alias = s;
    s = alias;
    EXPECT_STREQ(s.c_str(), "same");
    // The same self-assignment through a plain pointer, which the string can't recognise by
    // comparing object addresses.
    s = s.c_str();
    EXPECT_STREQ(s.c_str(), "same");
    EXPECT_EQ(s.shareCount(), 0);
}

// A text that lives in the string's own block must be read before the block
// is released or regrown.
TEST(Str, OwnTextAssignedOrAppendedSafely) {
    str s("path/to/file");
    // The source starts 5 characters into the block being replaced, so source and target overlap.
    s = s.c_str() + 5;
    EXPECT_STREQ(s.c_str(), "to/file");

    str t("abcd");  // capacity 5: appending itself must regrow
    // This needs 4 + 4 + 1 = 9, so the block is replaced while the text to append still lies in
    // the old one.
    t += t.c_str();
    EXPECT_STREQ(t.c_str(), "abcdabcd");
    // Here the request is 8 + 2 + 1 = 11 and fits the block of 20. The source "cd" ends at the
    // terminator that the first appended character overwrites, so the length must be known before
    // copying starts.
    t += t.c_str() + 6;
    EXPECT_STREQ(t.c_str(), "abcdabcdcd");

    str u("xy");
    u += u;
    EXPECT_STREQ(u.c_str(), "xyxy");
    str v("12");
    str w(v);  // shared, then appended to itself through the copy
    // Both names hold one record, so v has to detach and still read the old text, while w must not
    // see the change.
    v += w;
    EXPECT_STREQ(v.c_str(), "1212");
    EXPECT_STREQ(w.c_str(), "12");

    // Long enough that every step reallocates.
    str grow("0123456789");
    for (int i = 0; i < 6; i++) grow += grow.c_str();
    EXPECT_EQ(grow.length(), 640u);
    // Six doublings turn 10 characters into 640, so the last ten start at 630. Checking both ends
    // shows that neither the old text nor the appended copy was damaged.
    EXPECT_EQ(std::string(grow.c_str(), 10), "0123456789");
    EXPECT_EQ(std::string(grow.c_str() + 630), "0123456789");
}

TEST(Str, IndexOutsideTextHitsScratch) {
    str s("ab");
    str shared(s);
    s[-1] = 'Z';
    // Index 2 is the terminator's place and already counts as outside, so the terminator can't be
    // overwritten this way.
    s[2] = 'Z';
    s[1000] = 'Z';
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(s.shareCount(), 1);  // a scratch write makes nothing private
    str empty;
    empty[0] = 'x';
    EXPECT_STREQ(empty.c_str(), "");
    // The const reference selects the read-only index operator, which yields 0 past the end
    // whatever was written to the scratch character before.
    const str &cs = s;
    EXPECT_EQ(cs[5], 0);
    EXPECT_EQ(cs[1], 'b');
}

TEST(Str, NumbersFormatAndAppend) {
    str s("v");
    s += 1.5f;
    EXPECT_STREQ(s.c_str(), "v1.500000");
    s += -7;
    // The value is above 2147483647, the largest 32-bit signed int, so it would come out negative
    // if it were formatted as one.
    s += 4000000000u;
    EXPECT_STREQ(s.c_str(), "v1.500000-74000000000");
    EXPECT_STREQ((str("n") + 3).c_str(), "n3");
    EXPECT_STREQ((str("u") + 3u).c_str(), "u3");
    EXPECT_STREQ((str("f") + 0.5f).c_str(), "f0.500000");
    EXPECT_STREQ(("pre" + str("fix")).c_str(), "prefix");
    EXPECT_STREQ((str("a") + str("b")).c_str(), "ab");
    s = "c";
    // A char is appended as a character, not as its number 104.
    s += 'h';
    EXPECT_STREQ(s.c_str(), "ch");
}

TEST(Str, ConcatenationLeavesOperandsAlone) {
    str a("left");
    str r = a + "right";
    EXPECT_STREQ(a.c_str(), "left");
    EXPECT_STREQ(r.c_str(), "leftright");
    str shared = a + str();
    EXPECT_EQ(shared.c_str(), a.c_str());  // nothing appended: still shared
}

TEST(Str, Equality) {
    str a("abc"), b("abc"), c("abd"), e;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(e == "");
    EXPECT_FALSE(a == "ABC");
    // A typed pointer, so the text overloads are the ones tested. Null equals nothing, not even
    // the empty string, although constructing from null gives an empty text.
    const char *null = nullptr;
    EXPECT_FALSE(e == null);
    EXPECT_FALSE(null == e);
    EXPECT_TRUE(e != null);
    EXPECT_TRUE(null != a);
}

TEST(Str, Comparisons) {
    struct Case {
        const char *a, *b;
        int n;
        // Expected results are exactly -1, 0 or 1. "abc" against "ABD" gives 1 with case, as 'a'
        // is 97 and 'A' 65, but -1 once folded, as C comes before D. Folding goes to upper case:
        // '[' is 91, below 'a' at 97 but above 'A' at 65, so the sign flips. A limit of 0 compares
        // nothing and gives 0.
        int cmp, cmpn, icmp, icmpn;
    } cases[] = {
        {"abc", "ABD", 10, 1, 1, -1, -1},
        {"a", "B", 10, 1, 1, -1, -1},
        {"abc", "abc", 10, 0, 0, 0, 0},
        {"abc", "abd", 2, -1, 0, -1, 0},
        {"ab", "abc", 10, -1, -1, -1, -1},
        {"\xe9", "a", 10, -1, -1, -1, -1},  // bytes above 127 are negative
        {"[", "a", 10, -1, -1, 1, 1},       // only a..z fold
        {"x", "y", 0, -1, 0, -1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(str::Cmp(c.a, c.b), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(str::Cmpn(c.a, c.b, c.n), c.cmpn) << c.a << " " << c.b;
        EXPECT_EQ(str::Icmp(c.a, c.b), c.icmp) << c.a << " " << c.b;
        EXPECT_EQ(str::Icmpn(c.a, c.b, c.n), c.icmpn) << c.a << " " << c.b;
    }
    EXPECT_EQ(str::Cmpn("ab\0x", "ab\0y", 4), 0);  // stops after the terminator
}

// Accepts an optional leading minus, digits and at most one dot. Empty text and a lone "-" pass as
// well, so true does not promise a digit.
TEST(Str, IsNumber) {
    struct Case {
        const char *text;
        bool number;
    } cases[] = {
        {"", true}, {"-", true}, {"-1.5", true}, {"42", true}, {".5", true},
        {"1.2.3", false}, {"1e5", false}, {"--1", false}, {"1-", false}, {" 1", false},
    };
    for (const auto &c : cases) EXPECT_EQ(str::IsNumber(c.text), c.number) << c.text;
}

TEST(Str, BufferHelpers) {
    char buf[32];
    strcpy(buf, "MiXeD 9");
    EXPECT_STREQ(str::ToLower(buf), "mixed 9");
    EXPECT_STREQ(str::ToUpper(buf), "MIXED 9");

    strcpy(buf, " \t padded text \n ");
    EXPECT_STREQ(str::TrimText(buf), "padded text");
    strcpy(buf, "   ");
    EXPECT_STREQ(str::TrimText(buf), "");

    char small[6];
    // The result is the number of characters stored, not the length wanted as with snprintf:
    // "12-abcdef" has 9, but 6 bytes hold 5 and the terminator.
    EXPECT_EQ(str::FormatBounded(small, sizeof(small), "%d-%s", 12, "abcdef"), 5);
    EXPECT_STREQ(small, "12-ab");
    EXPECT_EQ(str::FormatBounded(small, sizeof(small), "%s", "ok"), 2);
    EXPECT_STREQ(small, "ok");

    // Longer than the 64 KB work size: cut, terminated, nothing overrun.
    std::string big(70000, 'z');
    // Filled with a non-zero byte so stray writes show: the uncut text would put its terminator at
    // index 70000.
    std::string out(80000, '\xff');
    int n = str::FormatBounded(out.data(), (int)out.size(), "%s", big.c_str());
    EXPECT_EQ(n, 65535);
    EXPECT_EQ(strlen(out.c_str()), 65535u);
    EXPECT_EQ(out[70000], '\xff');
}

TEST(Str, PathEdits) {
    struct Case {
        // The extension is passed without its dot. Only a dot after the last slash or backslash
        // counts, so "dir.d/file" has no extension, and neither has ".hidden", where the dot
        // starts the name. "name." has an empty extension: nothing is added, yet removal drops the
        // dot.
        const char *in, *ext, *added, *extension, *noext, *dir, *file;
    } cases[] = {
        {"models/a.tik", "tik", "models/a.tik", "tik", "models/a", "models", "a.tik"},
        {"dir.d/file", "cfg", "dir.d/file.cfg", "", "dir.d/file", "dir.d", "file"},
        {".hidden", "x", ".hidden.x", "", ".hidden", "", ".hidden"},
        {"name.", "txt", "name.", "", "name", "", "name."},
        {"a\\b.c", "d", "a\\b.c", "c", "a\\b", "a", "b.c"},
        {"x", "y", "x.y", "", "x", "", "x"},
        {"", "y", ".y", "", "", "", ""},
    };
    for (const auto &c : cases) {
        str s(c.in);
        s.AddExtensionIfMissing(c.ext);
        EXPECT_STREQ(s.c_str(), c.added) << c.in;
        EXPECT_STREQ(str(c.in).ExtensionOf().c_str(), c.extension) << c.in;
        // Reset before each step because these edits change the string in place.
        s = c.in;
        s.RemoveExtension();
        EXPECT_STREQ(s.c_str(), c.noext) << c.in;
        s = c.in;
        s.DirectoryPart();
        EXPECT_STREQ(s.c_str(), c.dir) << c.in;
        s = c.in;
        s.FileNamePart();
        EXPECT_STREQ(s.c_str(), c.file) << c.in;
    }
}

TEST(Str, EditsMakeTextPrivate) {
    str orig("  a/b\\c  ");
    str s(orig);
    // s still shares its record with orig here, so trimming must first detach it.
    s.Trim();
    EXPECT_STREQ(s.c_str(), "a/b\\c");
    str f(s);
    f.ToForwardSlashes();
    EXPECT_STREQ(f.c_str(), "a/b/c");
    str b(s);
    b.ToBackSlashes();
    EXPECT_STREQ(b.c_str(), "a\\b\\c");
    str t(s);
    t.Truncate(3);
    EXPECT_STREQ(t.c_str(), "a/b");
    t.Truncate(10);
    EXPECT_STREQ(t.c_str(), "a/b");
    t.DropLast();
    EXPECT_STREQ(t.c_str(), "a/");
    // Only two characters are left, so asking for five empties the text.
    t.DropLast(5);
    EXPECT_STREQ(t.c_str(), "");
    EXPECT_STREQ(orig.c_str(), "  a/b\\c  ");
    EXPECT_STREQ(s.c_str(), "a/b\\c");
    str d(s);
    d.DirectoryPart();
    d.FileNamePart();
    EXPECT_STREQ(s.c_str(), "a/b\\c");
}

TEST(Str, MovesStealTheRecord) {
    str a("moved");
    const char *text = a.c_str();
    str b(static_cast<str &&>(a));
    EXPECT_EQ(b.c_str(), text);
    // The source of a move is left as a usable empty string.
    EXPECT_EQ(a.length(), 0u);
    str c("x");
    c = static_cast<str &&>(b);
    EXPECT_EQ(c.c_str(), text);
    // A move hands over the record without counting a new owner.
    EXPECT_EQ(c.shareCount(), 0);
}

TEST(Str, SelfTestHolds) { EXPECT_TRUE(str::SelfTest()); }

TEST(ScriptException, CarriesMessageAndZeroFlags) {
    try {
        throw ScriptException("Cannot cast '%s' to int", "vector");
    } catch (const ScriptException &e) {
        EXPECT_STREQ(e.string.c_str(), "Cannot cast 'vector' to int");
        EXPECT_EQ(e.firstFlag, 0);
        EXPECT_EQ(e.secondFlag, 0);
    }
    // One argument is a text, not a format.
    ScriptException plain("100% sure %s");
    EXPECT_STREQ(plain.string.c_str(), "100% sure %s");
    ScriptException empty("");
    EXPECT_EQ(empty.string.shareCount(), -1);

    str msg("shared text");
    // Built from a string, the exception shares its record instead of copying the text.
    ScriptException fromStr(msg);
    EXPECT_EQ(fromStr.string.c_str(), msg.c_str());

    // The next exception constructed takes both values and sets them back to 0, so the one after
    // it starts clean.
    ScriptException::pendingFirstFlag = 1;
    ScriptException::pendingSecondFlag = 2;
    ScriptException taken("x");
    EXPECT_EQ(taken.firstFlag, 1);
    EXPECT_EQ(taken.secondFlag, 2);
    ScriptException next("y");
    EXPECT_EQ(next.firstFlag, 0);
    EXPECT_EQ(next.secondFlag, 0);
}

TEST(ScriptException, LongMessagesAreCut) {
    std::string big(5000, 'm');
    ScriptException e("%s!", big.c_str());
    // 5001 characters are cut to 4095, which also loses the closing "!".
    EXPECT_EQ(e.string.length(), 4095u);
    try {
        ScriptError("%d%%", 50);
        FAIL() << "ScriptError returned";
    } catch (const ScriptException &x) {
        EXPECT_STREQ(x.string.c_str(), "50%");
    }
}
