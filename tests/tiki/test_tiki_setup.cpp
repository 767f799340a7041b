// Replaying setup streams: the settings of an instance, case blocks chosen
// by the parameter map, skeletal models served by the test, and streams
// the parser never writes (surface operations before a surface, stray and
// unknown opcodes, truncation, hostile nesting).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tiki_fixture.h"
#include "tiki_hooks.h"
#include "tiki/tiki_parse.h"
#include "tiki/tiki_setup.h"

using tikitest::TikiTest;

namespace {

// Writes operations straight into a stream, as a hostile file could.
struct StreamWriter {
    // MSG_Init leaves msg pointing at the data of this very object, so a writer must stay where it
    // was built. A copied or moved one would still write into the old bytes, and for that reason
    // the case table below holds its entries through unique_ptr.
    byte data[TIKI_SETUP_STREAM];
    msg_t msg;
    StreamWriter() {
        MSG_Init(&msg, data, sizeof(data));
        MSG_Bitstream(&msg);
    }
    // The comma runs the write first and then yields the writer, so calls chain in stream order.
    // Nothing checks that an operation gets the operands it needs, which lets a test leave them
    // out.
    StreamWriter &Op(int op) { return MSG_WriteByte(&msg, op), *this; }
    StreamWriter &F(float f) { return MSG_WriteFloat(&msg, f), *this; }
    StreamWriter &L(int v) { return MSG_WriteLong(&msg, v), *this; }
    StreamWriter &S(const char *s) { return MSG_WriteString(&msg, s), *this; }
};

// The surfaces belong to the replay itself, so a test can read setup, count and surfaces together
// for as long as it holds the pointer.
struct Replay {
    TikiSetupState setup;
    TikiSetupSurface surfaces[TIKI_MAX_SETUP_SURFACES];
    // Starts at -1, a count no replay reports, so a test expecting 0 surfaces also proves that the
    // loader wrote the count.
    int32_t numSurfaces = -1;
    bool ok = false;
};

// The table of fake models is static and outlives a test, so it is emptied on both sides of each
// one. A leftover entry would keep the next test from reaching the real cache.
class TikiSetupTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        tikitest::ClearFakeSkelModels();
    }
    void TearDown() override {
        tikitest::ClearFakeSkelModels();
        TikiTest::TearDown();
    }

    // Without params the loader gets a null map, which is a different input from an empty map. The
    // fixed path is the one the expected messages name.
    std::unique_ptr<Replay> Run(const byte *data, size_t length, const TikiParameters *params = nullptr) {
        auto r = std::make_unique<Replay>();
        r->ok = TIKI_BeginLoadSetup(&r->setup, "models/t.tik", r->surfaces, &r->numSurfaces, data, length, params);
        return r;
    }
    // The length is what has been written so far, not the size of the buffer, so the replay ends
    // with the last operation.
    std::unique_ptr<Replay> Run(const StreamWriter &w, const TikiParameters *params = nullptr) {
        return Run(w.data, w.msg.cursize, params);
    }
    // Compiles a setup section with the parser, then replays it.
    std::unique_ptr<Replay> RunSetup(const std::string &setup, const TikiParameters *params = nullptr) {
        Write("models/t.tik", "TIKI\nsetup\n{\n" + setup + "\n}\nanimations\n{\nidle i.skc\n}\n");
        TikiLoadContext *c = new TikiLoadContext;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one. After a failed parse the clean-up below still runs.
        EXPECT_TRUE(TIKI_ParseFile(c, "models/t.tik"));
        // The stream lies inside the context, so the replay must finish before the context is
        // deleted.
        auto r = Run(c->modelData, c->modelBuf.cursize, params);
        c->tikiFile.Close();
        delete c;
        TIKI_FreeTempStorage();
        return r;
    }
    // The capture starts in SetUp, so the text searched holds the parser's messages as well as
    // those of the replay.
    bool PrintedHas(const std::string &text) { return Printed().find(text) != std::string::npos; }
};

