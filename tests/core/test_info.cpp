// Info strings: lookups, edits in both size classes, refused edits that
// must leave the string as it was, and walking the pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/strutil.h"
#include "support/test_support.h"

namespace {

class InfoTest : public tw::CoreTest {};

using tw::ExpectDrop;

// A standard or big info string buffer with a canary after its end.
struct InfoBuf {
    std::vector<char> mem;
    size_t size;
    InfoBuf(size_t sz, const std::string &text) : mem(sz + 16, '#'), size(sz) {
        memcpy(mem.data(), text.c_str(), text.size() + 1);
    }
    char *s() { return mem.data(); }
    std::string str() const { return std::string(mem.data()); }
    bool canaryIntact() const {
        for (size_t i = size; i < mem.size(); i++)
            if (mem[i] != '#') return false;
        return true;
    }
};

// An info string of exactly len characters made of one pair.
std::string PairOfLength(const std::string &key, size_t len) {
    return "\\" + key + "\\" + std::string(len - key.size() - 2, 'v');
}

/* -------------------------------------------------------------- setting */

TEST_F(InfoTest, SetPutsNewPairsInFrontAndBigAppends) {
    struct Case {
        const char *start, *key, *value, *standard, *big;
    };
    const Case cases[] = {
        {"\\name\\a\\rate\\100", "name", "b", "\\name\\b\\rate\\100", "\\rate\\100\\name\\b"},
        {"\\name\\a\\rate\\100", "team", "x", "\\team\\x\\name\\a\\rate\\100", "\\name\\a\\rate\\100\\team\\x"},
        {"\\name\\a\\rate\\100", "rate", "", "\\name\\a", "\\name\\a"},
        {"\\name\\a\\rate\\100", "name", "", "\\rate\\100", "\\rate\\100"},
        {"\\name\\a\\rate\\100", "absent", "", "\\name\\a\\rate\\100", "\\name\\a\\rate\\100"},
        {"", "k", "v", "\\k\\v", "\\k\\v"},
        {"", "k", "", "", ""},
        // Removal is exact: a key differing in case is a different pair.
        {"\\Name\\a", "name", "b", "\\name\\b\\Name\\a", "\\Name\\a\\name\\b"},
    };
    for (const Case &c : cases) {
        InfoBuf std_(MAX_INFO_STRING, c.start), big(BIG_INFO_STRING, c.start);
        Info_SetValueForKey(std_.s(), c.key, c.value);
        Info_SetValueForKey_Big(big.s(), c.key, c.value);
        EXPECT_EQ(std_.str(), c.standard) << c.start << " " << c.key << "=" << c.value;
        EXPECT_EQ(big.str(), c.big) << c.start << " " << c.key << "=" << c.value;
    }
}

TEST_F(InfoTest, ForbiddenCharactersLeaveTheStringAsItWas) {
    struct Case {
        const char *key, *value;
        char reported;
    };
    const Case cases[] = {
        {"name", "a;b", ';'},
        {"name", "say \"hi\"", '"'},
        {"name", "a\\b", '\\'},
        {"na;me", "x", ';'},
        {"na\\me", "x", '\\'},
        {"na\"me", "x", '"'},
        {"na;me", "a\\b", '\\'},  // the backslash is reported first
        {"k", "a\"b;c", ';'},     // then the semicolon, then the quote
        {"name", ";", ';'},       // even a value that would only remove nothing
    };
    for (const Case &c : cases) {
        for (bool bigForm : {false, true}) {
            InfoBuf buf(bigForm ? BIG_INFO_STRING : MAX_INFO_STRING, "\\name\\a\\rate\\100");
            tw::PrintCapture cap;
            if (bigForm)
                Info_SetValueForKey_Big(buf.s(), c.key, c.value);
            else
                Info_SetValueForKey(buf.s(), c.key, c.value);
            EXPECT_EQ(buf.str(), "\\name\\a\\rate\\100") << c.key << "=" << c.value;
            std::string expected = std::string("^3Can't use keys or values with a '") + c.reported + "': " + c.key +
                                   " = " + c.value + "\n";
            EXPECT_EQ(cap.text(), expected);
        }
    }
}

TEST_F(InfoTest, ValueThatDoesNotFitKeepsTheOldPair) {
    struct Case {
        size_t bufSize;
        bool bigForm;
        const char *message;
    };
    const Case forms[] = {
        {MAX_INFO_STRING, false, "Info string length exceeded\n"},
        {BIG_INFO_STRING, true, "BIG Info string length exceeded\n"},
    };
    for (const Case &f : forms) {
        auto set = [&](char *s, const char *k, const char *v) {
            f.bigForm ? Info_SetValueForKey_Big(s, k, v) : Info_SetValueForKey(s, k, v);
        };
        const size_t limit = f.bufSize - 1;  // longest string the buffer holds
        const std::string start = "\\name\\old" + PairOfLength("pad", 100);

        // The new pair would make the string exactly the buffer size: refused.
        size_t room = limit - (start.size() - strlen("\\name\\old"));
        std::string tooLong(room - strlen("\\name\\") + 1, 'x');
        InfoBuf buf(f.bufSize, start);
        {
            tw::PrintCapture cap;
            set(buf.s(), "name", tooLong.c_str());
            EXPECT_EQ(cap.text(), f.message);
        }
        EXPECT_EQ(buf.str(), start) << "the old pair must stay";
        EXPECT_STREQ(Info_ValueForKey(buf.s(), "name"), "old");

        // One character less fits exactly, filling the buffer.
        std::string fits(tooLong.size() - 1, 'y');
        {
            tw::PrintCapture cap;
            set(buf.s(), "name", fits.c_str());
            EXPECT_EQ(cap.text(), "");
        }
        EXPECT_EQ(buf.str().size(), limit);
        EXPECT_EQ(std::string(Info_ValueForKey(buf.s(), "name")), fits);
        EXPECT_TRUE(buf.canaryIntact());

        // A full string still takes a shorter value for a key it holds.
        set(buf.s(), "name", "short");
        EXPECT_STREQ(Info_ValueForKey(buf.s(), "name"), "short");

        // A value longer than the whole buffer is refused, never cut.
        std::string huge(f.bufSize * 2, 'z');
        InfoBuf buf2(f.bufSize, start);
        {
            tw::PrintCapture cap;
            set(buf2.s(), "name", huge.c_str());
            EXPECT_EQ(cap.text(), f.message);
        }
        EXPECT_EQ(buf2.str(), start);
        EXPECT_TRUE(buf2.canaryIntact());
    }
}

TEST_F(InfoTest, NewKeyThatDoesNotFitChangesNothing) {
    std::string start = PairOfLength("pad", MAX_INFO_STRING - 6);  // leaves room for 5 more
    InfoBuf buf(MAX_INFO_STRING, start);
    Info_SetValueForKey(buf.s(), "k", "vvv");  // "\k\vvv" is 6: the string would reach 1350
    EXPECT_EQ(buf.str(), start);
    Info_SetValueForKey(buf.s(), "k", "vv");
    EXPECT_EQ(buf.str(), "\\k\\vv" + start);
    EXPECT_EQ(buf.str().size(), (size_t)MAX_INFO_STRING - 1);
}

TEST_F(InfoTest, OversizeStringsAreDropErrors) {
    std::string std1350 = PairOfLength("k", MAX_INFO_STRING);
    std::string std1349 = PairOfLength("k", MAX_INFO_STRING - 1);
    std::string big8192 = PairOfLength("k", BIG_INFO_STRING);
    std::string big8191 = PairOfLength("k", BIG_INFO_STRING - 1);
    std::vector<char> buf(BIG_INFO_STRING + 8);
    auto load = [&](const std::string &s) {
        memcpy(buf.data(), s.c_str(), s.size() + 1);
        return buf.data();
    };

    ExpectDrop([&] { Info_SetValueForKey(load(std1350), "a", "b"); }, "Info_SetValueForKey: oversize infostring");
    ExpectDrop([&] { Info_RemoveKey(load(std1350), "a"); }, "Info_RemoveKey: oversize infostring");
    ExpectDrop([&] { Info_SetValueForKey_Big(load(big8192), "a", "b"); }, "Info_SetValueForKey: oversize infostring");
    ExpectDrop([&] { Info_RemoveKey_Big(load(big8192), "a"); }, "Info_RemoveKey_Big: oversize infostring");
    ExpectDrop([&] { Info_ValueForKey(load(big8192), "k"); }, "Info_ValueForKey: oversize infostring");

    // At the limits everything works.
    Info_RemoveKey(load(std1349), "k");
    EXPECT_STREQ(buf.data(), "");
    Info_RemoveKey_Big(load(big8191), "k");
    EXPECT_STREQ(buf.data(), "");
    EXPECT_EQ(strlen(Info_ValueForKey(load(big8191), "k")), big8191.size() - 3);
    Info_SetValueForKey_Big(load(std1350), "a", "b");  // a big string may be long
    EXPECT_EQ(std::string(buf.data()), std1350 + "\\a\\b");
}

/* --------------------------------------------------------------- lookup */

TEST_F(InfoTest, ValueForKey) {
    struct Case {
        const char *info, *key, *value;
    };
    const Case cases[] = {
        {"\\Name\\a", "name", "a"},          // lookup ignores case
        {"\\name\\a\\rate\\100", "rate", "100"},
        {"\\name\\a\\rate\\100", "RATE", "100"},
        {"name\\a\\rate\\100", "name", "a"},  // the leading backslash is optional
        {"\\name\\a\\rate\\100", "absent", ""},
        {"\\name\\a\\rate\\100", "a", ""},   // values are not keys
        {"\\name\\a\\rate", "rate", ""},     // a key with no value
        {"\\name\\\\rate\\1", "name", ""},   // an empty value
        {"\\name\\\\rate\\1", "rate", "1"},
        {"\\a\\1\\a\\2", "a", "1"},          // the first pair wins
        {"", "name", ""},
        {"\\", "name", ""},
    };
    for (const Case &c : cases) EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.value) << c.info << " " << c.key;
    EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
    EXPECT_STREQ(Info_ValueForKey("\\a\\1", nullptr), "");
}

