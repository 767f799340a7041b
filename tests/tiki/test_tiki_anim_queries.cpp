// Animation queries over definitions loaded from generated files: weighted
// random variants through the seeded generator, the don't-repeat mark kept
// apart from the autosteps flag, prefix choices, timing and movement, frame
// commands, and numbers the model does not have.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "core/random.h"
#include "tiki/tiki_anim_queries.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

namespace {

using namespace tikitest;

// Owns the definitions a test loads, plus a single instance that each Load overwrites. Pointers
// returned by successive loads are therefore the same address, and only the latest definition can
// be queried through it.
class AnimQueryTest : public AnimTest {
protected:
    // The instance only borrows its definition through its a field, so the definitions collected
    // in defs_ are released here, before the base fixture takes down its own state.
    void TearDown() override {
        for (dtikianim_t *d : defs_) TIKI_FreeDefinition(d);
        AnimTest::TearDown();
    }
    // dx becomes the file's total movement along the first axis, before any instance scale is
    // applied.
    void Anim(const std::string &path, int frames, float frameTime = 0.05f, int flags = 0, float dx = 0) {
        animgen::Anim a = animgen::Make({"Bip01 rot", "Bip01 pos"}, frames, true);
        a.frameTime = frameTime;
        a.flags = flags;
        a.totalDelta[0] = dx;
        Write(path, animgen::WriteV14(a));
    }
    // An instance over a freshly loaded definition, at the given scale.
    dtiki_s *Load(const std::string &text, float scale = 1.0f) {
        Write("models/q.tik", text);
        dtikianim_t *d = TIKI_LoadTIKIfile("models/q.tik");
        if (!d) return nullptr;
        defs_.push_back(d);
        // Clearing the whole instance first keeps a second Load in the same test from inheriting
        // state from the first.
        inst_ = dtiki_s{};
        inst_.a = d;
        inst_.load_scale = scale;
        return &inst_;
    }
    std::vector<dtikianim_t *> defs_;
    dtiki_s inst_{};
};

/* ------------------------------------------------------- random choices */

TEST_F(AnimQueryTest, RandomVariantsAreAllChosenAndNothingElse) {
    for (const char *f : {"w1", "w2", "w3", "r"}) Anim(std::string("a/") + f + ".skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nwalk1 a/w1.skc random\nwalk2 a/w2.skc random\nwalk3 a/w3.skc random\n"
                      "run a/r.skc\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    Rand_Seed(7);
    std::set<int> seen;
    for (int i = 0; i < 300; i++) {
        // The upper-case query checks that lookup ignores case.
        const int n = TIKI_Anim_NumForName(t, "WALK");
        ASSERT_GE(n, 0);
        // A random variant answers to its name without the trailing number, so walk1, walk2 and
        // walk3 all read back as "walk".
        EXPECT_STREQ(TIKI_Anim_NameForNum(t, n), "walk");
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_STREQ(TIKI_Anim_NameForNum(t, TIKI_Anim_NumForName(t, "run")), "run");
    EXPECT_EQ(TIKI_Anim_NumForName(t, "swim"), -1);
    EXPECT_EQ(TIKI_Anim_NumForName(nullptr, "walk"), -1);
}

TEST_F(AnimQueryTest, WeightsShareTheDraws) {
    for (const char *f : {"w1", "w2"}) Anim(std::string("a/") + f + ".skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nwalk1 a/w1.skc random weight 3\nwalk2 a/w2.skc random\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    Rand_Seed(11);
    int heavy = 0;
    // Number 0 is walk1 with weight 3, while walk2 has the default weight of 1, so its share is 3
    // / (3 + 1). The standard deviation over 4000 draws is about 27, so the tolerance of 150
    // leaves room for a different seed.
    for (int i = 0; i < 4000; i++)
        if (TIKI_Anim_NumForName(t, "walk") == 0) heavy++;
    // 3 to 1: about 3000 of 4000.
    EXPECT_NEAR(heavy, 3000, 150);
}

TEST_F(AnimQueryTest, DontRepeatPassesTheJustPlayedOverOnce) {
    for (const char *f : {"w1", "w2"}) Anim(std::string("a/") + f + ".skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nwalk1 a/w1.skc random dontrepeate\nwalk2 a/w2.skc random\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    Rand_Seed(3);
    int previous = -1, firsts = 0;
    for (int i = 0; i < 400; i++) {
        const int n = TIKI_Anim_NumForName(t, "walk");
        // A drawn walk1 counts as weight 0 for the next draw, which leaves walk2 as the only
        // candidate. The starting value of -1 exempts the first draw, which has nothing before it.
        if (previous == 0) {
            EXPECT_EQ(n, 1) << "draw " << i;
        }
        if (n == 0) firsts++;
        previous = n;
    }
    // From an unmarked state walk1 comes up half the time and then forces one walk2, so it takes
    // about a third of the draws, near 133 of 400. The low bound only shows that the mark wears
    // off.
    EXPECT_GT(firsts, 50);
}

TEST_F(AnimQueryTest, JustPlayedMarkLeavesAutostepsAlone) {
    Anim("a/w1.skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nwalk1 a/w1.skc random dontrepeate autosteps_walk\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    // Read before any draw, so that the loop can detect a change to any flag bit, not just the
    // autosteps one.
    const int flags = TIKI_Anim_Flags(t, 0);
    ASSERT_TRUE(flags & TAF_AUTOSTEPS_DOG);
    // The lone variant: marked, then seen with weight 0 and still chosen,
    // then chosen again; autosteps survive all of it.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(TIKI_Anim_NumForName(t, "walk"), 0);
        EXPECT_EQ(TIKI_Anim_Flags(t, 0), flags);
        // The mark lives in its own field of the definition's entry, so every instance using that
        // definition would share it.
        EXPECT_EQ(t->a->animdefs[0]->justPlayed, 1);
    }
}

TEST_F(AnimQueryTest, ZeroWeightsChooseTheFirst) {
    for (const char *f : {"w1", "w2", "w3"}) Anim(std::string("a/") + f + ".skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nwalk1 a/w1.skc random weight 0\nwalk2 a/w2.skc random weight 0\n"
                      "walk3 a/w3.skc random weight 0\ndeath1 a/w1.skc weight 0\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    Rand_Seed(5);
    // With a total weight of 0 there is nothing to draw from, so the choice has to be the same
    // each time.
    const int walk = TIKI_Anim_NumForName(t, "walk");
    for (int i = 0; i < 20; i++) EXPECT_EQ(TIKI_Anim_NumForName(t, "walk"), walk);
    EXPECT_STREQ(TIKI_Anim_NameForNum(t, walk), "walk");
    // The chosen entry must begin the run of walks: either nothing precedes it or its neighbour
    // has another name. The null test comes first because strcmp cannot take a null name.
    EXPECT_TRUE(walk == 0 || !TIKI_Anim_NameForNum(t, walk - 1) ||
                strcmp(TIKI_Anim_NameForNum(t, walk - 1), "walk") != 0);
    // death1 is written last in the script yet has number 0, so numbers do not follow script
    // order.
    EXPECT_EQ(TIKI_Anim_Random(t, "death"), 0);
}

TEST_F(AnimQueryTest, OnlyTheFirstSixteenOfARunCanBeChosen) {
    std::string text = "TIKI\nanimations\n{\n";
    for (int i = 1; i <= 20; i++) {
        Anim("a/w" + std::to_string(i) + ".skc", 4);
        text += "walk" + std::to_string(i) + " a/w" + std::to_string(i) + ".skc random\n";
    }
    dtiki_s *t = Load(text + "}\n");
    ASSERT_NE(t, nullptr) << Printed();
    Rand_Seed(9);
    std::set<int> seen;
    // With 16 equally likely candidates, 2000 draws make missing one practically impossible, so
    // the count of distinct numbers equals the cap.
    for (int i = 0; i < 2000; i++) seen.insert(TIKI_Anim_NumForName(t, "walk"));
    EXPECT_EQ(seen.size(), 16u);
}

TEST_F(AnimQueryTest, RandomByPrefixSkipsUnderscoredNames) {
    for (const char *f : {"d", "d1", "db", "dh", "a", "z"}) Anim(std::string("a/") + f + ".skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\ndeath a/d.skc\ndeath1 a/d1.skc\ndeathb a/db.skc\n"
                      "death_head a/dh.skc\naim a/a.skc\nzed a/z.skc\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    Rand_Seed(1);
    std::set<std::string> seen;
    // Unlike the random variants, these entries keep their digits, so "death1" stays distinct from
    // "death". The call must find a match here, since -1 would give a null name and a std::string
    // cannot be built from that.
    for (int i = 0; i < 300; i++) seen.insert(TIKI_Anim_NameForNum(t, TIKI_Anim_Random(t, "DEATH")));
    EXPECT_EQ(seen, (std::set<std::string>{"death", "death1", "deathb"}));
    EXPECT_EQ(TIKI_Anim_Random(t, ""), -1);
    EXPECT_EQ(TIKI_Anim_Random(t, "fall"), -1);
    EXPECT_EQ(TIKI_Anim_Random(nullptr, "death"), -1);
}

/* -------------------------------------------------- timing and movement */

TEST_F(AnimQueryTest, TimeCountsTheLoopFrame) {
    Anim("a/once.skc", 11, 0.1f, 0);
    Anim("a/loop.skc", 11, 0.1f, 0x20, 12.0f);
    dtiki_s *t = Load("TIKI\nanimations\n{\nonce a/once.skc crossblend 0.3\nloop a/loop.skc\n}\n", 2.0f);
    ASSERT_NE(t, nullptr) << Printed();
    const int once = TIKI_Anim_NumForName(t, "once"), loop = TIKI_Anim_NumForName(t, "loop");
    // Eleven frames have ten gaps between them, so 10 * 0.1 gives 1.0. The file with flag 0x20
    // counts all eleven, giving 1.1.
    EXPECT_FLOAT_EQ(TIKI_Anim_Time(t, once), 1.0f);
    EXPECT_FLOAT_EQ(TIKI_Anim_Time(t, loop), 1.1f);
    EXPECT_FLOAT_EQ(TIKI_Anim_Frametime(t, once), 0.1f);
    EXPECT_EQ(TIKI_Anim_NumFrames(t, once), 11);
    EXPECT_FLOAT_EQ(TIKI_Anim_CrossblendTime(t, once), 0.3f);
    vec3_t delta;
    TIKI_Anim_AbsoluteDelta(t, loop, delta);
    // The file's movement of 12 is multiplied by the instance scale of 2.
    EXPECT_FLOAT_EQ(delta[0], 24.0f);
    EXPECT_EQ(TIKI_Anim_FlagsSkel(t, loop) & 0x20, 0x20);
}

// Numbers from the modules are never trusted.
TEST_F(AnimQueryTest, UnknownNumbersAnswerNothing) {
    Anim("a/i.skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nidle a/i.skc\n{\nclient\n{\n0 x\n}\n}\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    TikiCmdList list;
    // The model has one animation, number 0, so 1 is the first number past the end.
    for (int n : {-1, 1, 1000, -100000}) {
        EXPECT_EQ(TIKI_Anim_NameForNum(t, n), nullptr);
        EXPECT_EQ(TIKI_Anim_Flags(t, n), 0);
        EXPECT_EQ(TIKI_Anim_FlagsSkel(t, n), 0);
        EXPECT_EQ(TIKI_Anim_NumFrames(t, n), 0);
        EXPECT_EQ(TIKI_Anim_Time(t, n), 0.0f);
        EXPECT_FALSE(TIKI_Anim_HasClientCommands(t, n));
        EXPECT_FALSE(TIKI_Frame_Commands_Client(t, n, 0, &list));
        EXPECT_EQ(list.num_cmds, 0);
        // Filled with ones so that a zero afterwards proves the query wrote its output instead of
        // leaving it untouched.
        vec3_t d = {1, 1, 1};
        TIKI_Anim_DeltaOverTime(t, n, 0, 1, d);
        EXPECT_EQ(d[0], 0.0f);
    }
    EXPECT_TRUE(PrintedHas("Skeletor GetDeltaOverTime: Couldn't find animation with index 1000\n"));
    EXPECT_EQ(TIKI_NumAnims(t), 1);
    EXPECT_EQ(TIKI_NumAnims(nullptr), 0);
    EXPECT_TRUE(TIKI_Anim_HasClientCommands(t, 0));
    EXPECT_FALSE(TIKI_Anim_HasServerCommands(t, 0));
}

/* ------------------------------------------------------- frame commands */

TEST_F(AnimQueryTest, FrameCommandsByFrameAndEvery) {
    Anim("a/f.skc", 30);
    dtiki_s *t = Load("TIKI\nanimations\n{\nfire a/f.skc\n{\nclient\n{\n0 a\nevery b\n5 c d\n}\n"
                      "server\n{\nentry h\n}\n}\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    TikiCmdList list;
    // Frame 5 matches both the "every" command and the one tied to frame 5, but not the one for
    // frame 0.
    ASSERT_TRUE(TIKI_Frame_Commands_Client(t, 0, 5, &list));
    ASSERT_EQ(list.num_cmds, 2);
    EXPECT_STREQ(list.cmds[0].args[0], "b");
    // The command word counts as an argument, so "c d" has two and args[0] is "c".
    EXPECT_EQ(list.cmds[1].num_args, 2);
    EXPECT_STREQ(list.cmds[1].args[1], "d");
    ASSERT_TRUE(TIKI_Frame_Commands_Client(t, 0, 0, &list));
    EXPECT_EQ(list.num_cmds, 2);
    // A negative frame without a special meaning matches nothing, not even "every".
    EXPECT_FALSE(TIKI_Frame_Commands_Client(t, 0, -3, &list));
    EXPECT_EQ(list.num_cmds, 0);
    // Special moments such as entry are asked for through the same frame parameter, using a
    // reserved value.
    ASSERT_TRUE(TIKI_Frame_Commands_Server(t, 0, TIKI_FRAME_ENTRY, &list));
    EXPECT_STREQ(list.cmds[0].args[0], "h");
}

TEST_F(AnimQueryTest, TooManyCommandsAreRefused) {
    Anim("a/f.skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nfire a/f.skc\n{\nclient\n{\nevery x\n}\n}\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    // The parser keeps no more than a list holds; a longer list put in
    // place shows the query still stops at the end of its list.
    char arg[] = "c";
    char *args[] = {arg};
    // Every element matches an ordinary frame, so the query meets exactly one command more than
    // the list can hold. They all share one argument array, which has to outlive the query.
    std::vector<TikiCommand> many(TIKI_MAX_COMMANDS + 1, TikiCommand{TIKI_FRAME_EVERY, 1, args});
    TikiAnimEntry *e = t->a->animdefs[0];
    TikiCommand *const kept = e->client_cmds;
    const int keptCount = e->num_client_cmds;
    e->client_cmds = many.data();
    e->num_client_cmds = (int)many.size();
    TikiCmdList list;
    // A non-fatal check, so a failure still reaches the lines that restore the entry.
    EXPECT_FALSE(TIKI_Frame_Commands_Client(t, 0, 2, &list));
    // Refusal still leaves the list full of the commands that did fit.
    EXPECT_EQ(list.num_cmds, TIKI_MAX_COMMANDS);
    EXPECT_TRUE(PrintedHas("TIKI_Frame_Commands_Client: Too many cmds for anim 0 frame 2 for models/q.tik.\n"));
    // The parsed array must be back in place before TearDown frees the definition, which would
    // otherwise be left pointing at the vector's memory.
    e->client_cmds = kept;
    e->num_client_cmds = keptCount;
}

TEST_F(AnimQueryTest, ClientCommandsInATimeWindow) {
    Anim("a/f.skc", 4);
    dtiki_s *t = Load("TIKI\nanimations\n{\nfire a/f.skc\n{\nclient\n{\n0 a\n2 b\n3 c\n}\n}\n}\n");
    ASSERT_NE(t, nullptr) << Printed();
    // The window reads frame numbers as milliseconds.
    TikiCmdList list;
    // 0.002 to 0.003 seconds covers 2 to 3 with both ends included, so b and c are found and a is
    // not.
    EXPECT_TRUE(TIKI_Frame_Commands_ClientTime(t, 0, 0.002f, 0.003f, &list));
    ASSERT_EQ(list.num_cmds, 2);
    EXPECT_STREQ(list.cmds[0].args[0], "b");
    // Unlike the single-frame query, an empty result still returns true, so callers have to look
    // at num_cmds.
    EXPECT_TRUE(TIKI_Frame_Commands_ClientTime(t, 0, 0.5f, 1.0f, &list));
    EXPECT_EQ(list.num_cmds, 0);
}

}  // namespace
