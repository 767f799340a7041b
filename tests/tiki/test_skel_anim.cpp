// Animation files and the animation cache: the three file forms loaded
// from generated files (version 14 also read by the independent Python
// reader), the key rule shared by bones and morphs, hostile files refused
// with a message, and the cache's sorted index, reference counts, listing
// and lazy loading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "core/cvar.h"
#include "net/msg.h"

namespace {

using namespace tikitest;
using animgen::Anim;

// Generates animation files from descriptions, loads them through the engine and compares the
// records with the description, with the other file forms and with a separate Python reader. Most
// tests build an Anim, have animgen write it in one form, and pass the bytes to Load, which
// returns a record the test frees with SkelAnim_Free. Refused files give null and a printed
// reason, which ExpectRefused looks up. The later tests drive the cache itself, where a name is
// first looked up for its sorted position and then added there, and where the records belong to
// the cache. These four channels cover rotations, a position and a single value.
const std::vector<std::string> kChannels = {"Bip01 rot", "Bip01 pos", "EYE_blink", "Bip01 Spine rot"};

// A file that must be refused, and the reason it must give.
struct Refusal {
    // The label only names the case in a failure; path has to differ between the cases of one
    // test, because the reason is looked up by it.
    const char *label;
    const char *path;
    std::string bytes;
    // A part of the expected message is enough, as it is searched for within the line.
    const char *why;
};

class SkelAnimTest : public AnimTest {
protected:
    // Writes the file and loads it directly, without taking a cache row. The caller owns the
    // record and frees it; null means the file was refused.
    skelAnimData_t *Load(const std::string &path, const std::string &bytes) {
        Write(path, bytes);
        return CacheAnimSkel(path.c_str());
    }
    void ExpectRefused(const Refusal &c) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Load(c.path, c.bytes), nullptr);
        // The reason on the file's own line, not another file's.
        const std::string printed = Printed();
        // The space after the path makes the whole path match, and the first line found is the one
        // judged.
        const size_t at = printed.find(std::string("Skeletor CacheAnimSkel: anim ") + c.path + " ");
        ASSERT_NE(at, std::string::npos) << printed;
        // Cuts out this one line. If no newline follows, the count becomes huge and substr stops
        // at the end of the text.
        const std::string line = printed.substr(at, printed.find('\n', at) - at);
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
    }
};

// Every channel's keys against the description, value by value.
void ExpectKeys(const Anim &want, const skelAnimData_t *got) {
    // The counts are asserted before anything is indexed by them. A failed assertion leaves only
    // this function, so the calling test goes on to its next statement.
    ASSERT_EQ(got->numChannels, (int)want.channels.size());
    for (size_t c = 0; c < want.channels.size(); c++) {
        SCOPED_TRACE(want.channels[c].name);
        const auto &keys = want.channels[c].keys;
        ASSERT_EQ(got->ary[c].numKeys, (int)keys.size());
        for (size_t k = 0; k < keys.size(); k++) {
            EXPECT_EQ(got->ary[c].keys[k].frame, keys[k].frame);
            EXPECT_EQ(got->ary[c].keys[k].prev, keys[k].prev);
            // Compares just the floats the channel type uses: four for a rotation, three for a
            // position, one otherwise.
            for (int v = 0; v < ValueCount(got->ary[c]); v++)
                EXPECT_EQ(got->ary[c].keys[k].values[v], keys[k].values[v]);
        }
    }
}

/* ------------------------------------------------------------ the forms */

TEST_F(SkelAnimTest, CurrentAndConvertedFormsHoldTheDescription) {
    Anim a = animgen::Make(kChannels, 10, true);
    a.hasDelta = true;
    // Version 14 goes first, while no converted file exists yet. The converted file is then
    // written below newanim/ but asked for by the same plain path, so the caller's path does not
    // depend on the form.
    for (int form = 0; form < 2; form++) {
        SCOPED_TRACE(form ? "converted" : "version 14");
        if (form) Write("newanim/anims/walk.skc", animgen::WriteConverted(a));
        skelAnimData_t *d = form ? CacheAnimSkel("anims/walk.skc") : Load("anims/walk.skc", animgen::WriteV14(a));
        ASSERT_NE(d, nullptr) << Printed();
        EXPECT_EQ(d->flags, 0x20);
        EXPECT_EQ(d->numFrames, 10);
        EXPECT_FLOAT_EQ(d->frameTime, 0.05f);
        EXPECT_FLOAT_EQ(d->totalDelta[0], 1.5f);
        EXPECT_FLOAT_EQ(d->totalAngleDelta, 0.25f);
        EXPECT_EQ(d->bHasDelta, 1);
        EXPECT_EQ(d->bHasMorph, 0);  // as stored, not derived
        EXPECT_FLOAT_EQ(d->frames[4].radius, 4.5f);
        EXPECT_FLOAT_EQ(d->frames[4].mins[2], -7.0f);
        EXPECT_FLOAT_EQ(d->bounds[1][0], 20.0f);
        for (size_t c = 0; c < kChannels.size(); c++)
            EXPECT_STREQ(d->channelList.ChannelName(&skelChannelNames, (int)c), kChannels[c].c_str());
        ExpectKeys(a, d);
        SkelAnim_Free(d);
    }
}

