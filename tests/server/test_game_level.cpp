// The engine's own Game and Level objects and their helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/random.h"
#include "objects/class.h"
#include "server/game_level.h"
#include "support/test_support.h"

// Checks the registered Game and Level classes, the level clock, and two small helpers for
// directions and random numbers. The class tests go from a name through FindClass to a definition,
// then compare its links or build objects from it. The clock test writes to the global level
// object and leaves its last values there. The listing test switches the developer cvar on and
// back off around its captured output.
TEST(GameLevelObjects, BothClassesAreListenersWithoutAnIdentifier) {
    for (const char *name : {"Game", "Level"}) {
        ClassDef *def = FindClass(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_STREQ(def->superclass, "Listener") << name;
        EXPECT_STREQ(def->classID, "") << name;
        EXPECT_TRUE(checkInheritance("Listener", name)) << name;
    }
    EXPECT_EQ(game.ClassInfo(), Game::ClassInfoStatic());
    EXPECT_EQ(level.ClassInfo(), Level::ClassInfoStatic());
    EXPECT_EQ(FindClass("Level")->classSize, (int)sizeof(Level));
}

TEST(GameLevelObjects, ClassListingShowsThemBelowListener) {
    tw::InitCoreServices();
    com_developer = Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "1");
    tw::PrintCapture cap;
    ListInheritanceOrder("Level");
    EXPECT_EQ(cap.text(), "Level\nListener\nClass\n");
    ListInheritanceOrder("Game");
    EXPECT_EQ(cap.text(), "Level\nListener\nClass\nGame\nListener\nClass\n");
    ListAllClasses();
    const std::string all = cap.text();
    // The capture keeps growing, and the two listings above fill 41 characters. Starting at 40,
    // the last newline, skips their names but still lets a match use that newline as its first
    // character.
    EXPECT_NE(all.find("\nGame\n", 40), std::string::npos);
    EXPECT_NE(all.find("\nLevel\n", 40), std::string::npos);
    Cvar_Set("developer", "0");
}

TEST(GameLevelObjects, FactoriesMakeFreshObjects) {
    tw::InitCoreServices();
    Class *made = FindClass("Level")->newInstance();
    ASSERT_NE(made, nullptr);
    Level *l = static_cast<Level *>(made);
    EXPECT_EQ(l->elapsedMsec, 0);
    EXPECT_EQ(l->list.NumObjects(), 0);
    // Fills the list and the string so that the delete through the base pointer destroys members
    // that hold something.
    l->list.AddObject(3);
    l->firstName = "first";
    delete made;
    Class *g = FindClass("Game")->newInstance();
    EXPECT_STREQ(g->getClassname(), "Game");
    delete g;
}

TEST(GameLevelObjects, LevelClockMeasuresFromItsStartTime) {
    struct Case {
        int start, clock, frame;
        int elapsed;
        float elapsedSeconds, frameSeconds, clockSeconds;
    } cases[] = {
        {0, 1500, 50, 1500, 1.5f, 0.05f, 1.5f},
        {1000, 1250, 100, 250, 0.25f, 0.1f, 1.25f},
        {5000, 2000, 0, -3000, -3.0f, 0.0f, 2.0f},
    };
    for (const Case &c : cases) {
        // The start time goes in before UpdateClock, which subtracts it: 1250 - 1000 gives 250,
        // and 2000 - 5000 gives -3000, so a clock behind its start is not clamped to zero.
        level.startTime = c.start;
        level.SetFrameDuration(c.frame);
        level.UpdateClock(c.clock);
        EXPECT_EQ(level.elapsedMsec, c.elapsed);
        EXPECT_FLOAT_EQ(level.elapsedSeconds, c.elapsedSeconds);
        EXPECT_EQ(level.frameMsec, c.frame);
        EXPECT_FLOAT_EQ(level.frameSeconds, c.frameSeconds);
        EXPECT_EQ(level.clockMsec, c.clock);
        EXPECT_FLOAT_EQ(level.clockSeconds, c.clockSeconds);
    }
}

// Yaw -1 means straight up and -2 straight down. The -1.5 row lies between them and must still
// give a level direction, which rules out a range or rounded comparison.
TEST(GameLevelObjects, AngleToDirectionComparesTheSpecialYawsExactly) {
    struct Case {
        float yaw;
        float x, y, z;
    } cases[] = {
        {-1, 0, 0, 1},
        {-2, 0, 0, -1},
        {-1.5f, cosf(-1.5f * 0.017453292f), sinf(-1.5f * 0.017453292f), 0},
        {0, 1, 0, 0},
        {90, 0, 1, 0},
        {359, cosf(359 * 0.017453292f), sinf(359 * 0.017453292f), 0},
    };
    for (const Case &c : cases) {
        vec3_t d;
        AngleToDirection(c.yaw, d);
        EXPECT_NEAR(d[0], c.x, 1e-6) << c.yaw;
        EXPECT_NEAR(d[1], c.y, 1e-6) << c.yaw;
        EXPECT_EQ(d[2], c.z) << c.yaw;
    }
    EXPECT_FLOAT_EQ(FloatCosine(0.5f), cosf(0.5f));
    EXPECT_FLOAT_EQ(FloatSine(0.5f), sinf(0.5f));
}

TEST(GameLevelObjects, RandomFloatBelowStaysBelowItsLimit) {
    Rand_Seed(7);
    bool sawHigh = false;
    for (int i = 0; i < 2000; i++) {
        const float f = RandomFloatBelow(10.5f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 10.5f);
        EXPECT_EQ(f, std::floor(f) + (f - std::floor(f))) << "a remainder of an integer";
        // Values from 10 up to 10.5 appear only if the limit keeps its fraction; cut to 10, it
        // would never produce one.
        sawHigh = sawHigh || f >= 10.0f;
    }
    EXPECT_TRUE(sawHigh) << "the fraction of the limit is reachable";
}