TEST_F(TikiSetupTest, DefaultsOfAnEmptyStream) {
    // A null stream of length 0 is valid input: it succeeds and gives the defaults.
    auto r = Run(nullptr, 0);
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->setup.load_scale, 1.0f);
    EXPECT_EQ(r->setup.lod_scale, 1.0f);
    EXPECT_EQ(r->setup.lod_bias, 0.0f);
    EXPECT_EQ(r->setup.radius, 0.0f);
    EXPECT_EQ(r->setup.numskels, 0);
    EXPECT_EQ(r->numSurfaces, 0);
}

TEST_F(TikiSetupTest, SettingsAndSurfaces) {
    auto r = RunSetup(
        "scale 2\nlod_scale 10\nlod_bias -1\norgin 1 2 3\nlightoffset 4 5 6\nradius 30\n"
        "surface head flags nodraw damage 2 shader a.tga shader b.tga\n"
        "surface body flags skin1\n"
        "surface HEAD flags nodamage shader c.tga shader d.tga shader e.tga\n");
    ASSERT_TRUE(r->ok);
    const TikiSetupState &s = r->setup;
    EXPECT_EQ(s.load_scale, 2.0f);
    // The script says 10 and the setup holds 2, so unlike the other settings this one is not kept
    // as written.
    EXPECT_EQ(s.lod_scale, 2.0f);
    EXPECT_EQ(s.lod_bias, -1.0f);
    EXPECT_EQ(s.load_origin[2], 3.0f);
    EXPECT_EQ(s.light_offset[0], 4.0f);
    EXPECT_EQ(s.radius, 30.0f);
    ASSERT_EQ(r->numSurfaces, 2);  // HEAD is head again
    const TikiSetupSurface &head = r->surfaces[0];
    EXPECT_STREQ(head.name, "head");
    // The flags of both head lines are joined: nodraw from the first and nodamage from the third
    // give 4 | 128 = 132. The later line does not replace the earlier flags.
    EXPECT_EQ(head.flags, 4 | 128);
    EXPECT_EQ(head.damage_multiplier, 2.0f);
    // The two head lines name five shaders. a and b come from the first, c and d fill the four
    // places, and e is dropped with a message while the setup still succeeds.
    ASSERT_EQ(head.numskins, 4);
    EXPECT_STREQ(head.shader[0], "a.tga");
    EXPECT_STREQ(head.shader[3], "d.tga");
    EXPECT_TRUE(PrintedHas("TIKI_ParseSetup: Too many skins defined for surface head in models/t.tik.\n"));
    EXPECT_STREQ(r->surfaces[1].name, "body");
    EXPECT_EQ(r->surfaces[1].flags, 1);
    EXPECT_EQ(r->surfaces[1].numskins, 0);
}

// Values match in either letter case, so B picks the block for b, but keys must match exactly.
TEST_F(TikiSetupTest, CaseBlocksFollowTheParameters) {
    const std::string setup = "case headmodel a b\n{\nscale 5\nsurface h\n}\nradius 7";
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> params;  // empty with noMap: no map at all
        bool noMap;
        bool applied;
    } cases[] = {
        {"matching value in another case", {{"headmodel", "B"}}, false, true},
        {"first value", {{"headmodel", "a"}}, false, true},
        {"other value", {{"headmodel", "c"}}, false, false},
        {"other key", {{"headskin", "a"}}, false, false},
        {"key case matters", {{"HEADMODEL", "a"}}, false, false},
        {"no map", {}, true, false},
        {"empty map", {}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TikiParameters params;
        for (const auto &[k, v] : c.params) params[str(k)] = str(v);
        // The null pointer and the empty map take separate rows, and both must skip the block.
        auto r = RunSetup(setup, c.noMap ? nullptr : &params);
        ASSERT_TRUE(r->ok);
        EXPECT_EQ(r->setup.load_scale, c.applied ? 5.0f : 1.0f);
        EXPECT_EQ(r->numSurfaces, c.applied ? 1 : 0);
        EXPECT_EQ(r->setup.radius, 7.0f);  // after the block, always
    }
}