TEST_F(SkelAnimTest, OldFormGetsAKeyPerFrameAndDerivedFlags) {
    // The names decide the flags expected below, since this form derives them from its channels
    // instead of storing them.
    const std::vector<std::string> names = {"Bip01 pos", "Bip01 R Foot pos", "Bip01 L Foot pos", "EYE_blink",
                                            "Bip01 Spine rot"};
    Anim a = animgen::Make(names, 3, false);
    skelAnimData_t *d = Load("anims/old.skc", animgen::WriteV13(a));
    ASSERT_NE(d, nullptr) << Printed();
    EXPECT_TRUE(PrintedHas("WARNING- DOWNGRADING TO OLD ANIMATION FORMAT FOR FILE: anims/old.skc\n"));
    EXPECT_EQ(d->bHasDelta, 1);
    EXPECT_EQ(d->bHasMorph, 1);
    EXPECT_EQ(d->bHasUpper, 0);  // "Bip01 Spine1 rot" is missing
    // Every frame gets a key whose prev is the key before it, and the first points to itself.
    // Three frames therefore give 0, 0, 1.
    for (int c = 0; c < d->numChannels; c++) {
        ASSERT_EQ(d->ary[c].numKeys, 3);
        EXPECT_EQ(d->ary[c].keys[0].prev, 0);
        EXPECT_EQ(d->ary[c].keys[1].prev, 0);
        EXPECT_EQ(d->ary[c].keys[2].prev, 1);
        for (int f = 0; f < 3; f++) EXPECT_EQ(d->ary[c].keys[f].values[0], a.channels[c].keys[f].values[0]);
    }
    // Bounds gather every frame's box; radius is not stored.
    EXPECT_FLOAT_EQ(d->bounds[0][0], -3.0f);
    EXPECT_FLOAT_EQ(d->bounds[1][2], 7.0f);
    EXPECT_EQ(d->frames[2].radius, 0.0f);
    SkelAnim_Free(d);
}

TEST_F(SkelAnimTest, OldFormOfASparseAnimationReadsLikeTheCurrentForm) {
    // Nine frames with keys at only some of them. The old form holds a key for every frame, so the
    // two records have different key counts, and the values picked for a frame are what must
    // agree.
    Anim a = animgen::Make(kChannels, 9, true);
    skelAnimData_t *now = Load("anims/a.skc", animgen::WriteV14(a));
    skelAnimData_t *old = Load("anims/b.skc", animgen::WriteV13(a));
    ASSERT_TRUE(now && old);
    for (int c = 0; c < now->numChannels; c++) {
        // Frames run from 0 to 8, so -1, 9 and 10 also test what is picked before the first key
        // and after the last.
        for (int f = -1; f < 11; f++) {
            const float *x = SkelAnim_KeyAt(&now->ary[c], f), *y = SkelAnim_KeyAt(&old->ary[c], f);
            for (int v = 0; v < ValueCount(now->ary[c]); v++) EXPECT_EQ(x[v], y[v]) << c << " " << f;
        }
    }
    SkelAnim_Free(now);
    SkelAnim_Free(old);
}

// Long enough that the key sections decode on split chains, and then long
// enough to be shared out over worker threads: every form of the same
// animation gives the same channels, frames and keys.
TEST_F(SkelAnimTest, ALongAnimationReadsAlikeInEveryForm) {
    // Each pair adds a rotation and a position, and one single-value channel follows. Six pairs
    // make 13 channels and 13 * 1500 = 19500 keys; thirty make 61 channels and 61 * 900 = 54900
    // keys.
    struct Case {
        int pairs, frames;
    } cases[] = {{6, 1500}, {30, 900}};
    for (const Case &size : cases) {
        SCOPED_TRACE(size.pairs);
        std::vector<std::string> names;
        for (int i = 0; i < size.pairs; i++) {
            names.push_back("long" + std::to_string(i) + " rot");
            names.push_back("long" + std::to_string(i) + " pos");
        }
        names.push_back("EYE_blink");
        const Anim a = animgen::Make(names, size.frames, false);
        skelAnimData_t *now = Load("anims/long14.skc", animgen::WriteV14(a));
        skelAnimData_t *old = Load("anims/long13.skc", animgen::WriteV13(a));
        Write("newanim/anims/longc.skc", animgen::WriteConverted(a));
        skelAnimData_t *converted = CacheAnimSkel("anims/longc.skc");
        ASSERT_TRUE(now && old && converted) << Printed();
        ExpectKeys(a, now);
        ExpectKeys(a, converted);
        // The old form derives its flags and clears the radii; all else agrees.
        EXPECT_EQ(Dump(now), Dump(converted));
        for (int c = 0; c < now->numChannels; c++) {
            // memcmp below reads this many records from both arrays, so the counts have to be
            // equal first.
            ASSERT_EQ(now->ary[c].numKeys, old->ary[c].numKeys);
            // Whole records, the unused floats included.
            ASSERT_EQ(0, memcmp(now->ary[c].keys, old->ary[c].keys, sizeof(SkelAnimKey) * now->ary[c].numKeys))
                << c;
            EXPECT_EQ(now->ary[c].keyPerFrame, old->ary[c].keyPerFrame);
        }
        for (int f = 0; f < now->numFrames; f++) {
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(now->frames[f].mins[i], old->frames[f].mins[i]);
                EXPECT_EQ(now->frames[f].delta[i], old->frames[f].delta[i]);
            }
        }
        SkelAnim_Free(now);
        SkelAnim_Free(old);
        SkelAnim_Free(converted);
    }
}

