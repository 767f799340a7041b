// Wildcard filters, player names, save-game paths and info-string printing.
#include <gtest/gtest.h>

#include <string>

#include "core/cvar.h"
#include "core/filter.h"
#include "support/test_support.h"

TEST(Filter, TableOfCases) {
    // A row passes when the nonzero-or-zero result of Com_Filter agrees with match, so the exact
    // value returned is not fixed by the test.
    struct {
        const char *filter, *name;
        int casesensitive;
        bool match;
    } cases[] = {
        {"map", "map", 0, true},
        {"map", "mapname", 0, true},  // a used-up filter matches the rest
        {"map", "ma", 0, false},
        {"*map*", "mymaps", 0, true},
        {"*map*", "mpa", 0, false},
        {"*MAP*", "xmapx", 0, true},
        {"*MAP*", "xmapx", 1, false},
        {"[a-c]x", "bx", 0, true},
        {"[a-c]x", "Bx", 0, true},
        {"[a-c]x", "Bx", 1, false},
        {"[a-c]x", "dx", 0, false},
        {"[abc]", "c", 0, true},
        {"[a-]", "-", 0, true},  // a '-' before the bracket is a member
        {"[]]", "]", 0, true},   // "]]" inside a set is a member
        {"[[a]", "[", 0, false},
        {"[[", "[", 0, false},  // the second '[' opens an empty set
        {"[a-c]", "", 0, false},
        {"a??", "a", 0, false},
        {"a??", "abc", 0, true},
        {"?", "", 0, false},
        {"*.bsp", "maps/z7dm.bsp", 0, true},
        {"*z7dm*.bsp", "maps/z7dm_one.bsp", 0, true},
        {"*z7dm*.bsp", "maps/z7dm_one.tga", 0, false},
        {"maps/*", "maps/a", 0, true},
        {"*", "", 0, true},
        {"", "anything", 0, true},
        {"a*b*c", "axxbyyc", 0, true},
        {"a*b*c", "axxcyyb", 0, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(Com_Filter(c.filter, c.name, c.casesensitive) != 0, c.match)
            << c.filter << " / " << c.name << " / " << c.casesensitive;
}

TEST(Filter, PathsTreatBackslashAndColonAsSlash) {
    EXPECT_TRUE(Com_FilterPath("maps/*.bsp", "maps\\a.bsp", 0));
    EXPECT_TRUE(Com_FilterPath("maps\\*.bsp", "maps:a.bsp", 0));
    // The same pair that matched through Com_FilterPath fails here, so the folding of separators
    // belongs to the path version and plain Com_Filter must keep them distinct.
    EXPECT_FALSE(Com_Filter("maps/*.bsp", "maps\\a.bsp", 0));
    // A run after '*' longer than the 1023-character buffer still matches.
    std::string run(1500, 'r');
    EXPECT_TRUE(Com_Filter(("*" + run).c_str(), ("xx" + run).c_str(), 0));
    // The trailing 's' has no partner in the name, so a match here would mean that the part of the
    // run beyond the buffer was ignored.
    EXPECT_FALSE(Com_Filter(("*" + run + "s").c_str(), ("xx" + run).c_str(), 0));
}

TEST(Filter, FindSubstring) {
    const char *t = "Hello World";
    // The result points into the searched text, not to a copy: "World" starts at index 6. An empty
    // search string is found at index 0.
    EXPECT_EQ(Com_FindSubstring(t, "world", 0), t + 6);
    EXPECT_EQ(Com_FindSubstring(t, "world", 1), nullptr);
    EXPECT_EQ(Com_FindSubstring(t, "Hello World!", 0), nullptr);
    EXPECT_EQ(Com_FindSubstring(t, "", 0), t);
}

TEST(Filter, CleanName) {
    struct {
        const char *in, *out;
        bool changed;
    } cases[] = {
        {"  a\"b", "a'b", true},
        {"   ", "*** Blank Name ***", true},
        {"", "*** Blank Name ***", true},
        {"Plain", "Plain", false},
        {"semi;back\\tick`tilde~", "semi:back/tick*tilde*", true},
        {"name\x80rest", "name", true},
        {"\xc3\xa9lan", "lan", true},  // leading bytes above 0x7f count as blanks
        {"cut\x01here", "cut", true},
        {"trail   ", "trail", true},
    };
    for (auto &c : cases) {
        // Com_CleanName is given no buffer size, so this array must hold the longest result, here
        // the 18 characters of the blank-name text plus the terminator.
        char out[64];
        EXPECT_EQ(Com_CleanName(c.in, out) != 0, c.changed) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(Filter, SaveGamePathsFollowTheConfigName) {
    tw::InitCoreServices();
    // The folder is the config name without its extension. The second Cvar_Set below shows that
    // the cvar is looked up again on a later call, not remembered from the first.
    Cvar_Set("config", "twconfig.cfg");
    EXPECT_STREQ(Com_SaveGameFolder(), "save/twconfig");
    EXPECT_STREQ(Com_SaveGameFileName("quick", "sav"), "save/twconfig/quick.sav");
    Cvar_Set("config", "other");
    EXPECT_STREQ(Com_SaveGameFileName("s1", "ssv"), "save/other/s1.ssv");
}

TEST(Filter, RealTime) {
    qtime_t t;
    int now = Com_RealTime(&t);
    EXPECT_GT(now, 1600000000);
    // tm_year counts from 1900, so 120 is 2020, the same year as the seconds bound above. tm_mon
    // runs from 0 to 11.
    EXPECT_GE(t.tm_year, 120);
    EXPECT_LE(t.tm_mon, 11);
    // A null pointer asks for the seconds alone. The two calls may straddle a tick, hence the
    // slack of 2.
    EXPECT_EQ(Com_RealTime(nullptr) - now <= 2, true);
}

TEST(Filter, InfoPrintPadsKeysAndFlagsAMissingValue) {
    tw::InitCoreServices();
    tw::PrintCapture capture;
    Info_Print("\\name\\Player\\averyveryverylongkeyname\\v\\last");
    // Keys are padded to 20 columns, so the 4 letters of "name" and "last" need 16 spaces. The
    // 24-letter key is already wider, so its value follows with no space at all.
    std::string pad(16, ' ');
    EXPECT_EQ(capture.text(), "name" + pad + "Player\naveryveryverylongkeynamev\nlast" + pad + "MISSING VALUE\n");
}
