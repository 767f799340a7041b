// The screen: the frame bracket and its re-entry guard, stereo passes, the
// com_speeds timers, the game field by state (with the black box on wide
// videos), the virtual-screen scaling and the debug graph, against a
// renderer double that records its calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "support/test_support.h"

namespace {

// The coordinates double as storage for calls without a rectangle: "begin" keeps the stereo value
// in x, and "color" keeps the sum of red, green and blue in x and alpha in y. timers has a meaning
// only for "end".
struct Call {
    std::string what;
    float x, y, w, h;
    bool timers;
};

// The renderer's entries are plain function pointers that carry no context, so the doubles record
// into globals, which SetUp empties for each test.
std::vector<Call> g_calls;
bool g_reenter;

void BeginFrame(int stereo) {
    g_calls.push_back({"begin", (float)stereo, 0, 0, 0, false});
    // Calls back into the screen update while a frame is open. The guard in SCR_UpdateScreen is
    // what ends this; without it the two functions would call each other until the stack ran out.
    if (g_reenter) SCR_UpdateScreen();
}
// Recorded as true only when both pointers are given.
void EndFrame(int *front, int *back) { g_calls.push_back({"end", 0, 0, 0, 0, front && back}); }
void SetColor(const float *rgba) {
    g_calls.push_back({rgba ? "color" : "nocolor", rgba ? rgba[0] + rgba[1] + rgba[2] : 0, rgba ? rgba[3] : 0, 0, 0,
                       false});
}
void DrawBox(float x, float y, float w, float h) { g_calls.push_back({"box", x, y, w, h, false}); }
void DrawStretchPic(float x, float y, float w, float h, float, float, float, float, qhandle_t) {
    g_calls.push_back({"pic", x, y, w, h, false});
}
qhandle_t RegisterShader(const char *) { return 7; }

class ScreenTest : public tw::CoreTest {
protected:
    // re and cls are globals shared with other tests, so they are saved here and put back in
    // TearDown. Clearing re leaves the entries without a double null, and a test that reaches
    // another renderer function crashes at the call instead of passing unnoticed.
    void SetUp() override {
        tw::CoreTest::SetUp();
        SCR_Init();
        saved_ = re;
        savedCls_ = cls;
        re = refexport_t{};
        re.BeginFrame = BeginFrame;
        re.EndFrame = EndFrame;
        re.SetColor = SetColor;
        re.DrawBox = DrawBox;
        re.DrawStretchPic = DrawStretchPic;
        re.RegisterShader = RegisterShader;
        cls.rendererStarted = 1;
        cls.state = CA_DISCONNECTED;
        cls.glconfig.vidWidth = 640;
        cls.glconfig.vidHeight = 480;
        cls.glconfig.stereoEnabled = 0;
        // The pointer may already have been set by the core start-up; it is filled here only when
        // it is null.
        if (!com_speeds) com_speeds = Cvar_Get("com_speeds", "0", 0);
        Cvar_Set("com_speeds", "0");
        g_calls.clear();
        g_reenter = false;
    }
    void TearDown() override {
        re = saved_;
        cls = savedCls_;
    }
    static std::string Names() {
        std::string s;
        // Gives for example "begin1 begin2 end ", with the stereo value joined to "begin" and a
        // space after each name.
        for (const auto &c : g_calls) s += c.what + (c.what == "begin" ? std::to_string((int)c.x) : "") + " ";
        return s;
    }
    refexport_t saved_;
    clientStatic_t savedCls_;
};

TEST_F(ScreenTest, OnePassOrTwoInStereoAndNoReentry) {
    SCR_UpdateScreen();
    EXPECT_EQ(Names(), "begin0 end ");
    g_calls.clear();
    cls.glconfig.stereoEnabled = 1;
    SCR_UpdateScreen();
    // Stereo draws the field twice, left then right, but ends the frame once.
    EXPECT_EQ(Names(), "begin1 begin2 end ");
    g_calls.clear();
    cls.glconfig.stereoEnabled = 0;
    g_reenter = true;
    SCR_UpdateScreen();
    EXPECT_EQ(Names(), "begin0 end ");
    // The guard is let go after the frame.
    g_reenter = false;
    g_calls.clear();
    SCR_UpdateScreen();
    EXPECT_EQ(Names(), "begin0 end ");
}

TEST_F(ScreenTest, EndFrameGetsTheTimersOnlyWithComSpeeds) {
    SCR_UpdateScreen();
    Cvar_Set("com_speeds", "1");
    SCR_UpdateScreen();
    // Each update records a begin and an end, so the ends are at 1 and 3: the first without
    // com_speeds, the second with it.
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_FALSE(g_calls[1].timers);
    EXPECT_TRUE(g_calls[3].timers);
}

TEST_F(ScreenTest, WideVideosAreBlackedOutOutsidePlay) {
    struct {
        const char *what;
        int width, height, state;
        bool box;
    } cases[] = {
        {"1280x720 connecting", 1280, 720, CA_CONNECTING, true},
        {"1024x768 connecting", 1024, 768, CA_CONNECTING, false},
        {"1280x720 disconnected", 1280, 720, CA_DISCONNECTED, true},
        {"1280x720 active", 1280, 720, CA_ACTIVE, false},
        {"1280x720 cinematic", 1280, 720, CA_CINEMATIC, false},
    };
    // A video is wide when width * 480 exceeds height * 640. 1280x720 gives 614400 against 460800,
    // while 1024x768 gives 491520 on both sides and needs no box.
    for (const auto &c : cases) {
        g_calls.clear();
        cls.glconfig.vidWidth = c.width;
        cls.glconfig.vidHeight = c.height;
        cls.state = c.state;
        SCR_DrawScreenField(0);
        if (c.box) {
            ASSERT_EQ(g_calls.size(), 3u) << c.what;
            EXPECT_EQ(g_calls[0].what, "color");
            EXPECT_EQ(g_calls[0].x, 0);  // black
            EXPECT_EQ(g_calls[0].y, 1);  // opaque
            EXPECT_EQ(g_calls[1].what, "box");
            EXPECT_EQ(g_calls[1].w, c.width);
            EXPECT_EQ(g_calls[1].h, c.height);
            EXPECT_EQ(g_calls[2].what, "nocolor");
        } else {
            EXPECT_TRUE(g_calls.empty()) << c.what;
        }
    }
}

TEST_F(ScreenTest, AnUninitialisedClientIsFatal) {
    cls.state = CA_UNINITIALIZED;
    // The statement runs in a child process, so the fatal error does not end the test run. The
    // text is matched as a regular expression against what the child writes to stderr.
    EXPECT_DEATH(SCR_DrawScreenField(0), "SCR_DrawScreenField: cls.state == CA_UNINITIALIZED");
}

TEST_F(ScreenTest, AdjustFrom640ScalesToTheVideo) {
    cls.glconfig.vidWidth = 1280;
    cls.glconfig.vidHeight = 960;
    float x = 1, y = 2, w = 3, h = 4;
    SCR_AdjustFrom640(&x, &y, &w, &h);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 8);
    cls.glconfig.vidWidth = 320;
    // Null pointers are skipped. x is 2 from the first call, and a width of 320 halves it to 1.
    SCR_AdjustFrom640(&x, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, 1);
}