TEST_F(SkelAnimTest, PythonReaderAgrees) {
    Anim a = animgen::Make(kChannels, 12, true);
    a.hasUpper = true;
    const std::string bytes = animgen::WriteV14(a);
    skelAnimData_t *d = Load("anims/p.skc", bytes);
    ASSERT_NE(d, nullptr);
    // The Python program takes the code table from the engine, so its independence lies in reading
    // the file's layout, not in building the tree.
    dir_.write("codes.txt", HuffmanCodes());
    dir_.write("p.skc", bytes);
    std::string cmd = std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/tiki/anim_file.py " +
                      dir_.file("codes.txt") + " " + dir_.file("p.skc");
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    // The output is read to its end before the close, so the child cannot be left blocked on a
    // full pipe. A zero here means it ran and exited without an error; what it printed is shown
    // otherwise.
    ASSERT_EQ(pclose(pipe), 0) << out;
    // The texts have to match to the character, so a change to Dump's order or spacing needs the
    // same change in anim_file.py.
    EXPECT_EQ(out, Dump(d));
    SkelAnim_Free(d);
}

/* ------------------------------------------------------- file messages */

TEST_F(SkelAnimTest, HeadersAndExtensions) {
    Anim a = animgen::Make(kChannels, 4, false);
    // An upper-case extension is not recognised, but it only causes a message: the file is still
    // opened as skc and loads.
    skelAnimData_t *d = Load("anims/UP.SKC", animgen::WriteV14(a));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(PrintedHas("Skeletor CacheAnimSkel: anims/UP.SKC: File extension unknown.  Attempting to open as skc file\n"));
    SkelAnim_Free(d);

    std::string v12 = animgen::WriteV14(a);
    // The version follows the four identifier letters, low byte first, so changing byte 4 alone
    // turns 14 into 12, a version that is refused.
    v12[4] = 12;
    EXPECT_EQ(Load("anims/v12.skc", v12), nullptr);
    char want[256];
    // The identifier is printed as a number, so the expected text is built from the constant.
    snprintf(want, sizeof(want),
             "Skeletor CacheAnimSkel: anim anims/v12.skc has wrong header ([ident,version] = [%i,12] should be [%i,14])\n",
             SKAN_IDENT, SKAN_IDENT);
    EXPECT_TRUE(PrintedHas(want)) << Printed();

    EXPECT_EQ(CacheAnimSkel("anims/none.skc"), nullptr);
    EXPECT_TRUE(PrintedHas("Skeletor CacheAnimSkel: Could not open binary file anims/none.skc\n"));

    // The load line is printed while this variable is on; it is set back to 0 after the one load
    // that needs it.
    Cvar_Set("dumploadedanims", "1");
    d = Load("anims/dump.skc", animgen::WriteV14(a));
    EXPECT_TRUE(PrintedHas("+loadanim: anims/dump.skc\n"));
    SkelAnim_Free(d);
    Cvar_Set("dumploadedanims", "0");
}

/* ---------------------------------------------------------- hostile files */

// A version-14 body written by hand, so any count can be a lie.
struct Body {
    // The message writes into this buffer and keeps pointing at it, so a Body must stay where it
    // was made: a copy's message would still point at the first one's bytes.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(1 << 16);
    msg_t m;
    Body() { MSG_Init(&m, buffer.data(), buffer.size()); }
    std::string File() const {
        // The length is given because the string holds zero bytes, which would otherwise end it
        // after five characters. These are the four letters and the version, 14, as four bytes.
        std::string out("SKAN\x0e\0\0\0", 8);
        return out + std::string((const char *)buffer.data(), m.cursize);
    }
};