// A failed inner case skips its own block only: with v and x the scale stays 1 but radius 2 still
// applies. The last line lies outside both blocks and applies in every row.
TEST_F(TikiSetupTest, NestedCasesNeedEveryLevel) {
    const std::string setup = "case k v\n{\ncase j w\n{\nscale 9\n}\nradius 2\n}\nlod_bias 3";
    struct Case {
        const char *k, *j;
        float scale, radius;
    } cases[] = {
        {"v", "w", 9.0f, 2.0f},
        {"v", "x", 1.0f, 2.0f},
        {"x", "w", 1.0f, 0.0f},  // the outer block is skipped, and all of it
    };
    for (const auto &c : cases) {
        TikiParameters params;
        params[str("k")] = str(c.k);
        params[str("j")] = str(c.j);
        auto r = RunSetup(setup, &params);
        ASSERT_TRUE(r->ok);
        EXPECT_EQ(r->setup.load_scale, c.scale) << c.k << c.j;
        EXPECT_EQ(r->setup.radius, c.radius) << c.k << c.j;
        EXPECT_EQ(r->setup.lod_bias, 3.0f);
    }
}

TEST_F(TikiSetupTest, SkeletalModels) {
    // The keys carry the directory, since the path line puts m/ before the names that follow.
    tikitest::FakeSkelModels() = {{"m/a.skd", 3}, {"m/b.skb", 5}};
    auto r = RunSetup("path m\nskelmodel a.skd\nskelmodel b.skb\nskelmodel a.skd");
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->setup.numskels, 3);
    EXPECT_EQ(r->setup.skelIndex_ld[0], 0);
    EXPECT_EQ(r->setup.skelIndex_ld[1], 1);
    // The third line names the first model again and gets its index 0 back, yet it takes an entry
    // of its own. Its surfaces count again too, hence 3 + 5 + 3 = 11.
    EXPECT_EQ(r->setup.skelIndex_ld[2], 0);
    EXPECT_EQ(r->setup.numSurfacesSetUp, 3 + 5 + 3);

    EXPECT_FALSE(RunSetup("path m\nskelmodel a.skd\nskelmodel missing.skd")->ok);

    std::string thirteen;
    // One model named thirteen times is enough to pass the limit, because entries are counted and
    // not distinct models.
    for (int i = 0; i < 13; i++) thirteen += "skelmodel a.skd\n";
    EXPECT_FALSE(RunSetup("path m\n" + thirteen)->ok);
    EXPECT_TRUE(PrintedHas("^~^~^ TIKI_LoadSetup: too many skelmodels in models/t.tik.\n"));

    // A skipped block registers nothing, and its failures do not count.
    auto s = RunSetup("path m\ncase k v\n{\nskelmodel missing.skd\n}\nskelmodel b.skb");
    ASSERT_TRUE(s->ok);
    // No map is passed, so the case never matches and only b.skb is registered.
    EXPECT_EQ(s->setup.numskels, 1);
}

TEST_F(TikiSetupTest, AMissingSkeletalModelFailsTheSetup) {
    // Without the test's models the real cache answers, and finds no file.
    EXPECT_FALSE(RunSetup("skelmodel a.skd")->ok);
}