TEST_F(InfoTest, ValueForKeyKeepsTwoResults) {
    const char *info = "\\a\\first\\b\\second\\c\\third";
    const char *a = Info_ValueForKey(info, "a");
    const char *b = Info_ValueForKey(info, "b");
    EXPECT_STREQ(a, "first");
    EXPECT_STREQ(b, "second");
    const char *c = Info_ValueForKey(info, "c");
    EXPECT_EQ(c, a);
    EXPECT_STREQ(b, "second");
}

/* ------------------------------------------------------------- removing */

TEST_F(InfoTest, RemoveKeyIsExact) {
    struct Case {
        const char *info, *key, *out;
    };
    const Case cases[] = {
        {"\\Name\\a", "name", "\\Name\\a"},  // case matters here
        {"\\name\\a\\rate\\100\\team\\x", "name", "\\rate\\100\\team\\x"},
        {"\\name\\a\\rate\\100\\team\\x", "rate", "\\name\\a\\team\\x"},
        {"\\name\\a\\rate\\100\\team\\x", "team", "\\name\\a\\rate\\100"},
        {"\\a\\1\\a\\2", "a", "\\a\\2"},       // only the first pair
        {"\\name\\a", "nam", "\\name\\a"},     // no prefix matches
        {"\\name\\a", "namee", "\\name\\a"},
        {"\\name\\rate\\rate\\1", "rate", "\\name\\rate"},  // values are skipped
        {"name\\a\\rate\\1", "name", "\\rate\\1"},
        {"\\name\\a", "na\\me", "\\name\\a"},  // a key with a backslash changes nothing
        {"\\name\\a\\x", "x", "\\name\\a\\x"}, // a trailing key without value is not a pair
        {"", "a", ""},
    };
    for (const Case &c : cases) {
        for (bool bigForm : {false, true}) {
            InfoBuf buf(bigForm ? BIG_INFO_STRING : MAX_INFO_STRING, c.info);
            bigForm ? Info_RemoveKey_Big(buf.s(), c.key) : Info_RemoveKey(buf.s(), c.key);
            EXPECT_EQ(buf.str(), c.out) << c.info << " - " << c.key;
        }
    }
}