// Writes one channel's keys in the version 14 layout with the counts exactly as passed, while the
// data behind them stays small. V14(1, 100000, 1, 0) claims 100000 frames and holds four. Negative
// counts write no names, frames or keys.
std::string V14(int channels, int frames, int keys, int prev, const char *name = "Bip01 pos") {
    Body b;
    MSG_WriteShort(&b.m, channels);
    MSG_WriteLong(&b.m, 0);
    // Frame time, the three parts of the total delta and the total angle delta.
    for (int i = 0; i < 5; i++) MSG_WriteFloat(&b.m, 0);
    MSG_WriteLong(&b.m, frames);
    for (int i = 0; i < 3; i++) MSG_WriteByte(&b.m, 0);
    for (int c = 0; c < std::max(channels, 0); c++) MSG_WriteString(&b.m, name);
    // Eleven floats a frame: three mins, three maxs, the radius, three deltas and the angle delta.
    // At most four frames are written, whatever the count says.
    for (int f = 0; f < std::min(frames, 4); f++)
        for (int i = 0; i < 11; i++) MSG_WriteFloat(&b.m, 1);
    for (int i = 0; i < 6; i++) MSG_WriteFloat(&b.m, 0);
    // Only one key section is written, even for two channels. That is enough for the case with a
    // repeated name, which is refused for the name itself.
    MSG_WriteShort(&b.m, keys);
    for (int k = 0; k < std::min(keys, 3); k++) {
        MSG_WriteShort(&b.m, k);
        // Only the third key carries the prev under test, so the argument has an effect only when
        // keys is at least 3. With three keys the valid indices are 0 to 2, and a prev of 3 is the
        // first one past them.
        MSG_WriteShort(&b.m, k == 2 ? prev : 0);
        for (int v = 0; v < 3; v++) MSG_WriteFloat(&b.m, (float)k);
    }
    return b.File();
}

TEST_F(SkelAnimTest, HostileFilesAreRefusedWithAMessage) {
    Anim a = animgen::Make(kChannels, 3, false);
    std::string v13 = animgen::WriteV13(a);
    // The three variants start from one good old-form file. The cut for valuesFar falls ten bytes
    // after 48 + 48 * 3 = 192, where 3 is the frame count, so the file ends before its channel
    // values do.
    std::string namesFar = v13, valuesFar = v13.substr(0, 48 + 48 * 3 + 10), negative = v13;
    namesFar[40] = (char)0xF0;
    negative[36] = (char)0xFF;
    negative[37] = (char)0xFF;
    // Each case breaks one thing, so its message shows which check caught it. The file cut to 40
    // bytes has a looser expected text, as what matters there is that it is refused at all.
    const Refusal cases[] = {
        {"negative channel count", "anims/h1.skc", V14(-2, 1, 1, 0), "the channel count is out of range"},
        {"channel count past the list", "anims/h2.skc", V14(201, 1, 1, 0), "the channel count is out of range"},
        {"frame count past the file", "anims/h3.skc", V14(1, 100000, 1, 0), "the frame count is beyond the file"},
        {"negative frame count", "anims/h4.skc", V14(1, -1, 1, 0), "the frame count is beyond the file"},
        {"key count past the file", "anims/h5.skc", V14(1, 1, 30000, 0), "a key count is beyond the file"},
        {"negative key count", "anims/h6.skc", V14(1, 1, -3, 0), "a key count is beyond the file"},
        {"previous key past the keys", "anims/h7.skc", V14(1, 1, 3, 3), "a previous-key index is beyond"},
        {"channel listed twice", "anims/h8.skc", V14(2, 1, 3, 1), "listed twice"},
        {"cut short", "anims/h9.skc", V14(1, 1, 3, 1).substr(0, 40), "cannot be used"},
        {"old names past the file", "anims/o1.skc", namesFar, "lie beyond the file"},
        {"old values past the file", "anims/o2.skc", valuesFar, "lie beyond the file"},
        {"old negative channel count", "anims/o3.skc", negative, "the channel count is out of range"},
        {"old header cut short", "anims/o4.skc", v13.substr(0, 30), "the header is cut short"},
    };
    for (const Refusal &c : cases) ExpectRefused(c);
    // A good file of the same writer loads, so the refusals above are the
    // lies alone.
    skelAnimData_t *fine = Load("anims/fine.skc", V14(1, 1, 3, 1));
    // This differs from the previous-key case in a single argument, prev 1 instead of 3, and from
    // the cut case only in being whole.
    ASSERT_NE(fine, nullptr) << Printed();
    EXPECT_EQ(fine->ary[0].numKeys, 3);
    SkelAnim_Free(fine);
}

