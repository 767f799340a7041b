// The bone and channel name tables: numbering in order of addition, sorted
// lookups without regard to case, the ignore rule, channel types, the dump
// and the full table. Tables under test are fresh ones of their own, so a
// case sees only the names it adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tiki/skel_names.h"
#include "tiki_fixture.h"

namespace {

using tikitest::TikiTest;

class SkelNamesTest : public TikiTest {
protected:
    std::unique_ptr<ChannelNameTable> table = std::make_unique<ChannelNameTable>();
};

TEST_F(SkelNamesTest, NumbersFollowAdditionWhileEntriesStaySorted) {
    EXPECT_EQ(table->Add("b"), 0);
    EXPECT_EQ(table->Add("a"), 1);
    EXPECT_EQ(table->Add("c"), 2);
    EXPECT_STREQ(table->NameOf(1), "a");
    // Lookup reports a place in the sorted order, which is not the number Add gave. After adding
    // b, a, c the numbers are b 0, a 1, c 2, while the sorted places are a 0, b 1, c 2.
    int position = -1;
    ASSERT_TRUE(table->Lookup("a", &position));
    EXPECT_EQ(position, 0);
    ASSERT_TRUE(table->Lookup("B", &position));
    EXPECT_EQ(position, 1);
    ASSERT_TRUE(table->Lookup("c", &position));
    EXPECT_EQ(position, 2);
    // A miss gives where the name would go.
    EXPECT_FALSE(table->Lookup("bb", &position));
    // "bb" sorts after b at 1 and before c, so it would take place 2, where c stands now. "0"
    // sorts ahead of the letters and would go to 0.
    EXPECT_EQ(position, 2);
    EXPECT_FALSE(table->Lookup("0", &position));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(table->NumberOf("zz"), -1);
    // Three names give the numbers 0 to 2, so 3 is the first number past the end.
    EXPECT_EQ(table->NameOf(3), nullptr);
    EXPECT_EQ(table->NameOf(-1), nullptr);
}

TEST_F(SkelNamesTest, ANameInAnotherCaseKeepsItsNumber) {
    const int head = table->Add("Bip01 Head");
    EXPECT_EQ(table->Add("bip01 head"), head);
    EXPECT_EQ(table->NumberOf("BIP01 HEAD"), head);
    EXPECT_EQ(table->Count(), 1);
    // The second Add, in lower case, finds the entry and leaves its spelling alone, so the name
    // reads back as it was first written.
    EXPECT_STREQ(table->NameOf(head), "Bip01 Head");
}

TEST_F(SkelNamesTest, ShuffledNamesRoundTripThroughBothDirections) {
    std::vector<std::string> names;
    // 7919 and 3001 share no factor, so i from 0 to 2999 gives 3000 different remainders (0, 1917,
    // 833 and so on). A repeated name would get its earlier number back and fail the numbering
    // check below.
    for (int i = 0; i < 3000; i++) names.push_back("bone " + std::to_string(i * 7919 % 3001));
    std::mt19937 random(7);
    std::shuffle(names.begin(), names.end(), random);
    for (size_t i = 0; i < names.size(); i++) ASSERT_EQ(table->Add(names[i].c_str()), (int)i);
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(table->NumberOf(names[i].c_str()), (int)i);
        EXPECT_EQ(table->NameOf((int)i), names[i]);
    }
    std::vector<std::string> sorted = names;
    // std::sort compares bytes and heeds case, while the table does not. The two orders agree here
    // because the names hold just lower-case letters, a space and digits; "bone 10" comes before
    // "bone 2" in both.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); i++) {
        int position = -1;
        ASSERT_TRUE(table->Lookup(sorted[i].c_str(), &position));
        EXPECT_EQ(position, (int)i);
    }
}

TEST_F(SkelNamesTest, TheIgnoreRule) {
    const struct {
        const char *name;
        bool ignored;
    } cases[] = {
        {"Bip02 Spine rot", true},      {"Bip01 Spine rot", false},   {"Footsteps Bip02 rot", false},
        {"Bip01 Spine pos", true},      {"bip01 spine POS", true},    {"helmet bone rot", true},
        {"VISEME_Eat$", true},          {"VISEME_Eat", false},        {"MOUTH_L_smile_open$", true},
        {"Bip0", true},                 {"Bip03 Bip01 x", false},     {"helper Rhip01 rot", true},
        {"Bip01 R Finger42 pos", true}, {"Bip01 R Finger42 rot", false},
        // the ends of the list in any case, and near misses beside them
        {"BACKPACK BONE POS", true},    {"backpack bone po", false},  {"Target_Right_Hand rot", true},
        {"target_right_hand rots", false}, {"viseme_eat$", true},     {"EYES_up_$", true},
        {"EYES_up_", false},            {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChannelNameIgnored(c.name), c.ignored) << c.name;
        // Add must agree with the rule: an ignored name gets a negative number and any other gets
        // a real one, the empty name included.
        EXPECT_EQ(table->Add(c.name) < 0, c.ignored) << c.name;
    }
}