TEST_F(InfoTest, RemoveKeyHandlesKeysLongerThanAnyFixedBuffer) {
    // Keys of 1024 characters and more inside a standard string.
    for (size_t keyLen : {1023u, 1024u, 1025u, 1300u}) {
        std::string longKey(keyLen, 'k');
        std::string info = "\\" + longKey + "\\v\\tail\\1";
        InfoBuf buf(MAX_INFO_STRING, info);
        Info_RemoveKey(buf.s(), "tail");
        EXPECT_EQ(buf.str(), "\\" + longKey + "\\v") << keyLen;
        Info_RemoveKey(buf.s(), longKey.substr(0, keyLen - 1).c_str());  // a prefix is no match
        EXPECT_EQ(buf.str(), "\\" + longKey + "\\v") << keyLen;
        Info_RemoveKey(buf.s(), longKey.c_str());
        EXPECT_EQ(buf.str(), "") << keyLen;
        EXPECT_TRUE(buf.canaryIntact());
    }
}

/* -------------------------------------------------------------- walking */

TEST_F(InfoTest, NextPairWalksEveryPair) {
    const char *info = "\\name\\a\\rate\\100\\empty\\\\team\\x";
    const char *cursor = info;
    std::vector<std::pair<std::string, std::string>> got;
    char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
    for (int guard = 0; guard < 10; guard++) {
        Info_NextPair(&cursor, key, value);
        if (!key[0]) break;
        got.emplace_back(key, value);
    }
    std::vector<std::pair<std::string, std::string>> want = {
        {"name", "a"}, {"rate", "100"}, {"empty", ""}, {"team", "x"}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_STREQ(value, "");
    Info_NextPair(&cursor, key, value);  // at the end it stays there
    EXPECT_EQ(*cursor, '\0');

    const char *noLead = "k\\v";
    Info_NextPair(&noLead, key, value);
    EXPECT_STREQ(key, "k");
    EXPECT_STREQ(value, "v");

    // A trailing key without a value comes back alone; then the end.
    const char *dangling = "\\a\\1\\lonely";
    Info_NextPair(&dangling, key, value);
    Info_NextPair(&dangling, key, value);
    EXPECT_STREQ(key, "lonely");
    EXPECT_STREQ(value, "");
    EXPECT_EQ(*dangling, '\0');
    Info_NextPair(&dangling, key, value);
    EXPECT_STREQ(key, "");
}

TEST_F(InfoTest, NextPairCutsToItsBuffersAndStaysInStep) {
    std::string longValue(3000, 'v'), longKey(2000, 'k');
    std::string info = "\\" + longKey + "\\" + longValue + "\\after\\1";
    const char *cursor = info.c_str();

    char key[8], value[5];
    memset(key, '#', sizeof(key));
    Info_NextPair(&cursor, key, sizeof(key) - 2, value, sizeof(value));
    EXPECT_EQ(std::string(key), std::string(5, 'k'));
    EXPECT_EQ(key[6], '#');
    EXPECT_EQ(std::string(value), "vvvv");
    Info_NextPair(&cursor, key, sizeof(key), value, sizeof(value));
    EXPECT_STREQ(key, "after");
    EXPECT_STREQ(value, "1");

    // The array form takes the sizes of the arrays it is given.
    char k2[MAX_INFO_KEY], v2[MAX_INFO_VALUE];
    cursor = info.c_str();
    Info_NextPair(&cursor, k2, v2);
    EXPECT_EQ(strlen(k2), (size_t)MAX_INFO_KEY - 1);
    EXPECT_EQ(strlen(v2), (size_t)MAX_INFO_VALUE - 1);
    Info_NextPair(&cursor, k2, v2);
    EXPECT_STREQ(k2, "after");
}

TEST_F(InfoTest, Validate) {
    EXPECT_TRUE(Info_Validate("\\name\\a\\rate\\100"));
    EXPECT_TRUE(Info_Validate(""));
    EXPECT_FALSE(Info_Validate("\\name\\a;quit"));
    EXPECT_FALSE(Info_Validate("\\name\\\"a\""));
}

}  // namespace