// Files long enough to be decoded on worker threads, with the lie far from
// the start: each is refused for the same reason a short one would be.
TEST_F(SkelAnimTest, LongHostileFilesAreRefusedWithTheShortFilesReasons) {
    // Twenty rotation and position pairs give 40 channels, and with 900 frames 36000 keys.
    std::vector<std::string> names;
    for (int i = 0; i < 20; i++) {
        names.push_back("hostile" + std::to_string(i) + " rot");
        names.push_back("hostile" + std::to_string(i) + " pos");
    }
    const Anim a = animgen::Make(names, 900, false);
    const std::string whole = animgen::WriteV14(a);
    // The lies below only reach the worker threads if the file is really long, so its size is
    // checked and not assumed.
    ASSERT_GT(whole.size(), 500000u);
    // The lies go into copies, because the untouched description is needed at the end to check the
    // good file.
    Anim late = a;
    late.channels[37].keys[600].prev = 900;  // one past the channel's keys
    Anim negative = a;
    negative.channels[2].keys[10].prev = -1;
    // The cuts are measured in file bytes, after coding. What fails depends on where the data
    // ends: a missing index reads as two 0xFF bytes, which make -1, while a cut in the last key's
    // floats leaves every index valid, so only the check for the end of the data can find it.
    const Refusal cases[] = {
        {"previous key past the keys, late", "anims/l1.skc", animgen::WriteV14(late), "a previous-key index is beyond"},
        {"negative previous key", "anims/l2.skc", animgen::WriteV14(negative), "a previous-key index is beyond"},
        // The 0xFF a read past the data gives is a previous-key index of -1.
        {"cut inside the keys", "anims/l3.skc", whole.substr(0, whole.size() * 3 / 5),
         "a previous-key index is beyond"},
        // Past the frames every read fails, the first key count too.
        {"cut inside the frames", "anims/l4.skc", whole.substr(0, 20000), "a key count is beyond the file"},
        {"cut in the last key", "anims/l5.skc", whole.substr(0, whole.size() - 2), "the file ends early"},
    };
    for (const Refusal &c : cases) ExpectRefused(c);
    // The same bytes uncut must load with every key right, which shows that length alone is no
    // reason for a refusal.
    skelAnimData_t *fine = Load("anims/l0.skc", whole);
    ASSERT_NE(fine, nullptr) << Printed();
    ExpectKeys(a, fine);
    SkelAnim_Free(fine);
}

TEST_F(SkelAnimTest, ConvertedNameCountMustMatchTheChannels) {
    // The converted form written by hand: one channel, then five names.
    Body b;
    msg_t *m = &b.m;
    MSG_WriteLong(m, 1);
    MSG_WriteLong(m, 0);
    for (int i = 0; i < 5; i++) MSG_WriteFloat(m, 0);
    MSG_WriteLong(m, 2);
    MSG_WriteShort(m, 1);
    for (int i = 0; i < 3; i++) MSG_WriteByte(m, 0);
    // Two frames of eleven floats and then six for the bounds, 28 in all.
    for (int i = 0; i < 2 * 11 + 6; i++) MSG_WriteFloat(m, 0);
    MSG_WriteLong(m, 2);
    MSG_WriteShort(m, 1);
    MSG_WriteShort(m, 1);
    MSG_WriteShort(m, 0);
    MSG_WriteShort(m, 0);
    float q[4] = {0, 0, 0, 1};
    MSG_WriteData(m, q, 16);
    MSG_WriteLong(m, 20);
    // Five names are announced and five are written, so the name list agrees with itself and is at
    // odds only with the single channel.
    MSG_WriteLong(m, 5);
    for (int i = 0; i < 5; i++) MSG_WriteString(m, "Bip01 rot");
    // Unlike version 14, this form has no identifier and version in front, so the buffer is
    // written as it is and File() is not used.
    Write("newanim/anims/n.skc", std::string((const char *)b.buffer.data(), m->cursize));
    EXPECT_EQ(CacheAnimSkel("anims/n.skc"), nullptr);
    EXPECT_TRUE(PrintedHas("the number of channel names differs from the channel count"));
}

// An ignored channel (a second biped's) still has its keys read, so the
// channel after it keeps its own.
TEST_F(SkelAnimTest, IgnoredChannelsKeepTheStreamInStep) {
    // The ignored rotation stands between two used channels. Its keys are four floats wide and the
    // position's three, so losing step there would spoil the last channel's values.
    Anim a = animgen::Make({"Bip01 rot", "Bip02 rot", "Bip01 pos"}, 6, true);
    skelAnimData_t *d = Load("anims/ign.skc", animgen::WriteV14(a));
    ASSERT_NE(d, nullptr) << Printed();
    // An ignored channel keeps its place in the file's own numbering and only its global number is
    // -1, which is why the position is still channel 2 below.
    EXPECT_EQ(d->channelList.GlobalChannel(1), -1);
    EXPECT_STREQ(d->channelList.ChannelName(&skelChannelNames, 2), "Bip01 pos");
    ExpectKeys(a, d);
    SkelAnim_Free(d);
}

/* -------------------------------------------------------------- key rule */