// The newest sample is the rightmost bar; negative values wrap up by whole
// graph heights; a height of 0 draws one-pixel graphs instead of dividing.
TEST_F(ScreenTest, DebugGraphBars) {
    cls.glconfig.vidWidth = 4;
    cls.glconfig.vidHeight = 100;
    struct {
        const char *height;
        float value;
        float bar;
        float background;
    } cases[] = {
        {"32", -40, 24, 32}, {"32", 10, 10, 32}, {"32", 40, 8, 32}, {"0", 5, 0, 1}, {"-3", -7, 0, 1},
    };
    // A negative value gains whole heights until it is positive, then the remainder is taken: -40
    // + 64 = 24, and 40 % 32 = 8. Heights of 0 and -3 both count as 1, which leaves every bar 0
    // high.
    for (const auto &c : cases) {
        Cvar_Set("graphheight", c.height);
        for (int i = 0; i < 4; i++) SCR_DebugGraph(c.value, 0);
        g_calls.clear();
        SCR_DrawDebugGraph();
        // The background is at index 1 and the bars start at 3, one for each of the four pixel
        // columns, drawn from the right edge leftwards.
        ASSERT_EQ(g_calls.size(), 7u) << c.height;
        EXPECT_EQ(g_calls[1].what, "pic");
        EXPECT_EQ(g_calls[1].h, c.background) << c.height;
        EXPECT_EQ(g_calls[1].y, 100 - c.background) << c.height;
        EXPECT_EQ(g_calls[3].x, 3);  // newest sample at the right edge
        EXPECT_EQ(g_calls[3].h, c.bar) << c.height << " " << c.value;
        EXPECT_EQ(g_calls[3].y, 100 - c.bar);
    }
    // The last case leaves the height at -3, so a usable one is put back.
    Cvar_Set("graphheight", "32");
}

}  // namespace