// The ending counts with its space and in lower case: " rot" is a rotation, while "rot" and "x
// ROT" are plain values. The ignore rule goes first, so "helmet bone rot" has no type in spite of
// its ending.
TEST_F(SkelNamesTest, ChannelTypesOfNames) {
    const struct {
        const char *name;
        channelType_t type;
    } cases[] = {
        {"abc", CHANNEL_VALUE},       {"x rot", CHANNEL_ROTATION}, {"x pos", CHANNEL_POSITION},
        {"helmet bone rot", CHANNEL_NONE}, {"", CHANNEL_NONE},    {"rot", CHANNEL_VALUE},
        {" rot", CHANNEL_ROTATION},   {"x ROT", CHANNEL_VALUE},    {"EYES_up_$", CHANNEL_NONE},
        {"smile", CHANNEL_VALUE},
    };
    for (const auto &c : cases) EXPECT_EQ(ChannelTypeOfName(c.name), c.type) << c.name;
    EXPECT_EQ(ChannelTypeOfName(nullptr), CHANNEL_NONE);
}

// A 31-character bone name (the longest a current model file holds) keeps
// its rotation and position channels apart, and so does a 63-character one
// of the older files; longer names are refused, never cut into another.
TEST_F(SkelNamesTest, LongBoneNamesKeepTheirChannelsApart) {
    for (size_t length : {31u, 63u}) {
        // With the four characters of " rot" or " pos" these make names of 35 and 67 characters.
        // They differ just in the last three, so a table that cut them short would give both
        // channels one number.
        const std::string bone(length, 'q');
        const int rot = table->Add((bone + " rot").c_str());
        const int pos = table->Add((bone + " pos").c_str());
        ASSERT_GE(rot, 0);
        ASSERT_GE(pos, 0);
        EXPECT_NE(rot, pos);
        EXPECT_EQ(table->NameOf(rot), bone + " rot");
        EXPECT_EQ(table->NameOf(pos), bone + " pos");
    }
    // A name of exactly CHANNEL_NAME_LENGTH characters is already too long: Add answers -1 and
    // prints a line that says so.
    const std::string tooLong(CHANNEL_NAME_LENGTH, 'z');
    EXPECT_EQ(table->Add(tooLong.c_str()), -1);
    EXPECT_EQ(table->NumberOf(tooLong.c_str()), -1);
    EXPECT_NE(Printed().find("not added"), std::string::npos);
}

TEST_F(SkelNamesTest, AFullTableRefusesAndListsItsNames) {
    for (int i = 0; i < CHANNEL_NAMES_MAX; i++) ASSERT_EQ(table->Add(("n" + std::to_string(i)).c_str()), i);
    // A full table still answers for a name it holds; a new name is what it refuses.
    EXPECT_EQ(table->Add("n0"), 0);
    EXPECT_EQ(table->Add("one more"), -1);
    EXPECT_EQ(table->Count(), CHANNEL_NAMES_MAX);
    const std::string printed = Printed();
    EXPECT_NE(printed.find("Skeletor channel name table, contents (in order of addition):\n"), std::string::npos);
    EXPECT_NE(printed.find("Channel name table already has 16384 channels, can't add any more."), std::string::npos);
    // In order of addition n16383 is the last name, so the closing rule follows it directly. In
    // sorted order n9999 would stand there instead.
    EXPECT_NE(printed.find("n16383\n" + std::string(74, '=') + "\n"), std::string::npos);
}

TEST_F(SkelNamesTest, TheDumpListsEntriesInSortedOrder) {
    table->Add("b");
    table->Add("a");
    table->Dump();
    // Each line is the channel's number and its name. The entry for a comes first by sorting but
    // carries number 1, as it was added second.
    EXPECT_NE(Printed().find("ChannelNameTable contents:\nc1:a\nc0:b\n"), std::string::npos);
}

}  // namespace