TEST_F(SkelAnimTest, BonesAndMorphsPickKeysOneWay) {
    // Keys at frames 0, 3 and 6 hold 1, 2 and 3, with prev 0, 0 and 1 as the loader would leave
    // them.
    SkelAnimKey keys[3] = {{0, 0, {1, 0, 0, 0}}, {3, 0, {2, 0, 0, 0}}, {6, 1, {3, 0, 0, 0}}};
    skelAnimChannel_t channel{3, CHANNEL_VALUE, 0, keys};
    // frame: the value held
    const int table[][2] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {500, 3}};
    // The key held is the last one at or before the frame: frame 5 gives the key at 3, so the
    // value 2. Frames before the first key give the first and frames after the last give the last.
    // Both functions have to agree on every row.
    for (const auto &row : table) {
        EXPECT_EQ(SkelAnim_KeyAt(&channel, row[0])[0], (float)row[1]) << row[0];
        EXPECT_EQ(SkelAnim_FindKey(&channel, row[0])[0], (float)row[1]) << row[0];
    }
    // A channel without keys must not touch its null array. A rotation then gives the identity
    // quaternion and a single value gives 0.
    skelAnimChannel_t empty{0, CHANNEL_ROTATION, 0, nullptr};
    const float *q = SkelAnim_KeyAt(&empty, 2);
    EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{0, 0, 0, 1}));
    empty.type = CHANNEL_VALUE;
    EXPECT_EQ(SkelAnim_FindKey(&empty, 2)[0], 0.0f);
}

// The sample game's walk: the legs swing about y in opposite ways, the root
// stands still, a key every frame.
TEST_F(SkelAnimTest, ASwingTurnsTheLegsAboutYInOppositeWays) {
    const std::vector<std::string> names = {"Bip01 rot", "Bip01 pos", "L rot", "R rot"};
    skelAnimData_t *d = Load("anims/swing.skc", animgen::WriteV14(animgen::Swing(names, 32, 8, 20, 0.1f)));
    ASSERT_NE(d, nullptr) << Printed();
    EXPECT_EQ(d->numFrames, 8);
    EXPECT_FLOAT_EQ(d->frameTime, 0.1f);
    ASSERT_EQ(d->numChannels, 4);
    for (int f = 0; f < 8; f++) {
        SCOPED_TRACE(f);
        // The swing in degrees is 20 * sin(2 * pi * f / 8). A quaternion takes half the angle, so
        // the factor is pi / 360 and not pi / 180. At frame 2 the swing is the full 20 degrees,
        // half is about 0.1745, and the left leg's y and w are about 0.1736 and 0.9848.
        const double half = 20.0 * std::sin(2 * M_PI * f / 8) * M_PI / 360.0;
        // Rotations are ordered x, y, z, w. The right leg differs from the left only in the sign
        // of y, which is the same turn the other way.
        const std::vector<std::vector<double>> want = {
            {0, 0, 0, 1}, {0, 0, 0}, {0, std::sin(half), 0, std::cos(half)}, {0, -std::sin(half), 0, std::cos(half)}};
        for (int c = 0; c < 4; c++) {
            ASSERT_EQ(d->ary[c].numKeys, 8);
            // The loop runs over the expected values, so the position compares three floats and
            // the rotations four. The tolerance allows for doubles here against floats in the
            // file.
            for (size_t v = 0; v < want[c].size(); v++)
                EXPECT_NEAR(d->ary[c].keys[f].values[v], want[c][v], 1e-5) << names[c] << " value " << v;
        }
    }
    SkelAnim_Free(d);
}

// Channels with a key for every frame from 0 are found without a search;
// every frame, inside and outside them, picks what the search picks.
TEST_F(SkelAnimTest, AKeyPerFramePicksAsTheSearchDoes) {
    Anim a = animgen::Make(kChannels, 12, false);
    for (const std::string &bytes : {animgen::WriteV14(a), animgen::WriteV13(a)}) {
        skelAnimData_t *d = Load("anims/dense.skc", bytes);
        ASSERT_NE(d, nullptr) << Printed();
        for (int c = 0; c < d->numChannels; c++) {
            skelAnimChannel_t &ch = d->ary[c];
            ASSERT_EQ(ch.keyPerFrame, 1) << c;
            // The copy shares the key array, and clearing its flag sends the same keys through the
            // search. SkelAnim_KeyAt returns pointers, so the comparison below asks for the very
            // same key and not just equal numbers. Frames -3 to 15 reach past both ends of the
            // twelve.
            skelAnimChannel_t searched = ch;
            searched.keyPerFrame = 0;
            for (int f = -3; f < 16; f++) EXPECT_EQ(SkelAnim_KeyAt(&ch, f), SkelAnim_KeyAt(&searched, f)) << c << " " << f;
        }
        SkelAnim_Free(d);
    }
    // A sparse channel keeps the search.
    Anim sparse = animgen::Make(kChannels, 9, true);
    skelAnimData_t *d = Load("anims/sparse.skc", animgen::WriteV14(sparse));
    ASSERT_NE(d, nullptr);
    int searchedChannels = 0;
    // Counts the channels that kept the search. One is enough, as a sparse description may still
    // give some channel a key on every frame.
    for (int c = 0; c < d->numChannels; c++) searchedChannels += d->ary[c].keyPerFrame == 0;
    EXPECT_GT(searchedChannels, 0);
    SkelAnim_Free(d);
}

