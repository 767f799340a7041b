// Bone definitions of both model generations and channel lists. Bone
// records are built here byte by byte, so each case shows the field it is
// about; whole model files come from the generator (test_skel_model.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tiki/skel_bones.h"
#include "tiki_fixture.h"

namespace {

using tikitest::TikiTest;

// Checks two things without a whole model file: turning a stored bone record into a SkelBoneDef,
// and the list that maps global channel numbers to local ones. BoneRecord lays a record out from
// typed values and names. Convert then passes it to TIKI_CheckSkdBone before TIKI_SkdBoneDef,
// because the second call is given no length to check against. Results are compared with the
// numbers that the shared tables skelBoneNames and skelChannelNames give for the same names. The
// channel list cases create their list before each test and free it afterwards.
struct Value {
    bool isInt;
    float f;
    int i;
};
// The member not in use is zero. BoneRecord looks at isInt and copies the four bytes of one
// member, so F(7) and I(7) leave different bits in the record.
Value F(float f) { return {false, f, 0}; }
Value I(int i) { return {true, 0, i}; }

// Overwrites four bytes that must already exist, since the vector is not grown here. BoneRecord
// therefore resizes before it stores a value.
void PutInt(std::vector<byte> &out, size_t at, int32_t v) { memcpy(out.data() + at, &v, 4); }

// A record: names, type, values, channel and reference names, offsets from
// its start.
std::vector<byte> BoneRecord(const char *name, const char *parent, int type, const std::vector<Value> &values,
                             const std::vector<std::string> &channels, const std::vector<std::string> &refs) {
    // The zero fill supplies the terminators of both names, which are copied without one. A name
    // of 31 characters is the longest that still ends inside its 32 bytes; a longer one would run
    // into the next field.
    std::vector<byte> out(SKD_BONE_HEADER, 0);
    memcpy(out.data(), name, strlen(name));
    memcpy(out.data() + 32, parent, strlen(parent));
    PutInt(out, 64, type);
    // Each offset is the record's size just before its block is appended, so these steps must keep
    // their order. With three floats, the channel names start 12 bytes after the header.
    PutInt(out, 68, (int)out.size());
    for (const Value &v : values) {
        out.resize(out.size() + 4);
        if (v.isInt) PutInt(out, out.size() - 4, v.i);
        else memcpy(out.data() + out.size() - 4, &v.f, 4);
    }
    PutInt(out, 72, (int)out.size());
    // The terminator is copied too, because names lie back to back with no padding: "spine rot"
    // takes 10 bytes and the next block starts right after it.
    for (const auto &c : channels) out.insert(out.end(), c.c_str(), c.c_str() + c.size() + 1);
    PutInt(out, 76, (int)out.size());
    for (const auto &r : refs) out.insert(out.end(), r.c_str(), r.c_str() + r.size() + 1);
    // No block follows the reference names, so this last offset equals the size of the whole
    // record.
    PutInt(out, 80, (int)out.size());
    return out;
}

class SkelBonesTest : public TikiTest {
protected:
    // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. A
    // refused record thus marks the test as failed but is still converted.
    SkelBoneDef Convert(const std::vector<byte> &record) {
        EXPECT_EQ(TIKI_CheckSkdBone(record.data(), (int)record.size()), nullptr);
        SkelBoneDef def;
        TIKI_SkdBoneDef(record.data(), &def);
        return def;
    }
};

// Ten values: three that end up in vector2, three in offset, three zeros, and the hose type as an
// integer in the tenth place, 36 bytes into the values.
std::vector<Value> Hose(int hoseType) {
    return {F(0.1f), F(0.2f), F(0.3f), F(7), F(8), F(9), F(0), F(0), F(0), I(hoseType)};
}

TEST_F(SkelBonesTest, HoseTypesChooseTheJoint) {
    // For stored type 5 the hose type picks the joint: 1 gives 11, 2 gives 10, and 0 and 3 leave
    // it at 5. The last two rows show that a stored 10 or 11 stands, even with a hose type that
    // would turn a 5 into the other one.
    const struct {
        int stored, hoseType, joint;
    } cases[] = {{5, 0, 5}, {5, 1, 11}, {5, 2, 10}, {5, 3, 5}, {10, 1, 10}, {11, 2, 11}};
    for (const auto &c : cases) {
        SkelBoneDef def = Convert(BoneRecord("hose", "worldbone", c.stored, Hose(c.hoseType), {}, {"target"}));
        EXPECT_EQ(def.jointType, c.joint) << c.stored << " " << c.hoseType;
        EXPECT_EQ(def.numRefs, 1);
        EXPECT_EQ(def.refs[0], skelBoneNames.NumberOf("target"));
        EXPECT_FLOAT_EQ(def.vector2[0], 0.1f);
        EXPECT_FLOAT_EQ(def.vector2[1], 0.2f);
        EXPECT_FLOAT_EQ(def.vector2[2], 0.3f);
        EXPECT_FLOAT_EQ(def.offset[0], 7);
        EXPECT_FLOAT_EQ(def.offset[2], 9);
        EXPECT_EQ(def.numChannels, 0);
    }
}

TEST_F(SkelBonesTest, EveryJointTypeFillsItsFields) {
    // One record each for types 0 to 4, 6 and 7; the hose types have their own case. Bones are
    // numbered in a shared table, so later records can be compared with earlier definitions by
    // number.
    SkelBoneDef rot = Convert(BoneRecord("spine", "Bip01", 0, {F(1), F(2), F(3)}, {"spine rot"}, {}));
    EXPECT_EQ(rot.jointType, 0);
    EXPECT_EQ(rot.bone, skelBoneNames.NumberOf("spine"));
    EXPECT_EQ(rot.parent, skelBoneNames.NumberOf("Bip01"));
    ASSERT_EQ(rot.numChannels, 1);
    EXPECT_EQ(rot.channels[0], skelChannelNames.NumberOf("spine rot"));
    EXPECT_FLOAT_EQ(rot.offset[1], 2);

    SkelBoneDef root = Convert(BoneRecord("Bip01", "worldbone", 1, {}, {"Bip01 rot", "Bip01 pos"}, {}));
    // The parent name "worldbone" becomes -1, which marks a root.
    EXPECT_EQ(root.parent, -1);
    ASSERT_EQ(root.numChannels, 2);
    EXPECT_STREQ(skelChannelNames.NameOf(root.channels[0]), "Bip01 rot");
    EXPECT_STREQ(skelChannelNames.NameOf(root.channels[1]), "Bip01 pos");

    // The offset of this type starts at the fifth value. The four nines before it would show up in
    // the result if reading began too early.
    SkelBoneDef shoulder = Convert(BoneRecord("sh", "worldbone", 2, {F(9), F(9), F(9), F(9), F(4), F(5), F(6)}, {}, {}));
    EXPECT_FLOAT_EQ(shoulder.offset[0], 4);
    EXPECT_FLOAT_EQ(shoulder.offset[2], 6);

    SkelBoneDef elbow = Convert(BoneRecord("el", "sh", 3, {F(3), F(4), F(0)}, {}, {"sh"}));
    // The length of the stored vector: the root of 3*3 + 4*4 + 0*0 is 5.
    EXPECT_FLOAT_EQ(elbow.length, 5);
    EXPECT_EQ(elbow.refs[0], shoulder.bone);

    SkelBoneDef wrist = Convert(BoneRecord("wr", "el", 4, {F(0), F(0), F(2)}, {"wr rot", "wr pos"}, {"sh"}));
    EXPECT_FLOAT_EQ(wrist.length, 2);
    EXPECT_EQ(wrist.numChannels, 2);
    EXPECT_EQ(wrist.numRefs, 1);

    // Here the first value is the length as stored, 0.25, and the offset is the three values after
    // it.
    SkelBoneDef average = Convert(BoneRecord("av", "sh", 6, {F(0.25f), F(1), F(2), F(3)}, {}, {"sh", "el"}));
    EXPECT_FLOAT_EQ(average.length, 0.25f);
    EXPECT_FLOAT_EQ(average.offset[2], 3);
    ASSERT_EQ(average.numRefs, 2);
    EXPECT_EQ(average.refs[0], shoulder.bone);
    EXPECT_EQ(average.refs[1], elbow.bone);

    SkelBoneDef zero = Convert(BoneRecord("z", "sh", 7, {}, {}, {}));
    EXPECT_EQ(zero.jointType, 7);
    EXPECT_EQ(zero.numChannels + zero.numRefs, 0);
}

TEST_F(SkelBonesTest, AnIgnoredChannelMakesTheBoneAZeroBone) {
    SkelBoneDef def = Convert(BoneRecord("helmet bone", "worldbone", 0, {F(0), F(0), F(1)}, {"helmet bone rot"}, {}));
    // The record stores type 0, but its channel name is refused by the channel table, so the
    // definition turns into type 7.
    EXPECT_EQ(def.jointType, 7);
    EXPECT_NE(Printed().find("Channel named helmet bone rot not added. (Bone will not work without it)\n"),
              std::string::npos);
}

TEST_F(SkelBonesTest, RecordsThatCannotBeReadAreRefused) {
    std::vector<byte> good = BoneRecord("spine", "Bip01", 0, {F(1), F(2), F(3)}, {"spine rot"}, {});
    // Copies the good record and changes one integer, so each row below differs from a readable
    // record in a single field.
    auto with = [&good](size_t at, int32_t v) {
        std::vector<byte> r = good;
        PutInt(r, at, v);
        return r;
    };
    // The record has no reference names, so its last byte belongs to the channel name. Without it
    // the string reaches the end of the data unclosed.
    std::vector<byte> unterminated = good;
    unterminated.pop_back();  // the channel name's terminator
    // The offset rows are chosen tightly: values at size - 8 leave 8 bytes where three floats need
    // 12, and channel names at the size itself leave none. The elbow row changes only the type to
    // 3, which needs a reference that the record lacks.
    const struct {
        const char *label;
        std::vector<byte> record;
        // -1 means the record's full size; 60 cuts the data off inside the header.
        int available;
        const char *why;
    } cases[] = {
        {"short", good, 60, "past the end"},
        {"joint type 8", with(64, 8), -1, "unknown joint type"},
        {"negative joint type", with(64, -1), -1, "unknown joint type"},
        {"values past the end", with(68, (int)good.size() - 8), -1, "joint values"},
        {"values before the record", with(68, -40), -1, "joint values"},
        {"channels inside the header", with(72, 8), -1, "channel names"},
        {"channels past the end", with(72, (int)good.size()), -1, "channel names"},
        {"unterminated channel", unterminated, -1, "channel names"},
        {"elbow without a reference", with(64, 3), -1, "referenced bone names"},
    };
    for (const auto &c : cases) {
        const int available = c.available < 0 ? (int)c.record.size() : c.available;
        const char *why = TIKI_CheckSkdBone(c.record.data(), available);
        // Fatal, because the next line builds a string from this pointer and must not get null.
        ASSERT_NE(why, nullptr) << c.label;
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.label << ": " << why;
    }
}

TEST_F(SkelBonesTest, OlderBonesAreRootsOfTwoChannels) {
    SkelBoneDef def;
    // The older generation passes two names and no record. The type is fixed at 1 and the channel
    // names are the bone's name with " rot" and " pos" added.
    TIKI_SkbBoneDef("arm", "worldbone", &def);
    EXPECT_EQ(def.jointType, 1);
    EXPECT_EQ(def.parent, -1);
    EXPECT_EQ(def.numChannels, 2);
    EXPECT_EQ(def.numRefs, 0);
    EXPECT_STREQ(skelChannelNames.NameOf(def.channels[0]), "arm rot");
    EXPECT_STREQ(skelChannelNames.NameOf(def.channels[1]), "arm pos");
    SkelBoneDef child;
    TIKI_SkbBoneDef("hand", "arm", &child);
    EXPECT_EQ(child.parent, def.bone);
    // The refusal of "helmet bone rot" has the same effect here as for a stored record: type 7 in
    // place of 1.
    SkelBoneDef ignored;
    TIKI_SkbBoneDef("helmet bone", "arm", &ignored);
    EXPECT_EQ(ignored.jointType, 7);

    char name[80];
    TIKI_RotFKChannelName("arm", name, sizeof(name));
    EXPECT_STREQ(name, "arm rotFK");
    TIKI_PosFKChannelName("arm", name, sizeof(name));
    EXPECT_STREQ(name, "arm posFK");
}

/* -------------------------------------------------------- channel lists */

class ChannelListTest : public TikiTest {
protected:
    void SetUp() override {
        // The list is created after the base fixture is ready and freed before it goes, so it
        // exists only while the fixture does.
        TikiTest::SetUp();
        list.Create();
    }
    void TearDown() override {
        list.Free();
        TikiTest::TearDown();
    }
    skelChannelList list;
};

TEST_F(ChannelListTest, PackCutsTheMapAfterItsLastEntry) {
    EXPECT_EQ(list.Add(5), 0);
    EXPECT_EQ(list.Add(9), 1);
    // Adding a number already held returns its first local index and takes no new one.
    EXPECT_EQ(list.Add(5), 0);
    list.Pack();
    // The highest number held is 9, so entries 0 to 9 remain. Number 6 lies inside the map but is
    // not held, while 12 and the negative numbers lie outside it; each gives -1.
    EXPECT_EQ(list.MapSize(), 10);
    EXPECT_EQ(list.LocalChannel(9), 1);
    EXPECT_EQ(list.LocalChannel(5), 0);
    EXPECT_EQ(list.LocalChannel(6), -1);
    EXPECT_EQ(list.LocalChannel(12), -1);
    EXPECT_EQ(list.LocalChannel(-1), -1);
    EXPECT_EQ(list.LocalChannel(-30000), -1);
    // A packed list cannot map a number past its map.
    EXPECT_EQ(list.Add(12), -1);
    EXPECT_EQ(list.NumChannels(), 2);
}

TEST_F(ChannelListTest, AnEmptyListPacksToNoMap) {
    EXPECT_EQ(list.Add(-1), 0);  // a local index of no channel
    EXPECT_EQ(list.NumChannels(), 1);
    EXPECT_EQ(list.GlobalChannel(0), -1);
    list.Pack();
    // The -1 added above fills a local index but has no entry in the map, so packing finds nothing
    // to keep and reports -1, not 0.
    EXPECT_EQ(list.MapSize(), -1);
    EXPECT_EQ(list.LocalChannel(0), -1);
}

TEST_F(ChannelListTest, TheListHoldsAtMostItsLocalChannels) {
    // Multiples of three are distinct and leave 1 unheld for the next step. Number 3 was the
    // second one added, so it still answers 1 when the list is full: the search for a held number
    // does not depend on room.
    for (int i = 0; i < CHANNEL_LIST_MAX; i++) ASSERT_EQ(list.Add(i * 3), i);
    EXPECT_EQ(list.Add(1), -1);
    EXPECT_EQ(list.Add(-1), -1);
    EXPECT_EQ(list.LocalChannel(1), -1);
    EXPECT_EQ(list.Add(3), 1);  // already held
    EXPECT_EQ(list.NumChannels(), CHANNEL_LIST_MAX);
    EXPECT_NE(Printed().find("more than 200 channels"), std::string::npos);
}

TEST_F(ChannelListTest, NumbersNoTableGivesAreRefused) {
    // The first number past the table's range, and a negative other than -1. Neither uses up a
    // local index.
    EXPECT_EQ(list.Add(CHANNEL_NAMES_MAX), -1);
    EXPECT_EQ(list.Add(-2), -1);
    EXPECT_EQ(list.NumChannels(), 0);
}

TEST_F(ChannelListTest, NamesBothWays) {
    ChannelNameTable *names = &skelChannelNames;
    const int a = names->Add("arm rot"), b = names->Add("leg rot");
    names->Add("unheld rot");
    // Added in the opposite order to the name table, so a local index mistaken for a global number
    // would give the wrong name.
    list.Add(b);
    list.Add(a);
    EXPECT_STREQ(list.ChannelName(names, 0), "leg rot");
    EXPECT_STREQ(list.ChannelName(names, 1), "arm rot");
    EXPECT_EQ(list.ChannelName(names, 2), nullptr);
    EXPECT_EQ(list.ChannelName(names, -1), nullptr);
    // The lookup ignores case. The next two names fail for different reasons: one is in the table
    // but not in this list, the other is in neither.
    EXPECT_TRUE(list.HoldsName(names, "ARM ROT"));
    EXPECT_FALSE(list.HoldsName(names, "unheld rot"));
    EXPECT_FALSE(list.HoldsName(names, "never added"));
    // Clearing empties the list alone; "arm rot" is no longer held although nothing removed it
    // from the name table.
    list.Clear();
    EXPECT_EQ(list.NumChannels(), 0);
    EXPECT_FALSE(list.HoldsName(names, "arm rot"));
}

}  // namespace