TEST_F(TikiSetupTest, StreamsTheParserNeverWrites) {
    struct Case {
        const char *name;
        StreamWriter w;
        bool ok;
        float scale;
        int surfaces;
        const char *message;
    };
    std::vector<std::unique_ptr<Case>> cases;
    // Returns the writer of the new case for the caller to fill. The pointer stays good while the
    // vector grows, since each case has its own allocation.
    auto add = [&](const char *name, bool ok, float scale, int surfaces, const char *message) {
        cases.push_back(std::make_unique<Case>());
        Case &c = *cases.back();
        c.name = name;
        c.ok = ok;
        c.scale = scale;
        c.surfaces = surfaces;
        c.message = message;
        return &c.w;
    };
    // The closing scale operation shows that the reader is still in step. Had it left the operand
    // of the refused operation unread, those bytes would be taken for opcodes and the scale would
    // not come out as 2.
    add("flags before any surface", true, 2.0f, 0, "TIKI_LoadSetup: surface operation 8 before any surface in models/t.tik.\n")
        ->Op(8).L(4).Op(0).F(2);
    add("shader before any surface", true, 2.0f, 0, "surface operation 10 before any surface")
        ->Op(10).S("x.tga").Op(0).F(2);
    add("damage before any surface", true, 2.0f, 0, "surface operation 9 before any surface")
        ->Op(9).F(7).Op(0).F(2);
    // Keys and values outside a case header carry their texts: the reader
    // passes them and stays in step.
    add("stray key and value", true, 3.0f, 0, nullptr)->Op(11).S("key").Op(12).S("value").Op(0).F(3);
    add("stray block markers", true, 3.0f, 0, nullptr)->Op(14).Op(0).F(3);
    add("unknown opcodes", true, 3.0f, 0, nullptr)->Op(200).Op(16).Op(0).F(3);
    add("end of block at the top ends the replay", true, 1.0f, 0, nullptr)->Op(15).Op(0).F(3);
    add("case without its block", false, 1.0f, 0, "case block without its setup block")->Op(13).Op(11).S("k");
    // With no map the block is skipped. The scale 9 and the surface inside the header leave no
    // trace, and only the scale 4 after the block counts.
    add("operands inside a case header are passed", true, 4.0f, 0, nullptr)
        ->Op(13).Op(11).S("k").Op(0).F(9).Op(7).S("s").Op(14).Op(15).Op(0).F(4);
    StreamWriter *many = add("too many surface records", false, 1.0f, TIKI_MAX_SETUP_SURFACES,
                             "^~^~^ TIKI_LoadSetup: more than 24 surfaces in models/t.tik.\n");
    // The bound is inclusive, so one record more than fits is written. The names differ because a
    // repeated name would reuse its surface; the surfaces already stored stay counted after the
    // failure.
    for (int i = 0; i <= TIKI_MAX_SETUP_SURFACES; i++) many->Op(7).S(("s" + std::to_string(i)).c_str());
    StreamWriter *deep = add("nesting too deep", false, 1.0f, 0, "TIKI_LoadSetup: case blocks nested too deep");
    for (int i = 0; i < 200; i++) deep->Op(13).Op(14);

    for (const auto &c : cases) {
        SCOPED_TRACE(c->name);
        // An overflowed writer would have lost operations, and the case would then test another
        // stream than the one it describes.
        ASSERT_FALSE(c->w.msg.overflowed);
        auto r = Run(c->w);
        EXPECT_EQ(r->ok, c->ok);
        // Scale and count are checked for failed replays as well: they keep what was read before
        // the failure.
        EXPECT_EQ(r->setup.load_scale, c->scale);
        EXPECT_EQ(r->numSurfaces, c->surfaces);
        if (c->message) {
            EXPECT_TRUE(PrintedHas(c->message)) << Printed();
        }
    }
}

TEST_F(TikiSetupTest, TruncatedStreamsEndSafely) {
    StreamWriter w;
    w.Op(0).F(2).Op(7).S("surface_name").Op(10).S("some/shader.tga").Op(4).F(1).F(2).F(3);
    // Tries every prefix from nothing to the whole stream, so cuts also fall inside floats and
    // strings. Success is left open; only the counts are held to the one surface and one shader
    // that the stream contains.
    for (size_t cut = 0; cut <= w.msg.cursize; cut++) {
        SCOPED_TRACE(cut);
        auto r = Run(w.data, cut);
        EXPECT_LE(r->numSurfaces, 1);
        if (r->numSurfaces == 1) {
            EXPECT_LE(r->surfaces[0].numskins, 1);
        }
    }
}

}  // namespace