TEST_F(SkelAnimTest, PathParts) {
    char out[64];
    // The dot in the directory name must not be taken for the start of the extension.
    Skel_ExtensionOfPath("models/a.b/walk.skc", out, sizeof(out));
    EXPECT_STREQ(out, "skc");
    Skel_FileNameOfPath("models\\human/walk.skc", out, sizeof(out));
    EXPECT_STREQ(out, "walk.skc");
    // The last separator is dropped and the backslash before it stays as written. Without any
    // separator the directory is empty.
    Skel_PathOfFile("models\\human/walk.skc", out, sizeof(out));
    EXPECT_STREQ(out, "models\\human");
    Skel_PathOfFile("walk.skc", out, sizeof(out));
    EXPECT_STREQ(out, "");
}

/* ------------------------------------------------------------- the cache */

TEST_F(SkelAnimTest, SortedIndexAndStableRows) {
    // A failed look-up leaves in at the sorted position for the name, and Add needs exactly that
    // position. Rows are handed out in order of arrival: b takes row 0, a row 1 and c row 2, while
    // the index reads a, b, c and so gives rows 1, 0, 2.
    for (const char *name : {"b", "a", "c"}) {
        int at;
        ASSERT_FALSE(SkeletorCache_FindFilename(name, &at));
        ASSERT_TRUE(SkeletorCache_Add(name, qfalse, at));
    }
    EXPECT_EQ(SkeletorCache_RowAt(0), 1);
    EXPECT_EQ(SkeletorCache_RowAt(1), 0);
    EXPECT_EQ(SkeletorCache_RowAt(2), 2);
    int at;
    // Names are found whatever their case.
    ASSERT_TRUE(SkeletorCache_FindFilename("A", &at));
    EXPECT_EQ(at, 0);
    // Remove takes a position in the sorted index, not a row. Position 0 is "a", so row 1 becomes
    // free, while b and c move down in the index and keep their rows.
    SkeletorCache_Remove(0);
    EXPECT_STREQ(SkeletorCache_RowName(SkeletorCache_RowAt(0)), "b");
    EXPECT_STREQ(SkeletorCache_RowName(SkeletorCache_RowAt(1)), "c");
    ASSERT_TRUE(SkeletorCache_FindFilename("c", &at));
    EXPECT_EQ(at, 1);

    // A removal leaves no stale row behind the count.
    SkeletorCache_AnimList_f();
    EXPECT_TRUE(PrintedHas("\nanimlist:\n*** NOT CACHED: b\n*** NOT CACHED: c\n"));
    EXPECT_FALSE(PrintedHas("CORRUPTED"));

    // A freed row is taken again first.
    ASSERT_FALSE(SkeletorCache_FindFilename("d", &at));
    ASSERT_TRUE(SkeletorCache_Add("d", qfalse, at));
    EXPECT_EQ(SkeletorCache_RowAt(2), 1);
}

TEST_F(SkelAnimTest, ARestartedCacheTakesRowsFromTheFirstAndKnowsNoOldOne) {
    int at;
    for (const char *name : {"p", "q", "r", "s"}) {
        // The result is ignored, since the names are new and only the position is wanted.
        SkeletorCache_FindFilename(name, &at);
        ASSERT_TRUE(SkeletorCache_Add(name, qfalse, at));
    }
    EXPECT_EQ(SkeletorCache_RowName(4), nullptr) << "a row never taken";
    EXPECT_EQ(SkeletorCache_RowName(ANIM_CACHE_ROWS - 1), nullptr);
    SkeletorCache_Remove(1);  // "q", row 1

    // The cache restarts with three names in it and one freed row waiting. If that freed row were
    // remembered, y would be given row 1 below instead of row 0.
    SkeletorCache_Init();
    EXPECT_EQ(SkeletorCache_Count(), 0);
    for (int row = 0; row < 5; row++) {
        EXPECT_EQ(SkeletorCache_RowName(row), nullptr) << row;
        EXPECT_EQ(SkeletorCache_RefCount(row), 0) << row;
    }
    EXPECT_FALSE(SkeletorCache_FindFilename("p", &at));
    for (const char *name : {"y", "x"}) {
        SkeletorCache_FindFilename(name, &at);
        ASSERT_TRUE(SkeletorCache_Add(name, qfalse, at));
    }
    EXPECT_EQ(SkeletorCache_RowAt(0), 1) << "x took the second row";
    EXPECT_EQ(SkeletorCache_RowAt(1), 0) << "y the first";
    EXPECT_STREQ(SkeletorCache_RowName(1), "x");
    EXPECT_EQ(SkeletorCache_RowName(2), nullptr) << "r's old row is free again";
    SkeletorCache_AnimList_f();
    EXPECT_TRUE(PrintedHas("\nanimlist:\n*** NOT CACHED: x\n*** NOT CACHED: y\n"));
    EXPECT_FALSE(PrintedHas("CORRUPTED"));
}

