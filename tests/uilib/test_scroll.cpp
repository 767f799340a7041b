// The vertical scroll bar: the user's move and its signal, the item under a
// point on bars too short for a track, the hit test of a click with its
// auto-repeat on the fake clock, the thumb drag with its side escape, and
// the thumb's drawn size.

#include "ui_harness.h"
#include "uilib/scroll.h"

using namespace uitest;

namespace {

// Drives the scroll bar as a player would: a test builds one with bar(), feeds mouse positions and
// buttons through frames, then reads back the top item, the pressed part or the thumb rectangle.
// Drawing fills in that rectangle, so bar() draws before the first hit test. A press posts its
// step for a later run of the event queue, so a second frame must pass before the top item is
// checked. Looped cases delete their bar, since the next one takes the same place.
class ScrollTest : public UITest {
protected:
    // A bar at (100, 100) on the screen; drawn once so the thumb is known.
    UIVertScroll *bar(float height, int items, int page, int top) {
        UIVertScroll *s = new UIVertScroll;
        s->initFrame(nullptr, 100, 100, 16, height, -1, "verdana-12");
        s->setNumItems(items);
        s->setPageHeight(page);
        s->setTopItem(top);
        uWinMan.drawScreen();
        return s;
    }
    // The probe is one unit in size and far from the bar, so it records the signal without
    // covering the part under the mouse.
    ProbeWidget *listen(UIVertScroll *s) {
        ProbeWidget *p = probe("l", nullptr, 700, 500, 1, 1);
        s->connect(p, W_Scrollbar_Positioned, EV_Probe_Signal);
        ProbeWidget::log.clear();
        return p;
    }
    int t = 1000;
    // t grows by dt before the frame runs, so times keep rising through a loop of cases.
    void at(int x, int y, int buttons, int dt = 10) { frame(t += dt, x, y, buttons); }
};

/* ------------------------------------------------------------- scrollTo */

TEST_F(ScrollTest, ScrollToClampsToTheLastPageAndSignalsOnlyAMove) {
    struct Case {
        const char *what;
        int items, page, top, target;
        bool moved;
        int after;
    };
    // The last page starts at items - page, here 100 - 10 = 90, so targets 95 and 500 both end at
    // 90. For 5 items and a page of 10 that difference is negative and the top stays 0.
    const Case cases[] = {
        {"inside", 100, 10, 0, 30, true, 30},
        {"past the end stops at the last page", 100, 10, 0, 95, true, 90},
        {"past the end when already there", 100, 10, 90, 500, false, 90},
        {"before the start", 100, 10, 40, -5, true, 0},
        {"same item", 100, 10, 40, 40, false, 40},
        {"page holds everything", 5, 10, 0, 3, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UIVertScroll *s = bar(200, c.items, c.page, c.top);
        listen(s);
        EXPECT_EQ(s->scrollTo(c.target), c.moved);
        EXPECT_EQ(s->getTopItem(), c.after);
        EXPECT_EQ(ProbeWidget::log, c.moved ? std::vector<std::string>{"l:signal " + std::to_string(c.after)}
                                            : std::vector<std::string>{});
        delete s;
    }
}

TEST_F(ScrollTest, ItemAtYHasNoTrackOnShortBars) {
    struct Case {
        float height;
        int items;
        float y;
        int item;
    };
    // With 16 units for each arrow, a 200-high bar has a track of 168: y 100 is 84 into it, half
    // way, so item 50. The result is not clamped to the items: y 0 gives -16 / 168 * 100 = -9.5,
    // cut to -9. Heights up to 32 leave no track and give 0, while 33 leaves one unit, where the
    // huge y must saturate at the largest int.
    const Case cases[] = {
        {200, 100, 16, 0},   {200, 100, 100, 50}, {200, 100, 184, 100}, {200, 100, 0, -9},
        {32, 100, 20, 0},    {20, 100, 10, 0},    {0, 100, 5, 0},       {33, 2000000000, 1e30f, 2147483647},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " y " << c.y);
        UIVertScroll *s = bar(c.height, c.items, 10, 0);
        EXPECT_EQ(s->itemAtY(c.y), c.item);
        delete s;
    }
}

/* --------------------------------------------------------------- clicks */

TEST_F(ScrollTest, AClickHitsTheArrowsTheTrackOrTheThumb) {
    // 100 items, 10 a page, top 50 on a 200-high bar: the track is 168, the
    // thumb 16.8 high at 16 + 84.
    struct Case {
        const char *what;
        int x, y;  // in the bar
        int part, top;
    };
    const Case cases[] = {
        {"up arrow", 8, 5, UI_SCROLL_UP, 49},
        {"down arrow", 8, 195, UI_SCROLL_DOWN, 51},
        {"track above the thumb", 8, 50, UI_SCROLL_ABOVE_THUMB, 40},
        {"thumb", 8, 105, UI_SCROLL_THUMB, 50},
        {"track below the thumb", 8, 150, UI_SCROLL_BELOW_THUMB, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UIVertScroll *s = bar(200, 100, 10, 50);
        EXPECT_FLOAT_EQ(s->getThumbRect().pos.y, 100);
        // The frame with the button up comes first, so the next one is a fresh press at a place
        // the mouse has already reached.
        at(100 + c.x, 100 + c.y, 0);
        at(100 + c.x, 100 + c.y, 1);
        EXPECT_EQ(s->getPressedPart(), c.part);
        at(100 + c.x, 100 + c.y, 1, 1);  // the first step runs on the next queue run
        EXPECT_EQ(s->getTopItem(), c.top);
        at(100 + c.x, 100 + c.y, 0, 1);
        EXPECT_EQ(s->getPressedPart(), UI_SCROLL_NONE);
        EXPECT_EQ(uWinMan.getFirstResponder(), nullptr);
        delete s;
    }
}

TEST_F(ScrollTest, ClicksDoNothingWhenThePageHoldsEverything) {
    UIVertScroll *s = bar(200, 10, 10, 0);
    at(108, 105, 0);
    at(108, 105, 1);
    at(108, 105, 1);
    EXPECT_EQ(s->getPressedPart(), UI_SCROLL_NONE);
    EXPECT_EQ(s->getTopItem(), 0);
    EXPECT_FLOAT_EQ(s->getThumbRect().size.height, 0) << "no thumb is drawn";
}

TEST_F(ScrollTest, HoldingAnArrowRepeatsEveryFifthOfASecondUntilReleased) {
    UIVertScroll *s = bar(200, 100, 10, 0);
    frame(1000, 108, 295, 0);
    frame(1010, 108, 295, 1);  // posts the first step
    frame(1011, 108, 295, 1);
    EXPECT_EQ(s->getTopItem(), 1);
    frame(1150, 108, 295, 1);
    EXPECT_EQ(s->getTopItem(), 1) << "not before 0.2 s";
    // The first step ran at 1011, so the next is due at about 1211.
    frame(1215, 108, 295, 1);
    EXPECT_EQ(s->getTopItem(), 2);
    frame(1420, 108, 295, 1);
    EXPECT_EQ(s->getTopItem(), 3);
    frame(1425, 108, 295, 0);
    frame(2500, 108, 295, 0);
    EXPECT_EQ(s->getTopItem(), 3) << "the release ends the repeat";
}

TEST_F(ScrollTest, RepeatStopsAtTheEnd) {
    // The last page of 12 items starts at 12 - 10 = 2, so two steps reach it and the rest of the
    // hold must add none.
    UIVertScroll *s = bar(200, 12, 10, 0);
    frame(1000, 108, 295, 0);
    frame(1010, 108, 295, 1);
    for (int ms = 1011; ms < 3000; ms += 50) frame(ms, 108, 295, 1);
    EXPECT_EQ(s->getTopItem(), 2);
    frame(3001, 108, 295, 0);
    EXPECT_EQ(s->getPressedPart(), UI_SCROLL_NONE);
}

TEST_F(ScrollTest, DraggingTheThumbFarAsideReturnsToTheStartItem) {
    UIVertScroll *s = bar(200, 100, 10, 50);
    at(108, 205, 0);
    at(108, 205, 1);  // on the thumb
    ASSERT_EQ(s->getPressedPart(), UI_SCROLL_THUMB);
    at(108, 205 + 42, 1);  // 42 units = 25 items lower
    EXPECT_EQ(s->getTopItem(), 75);
    // x 141 is past the 24 units allowed beside the bar's right edge at 116. The button is still
    // down, so the drag is suspended and not ended.
    at(100 + 16 + 25, 205 + 42, 1);  // 25 units to the right of the bar
    EXPECT_EQ(s->getTopItem(), 50);
    at(100 - 23, 205 + 42, 1);  // back within 24 units on the left: the drag resumes
    EXPECT_EQ(s->getTopItem(), 75);
    at(100 - 23, 205 + 42, 0);
    EXPECT_EQ(s->getPressedPart(), UI_SCROLL_NONE);
}

TEST_F(ScrollTest, TheArrowsAreHitAtSixteenUnitsWhateverTheScale) {
    // Laid out for 640x480 on 800x600: drawn arrows are 20 high.
    UIVertScroll *s = new UIVertScroll;
    s->initFrame(nullptr, 100, 100, 16, 200, -1, "verdana-12");
    s->setVirtualResolution(true);
    s->realign();
    ASSERT_FLOAT_EQ(s->getFrame().size.height, 250);
    s->setNumItems(100);
    s->setPageHeight(10);
    s->setTopItem(50);
    uWinMan.drawScreen();
    EXPECT_FLOAT_EQ(s->getThumbRect().pos.y, 20 + 50 * (250 - 40) / 100.0f) << "the drawing scales the arrows";
    float x = s->getScreenFrame().pos.x + 8, y = s->getScreenFrame().pos.y;
    struct Case {
        float dy;
        int part;
    };
    // The hit test keeps 16 units although the drawn arrows have 20: 17 lies on the drawn up arrow
    // but counts as track, and 233 is still track because the down arrow is hit from 250 - 16 =
    // 234. The thumb starts at 125, between them.
    for (const Case &c : {Case{10, UI_SCROLL_UP}, Case{17, UI_SCROLL_ABOVE_THUMB}, Case{240, UI_SCROLL_DOWN},
                          Case{233, UI_SCROLL_BELOW_THUMB}}) {
        SCOPED_TRACE(c.dy);
        at((int)x, (int)(y + c.dy), 0);
        at((int)x, (int)(y + c.dy), 1);
        EXPECT_EQ(s->getPressedPart(), c.part);
        at((int)x, (int)(y + c.dy), 0);
    }
}

/* -------------------------------------------------------------- drawing */

TEST_F(ScrollTest, TheThumbIsAtLeastSixHighAndStaysInTheTrack) {
    struct Case {
        const char *what;
        float height;
        int items, page, top;
        float thumbY, thumbH;
    };
    // The thumb height is track * page / items: 168 * 10 / 100 = 16.8, while 10 of 1000 gives 1.68
    // and is raised to 6. The 20-high bar has a track of 20 - 32 = -12, which ends at 4 and puts
    // the thumb at -2.
    const Case cases[] = {
        {"proportional", 200, 100, 10, 50, 100, 16.8f},
        {"tiny thumb grows to 6", 200, 1000, 10, 0, 16, 6},
        {"a grown thumb at the end moves up", 200, 1000, 10, 999, 16 + 168 - 6, 6},
        {"20 high: the track is negative, the thumb still 6", 20, 100, 10, 50, 16 - 12 - 6, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UIVertScroll *s = bar(c.height, c.items, c.page, c.top);
        EXPECT_FLOAT_EQ(s->getThumbRect().pos.y, c.thumbY);
        EXPECT_FLOAT_EQ(s->getThumbRect().size.height, c.thumbH);
        delete s;
    }
}

TEST_F(ScrollTest, ArrowsPrintTheirMarlettGlyphs) {
    bar(200, 100, 10, 0);
    // bar() has already drawn once, so without clearing the log each glyph would be found twice.
    h->clearLog();
    uWinMan.drawScreen();
    std::vector<std::string> glyphs;
    for (auto *c : h->callsTo("drawString"))
        if (c->texts[0] == "marlett") glyphs.push_back(c->texts[1]);
    EXPECT_EQ(glyphs, (std::vector<std::string>{"5", "6"}));
}

}  // namespace
