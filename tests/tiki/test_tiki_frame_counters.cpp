// The frame's bone and morph counters: entities of one scene get stretches
// one after another, a skeleton that would pass the bone cache is refused
// without taking anything (so smaller ones after it still fit), and every
// scene starts again from the first entry.
#include <gtest/gtest.h>

#include "tiki/tiki.h"

TEST(TikiFrameCounters, EntitiesOfASceneGetStretchesInTurn) {
    TIKI_ResetFrameCounters();
    EXPECT_EQ(TIKI_TakeFrameBones(60), 0);
    EXPECT_EQ(TIKI_TakeFrameBones(18), 60);
    EXPECT_EQ(TIKI_FrameBonesInUse(), 78);
    EXPECT_EQ(TIKI_FrameMorphStart(), 0);
    TIKI_TakeFrameMorphs(5);
    TIKI_TakeFrameMorphs(0);  // a model without morphs takes none
    EXPECT_EQ(TIKI_FrameMorphStart(), 5);
    TIKI_TakeFrameMorphs(3);
    EXPECT_EQ(TIKI_FrameMorphStart(), 8);

    TIKI_ResetFrameCounters();
    EXPECT_EQ(TIKI_FrameBonesInUse(), 0);
    EXPECT_EQ(TIKI_FrameMorphStart(), 0);
    EXPECT_EQ(TIKI_TakeFrameBones(10), 0) << "the next scene starts from the first record";
}

TEST(TikiFrameCounters, TheBoneCacheHoldsTwentyThousandAndNoMore) {
    struct Case {
        int inUse, count, start;
    } cases[] = {
        {0, TIKI_MAX_FRAME_BONES, 0},
        {19940, 60, 19940},
        {19941, 60, -1},
        {TIKI_MAX_FRAME_BONES, 1, -1},
        {TIKI_MAX_FRAME_BONES, 0, TIKI_MAX_FRAME_BONES},
        {100, -1, -1},
        {100, 0x7fffffff, -1},  // no overflow past the limit test
    };
    for (const Case &c : cases) {
        TIKI_ResetFrameCounters();
        if (c.inUse) {
            ASSERT_EQ(TIKI_TakeFrameBones(c.inUse), 0);
        }
        EXPECT_EQ(TIKI_TakeFrameBones(c.count), c.start) << c.inUse << " + " << c.count;
        EXPECT_EQ(TIKI_FrameBonesInUse(), c.start < 0 ? c.inUse : c.inUse + c.count) << "a refusal takes nothing";
    }
    // A refused skeleton leaves room for a smaller one after it.
    TIKI_ResetFrameCounters();
    TIKI_TakeFrameBones(19950);
    EXPECT_EQ(TIKI_TakeFrameBones(60), -1);
    EXPECT_EQ(TIKI_TakeFrameBones(50), 19950);
    TIKI_ResetFrameCounters();
}