TEST_F(SkelAnimTest, ReferenceCountsDecideWhatIsCleared) {
    Write("anims/x.skc", animgen::WriteV14(animgen::Make(kChannels, 2, false)));
    int at;
    SkeletorCache_FindFilename("anims/x.skc", &at);
    // qtrue loads the file at once, so it has to exist already. y has no file and is added with
    // qfalse, which takes a row without loading.
    ASSERT_TRUE(SkeletorCache_Add("anims/x.skc", qtrue, at));
    SkeletorCache_FindFilename("anims/y.skc", &at);
    ASSERT_TRUE(SkeletorCache_Add("anims/y.skc", qfalse, at));
    // The row is kept, not the position: positions shift when names go, rows do not.
    const int x = SkeletorCache_RowAt(0);
    SkeletorCache_AddRef(x);
    Cvar_Set("dumploadedanims", "1");
    // x has one reference and stays; y has none and goes, printing its unload line although
    // nothing was ever loaded for it.
    SkeletorCache_ClearUnused();
    Cvar_Set("dumploadedanims", "0");
    EXPECT_TRUE(PrintedHas("-loadanim: anims/y.skc\n"));
    EXPECT_EQ(SkeletorCache_Count(), 1);
    EXPECT_NE(SkeletorCache_GetData(x), nullptr);
    SkeletorCache_Release(x);
    SkeletorCache_ClearUnused();
    EXPECT_EQ(SkeletorCache_Count(), 0);
    // Asking for a freed row or for a negative one gives null, so a holder of an old number gets
    // no record.
    EXPECT_EQ(SkeletorCache_GetData(x), nullptr);
    EXPECT_EQ(SkeletorCache_GetData(-1), nullptr);
}

TEST_F(SkelAnimTest, RowsAddedEmptyLoadOnFirstUse) {
    int at;
    SkeletorCache_FindFilename("anims/late.skc", &at);
    ASSERT_TRUE(SkeletorCache_Add("anims/late.skc", qfalse, at));
    // Add put the name at position at, so the index gives its row there.
    const int row = SkeletorCache_RowAt(at);
    // A failed load must not be remembered, because the same row has to succeed once the file is
    // there.
    EXPECT_EQ(SkeletorCache_GetData(row), nullptr);  // not there yet
    Write("anims/late.skc", animgen::WriteV14(animgen::Make(kChannels, 2, false)));
    skelAnimData_t *d = SkeletorCache_GetData(row);
    ASSERT_NE(d, nullptr);
    // The second request returns the same record, so the file is loaded once. The record belongs
    // to the cache and is not freed here.
    EXPECT_EQ(SkeletorCache_GetData(row), d);
    SkeletorCache_AnimList_f();
    EXPECT_TRUE(PrintedHas("\nanimlist:\nanims/late.skc\n"));
}

TEST_F(SkelAnimTest, FullCacheAndLongNames) {
    // One character over the limit of 99. The name is ignored with a message and takes no row.
    const std::string longName(100, 'n');
    int at;
    SkeletorCache_FindFilename(longName.c_str(), &at);
    EXPECT_FALSE(SkeletorCache_Add(longName.c_str(), qfalse, at));
    EXPECT_TRUE(PrintedHas("^~^~^ SkeletorCache: File name over 99 characters will be ignored.\n(" + longName + ")\n"));
    // With qtrue a file that cannot be loaded makes the add fail, and the count of 0 shows that no
    // row stays behind.
    EXPECT_FALSE(SkeletorCache_Add("anims/missing.skc", qtrue, 0));
    EXPECT_EQ(SkeletorCache_Count(), 0);
    // These names do not arrive in sorted order: "r10" comes before "r2" in the index, so many of
    // the additions have to go into its middle.
    for (int i = 0; i < ANIM_CACHE_ROWS; i++) {
        const std::string name = "r" + std::to_string(i);
        SkeletorCache_FindFilename(name.c_str(), &at);
        ASSERT_TRUE(SkeletorCache_Add(name.c_str(), qfalse, at));
    }
    // The look-up still gives a position in a full cache; it is Add that refuses, with a message.
    SkeletorCache_FindFilename("zz", &at);
    EXPECT_FALSE(SkeletorCache_Add("zz", qfalse, at));
    EXPECT_TRUE(PrintedHas("Skeletor CacheData, Cache full, can't load zz\n"));
    // Every row still found by name.
    for (int i = 0; i < ANIM_CACHE_ROWS; i += 97)
        EXPECT_TRUE(SkeletorCache_FindFilename(("r" + std::to_string(i)).c_str(), &at));
}

}  // namespace
