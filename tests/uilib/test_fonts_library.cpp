// UI fonts (loading, widths, heights, justified printing) and the library's
// tables, bootstrap, cvar functions, file-name list and mouse read-back.

#include <climits>
#include <cstring>

#include "ui_harness.h"
#include "uilib/fonts.h"

using namespace uitest;

namespace {

// Fixture for fonts with small, known glyph widths. The harness holds the font records; rec
// borrows the one that font also uses, so a test can alter the glyph table beneath the object. The
// line end is given a width of 99, which would spoil any sum that counted it. The log is cleared
// last, so the loads made here don't appear in a test's calls.
class FontTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // a 5, b 7, c 6, d 4, space 3, 0xE9 10 pixels; 16 high.
        rec = h->addFont("test", 16, {{'a', 5}, {'b', 7}, {'c', 6}, {'d', 4}, {' ', 3}, {0xE9, 10}, {'\n', 99}});
        h->addFont("nospace", 16, {{'a', 5}, {'b', 7}});
        font = std::make_unique<UIFont>("test");
        h->clearLog();
    }
    std::vector<const Call *> strings() const { return h->callsTo("drawString"); }
    fontheader_t *rec = nullptr;
    std::unique_ptr<UIFont> font;
};

TEST_F(FontTest, LoadingGoesThroughSlot7AndAFailureIsADropErrorThroughSlot27) {
    EXPECT_EQ(font->record(), rec);
    EXPECT_EQ(font->getColor().a, 1);
    EXPECT_EQ(font->getColor().r, 0);
    // ExpectDrop runs the constructor and expects it to end in a drop error with this text. The
    // error also leaves one entry in the harness log, checked next.
    tw::ExpectDrop([] { UIFont missing("nosuchfont"); }, "Couldn't load font nosuchfont\n");
    ASSERT_EQ(h->count("error"), 1);
    EXPECT_EQ(h->callsTo("error")[0]->nums[0], ERR_DROP);
    EXPECT_EQ(h->callsTo("loadFont").back()->texts[0], "nosuchfont");

    // The default constructor asks for "verdana-14" but names the font "Verdana" in its error.
    // Removing the record is what makes that load fail.
    h->fonts.erase("verdana-14");
    tw::ExpectDrop([] { UIFont byDefault; }, "Couldn't load font Verdana\n");
    EXPECT_EQ(h->callsTo("loadFont").back()->texts[0], "verdana-14");
}

// A width is that of the widest line. A length of -1 takes the whole text, any other value stops
// after that many characters. A tab is worth three spaces, 3 * 3 = 9, so "a\tb" is 5 + 9 + 7 = 21;
// without a space glyph it adds nothing and a message is printed.
TEST_F(FontTest, WidthsOfTextLinesTabsAndMissingGlyphs) {
    struct Case {
        const char *what;
        const char *font;
        const char *text;
        int length;
        int width;
        const char *message;  // printed, or null
    } cases[] = {
        {"plain", "test", "abc", -1, 18, nullptr},
        {"tab is three spaces", "test", "a\tb", -1, 5 + 9 + 7, nullptr},
        {"widest line", "test", "abc\nd", -1, 18, nullptr},
        {"a later line is wider", "test", "d\nab", -1, 12, nullptr},
        {"length limit", "test", "abcd", 2, 12, nullptr},
        {"length 0", "test", "abc", 0, 0, nullptr},
        {"missing glyph adds nothing", "test", "azb", -1, 12, "UIFont::getWidth: no 0x7a-character in font!\n"},
        {"tab without a space glyph", "nospace", "a\tb", -1, 12, "UIFont::getWidth: no space-character in font!\n"},
        {"high byte indexes as unsigned", "test", "\xE9", -1, 10, nullptr},
        {"missing high byte", "test", "\xF0", -1, 0, "UIFont::getWidth: no 0xf0-character in font!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Messages pile up in the harness, so each case starts with an empty list.
        h->printed.clear();
        EXPECT_EQ(UIFont::getWidth(h->fonts[c.font].get(), c.text, c.length), c.width);
        if (c.message)
            EXPECT_EQ(h->printed, std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(h->printed.empty());
    }
    // A null record gives 0 instead of being followed.
    EXPECT_EQ(UIFont::getWidth(nullptr, "abc", -1), 0);
    EXPECT_EQ(font->getStringWidth("ab", -1), 12);
    // The exported function must be the same measurement, reached through the table handed to the
    // program.
    UILibraryExports ex{};
    UILib_FillExports(&ex);
    EXPECT_EQ(ex.getWidth(rec, "a\tb", -1), 21);
}

TEST_F(FontTest, GlyphIndexesOutsideTheTableCountAsMissing) {
    // The entry for a character is an index into the glyph table. One index past the end and one
    // negative are both treated as a missing glyph: a and b add nothing, each prints a message,
    // and c leaves 6.
    rec->indirection['a'] = 300;
    rec->indirection['b'] = -7;
    EXPECT_EQ(UIFont::getWidth(rec, "abc", -1), 6);
    EXPECT_EQ(h->printed.size(), 2u);
}

TEST_F(FontTest, CharWidthsAndHeights) {
    EXPECT_EQ(font->getCharWidth('b'), 7);
    // The same rule as for strings, three spaces of 3 pixels, or 0 with a message when the font
    // has no space.
    EXPECT_EQ(font->getCharWidth('\t'), 9);
    EXPECT_EQ(font->getCharWidth(0xE9), 10);
    EXPECT_EQ(font->getCharWidth('q'), 0);
    EXPECT_EQ(h->printed.back(), "getCharWidth: no 0x71-character in font!\n");
    UIFont nospace("nospace");
    EXPECT_EQ(nospace.getCharWidth('\t'), 0);
    EXPECT_EQ(h->printed.back(), "getCharWidth: no space-character in font!\n");

    EXPECT_EQ(font->getHeight(false), 16);
    // The virtual height scales with the screen on a base of 480: 16 * 960 / 480 = 32, and 16 *
    // 600 / 480 = 20.
    uid.screenHeight = 960;
    EXPECT_EQ(font->getHeight(true), 32) << "virtual height doubles on a 960-high screen";
    uid.screenHeight = 600;
    EXPECT_EQ(font->getHeight(true), 20);
    // Each line end adds a line of 16. With a limit of 2 the text is "a\n", which already counts
    // as two lines, and empty text still counts as one.
    EXPECT_EQ(font->getTextHeight("a\nb\nc", -1, false), 48);
    EXPECT_EQ(font->getTextHeight("a\nb\nc", 2, false), 32);
    EXPECT_EQ(font->getTextHeight("", -1, false), 16);
}

TEST_F(FontTest, PrintSetsTheColourThenDrawsTheString) {
    font->setColor(UIColorRed);
    font->setAlpha(0.5f);
    font->print(3, 4, "abc", 2, true);
    // The renderer's string call takes no colour, so the colour has to be set before it.
    // setAlpha() replaced only the alpha of the red.
    ASSERT_EQ(h->calls.size(), 2u);
    EXPECT_EQ(h->calls[0].name, "setColor");
    EXPECT_EQ(h->calls[0].nums, (std::vector<double>{1, 0, 0, 0.5}));
    EXPECT_EQ(h->calls[1].name, "drawString");
    // Position, length limit and the virtual flag, all passed on as given.
    EXPECT_EQ(h->calls[1].nums, (std::vector<double>{3, 4, 2, 1}));
    EXPECT_EQ(h->calls[1].texts, (std::vector<std::string>{"test", "abc"}));
}

// Horizontal 0 centres, 1 is left, 2 is right; vertical 0 is top, 1 centres, 2 is bottom. In the
// first case three lines take 48 of 100, so they start at 20 + 52 = 72, and "ab", 12 wide, starts
// at 10 + 94 = 104. In the last, three line ends count as four lines, 64 high, for the vertical
// position, yet empty lines are not drawn and don't move the next one down.
TEST_F(FontTest, JustifiedPrintingPlacesEachLine) {
    struct Line {
        float x, y;
        const char *text;
    };
    struct Case {
        const char *what;
        int horizontal, vertical;
        const char *text;
        std::vector<Line> lines;
    } cases[] = {
        {"centre and bottom: three 16-pixel lines in 100 start at y + 52", 0, 2, "ab\nc\nd",
         {{10 + (200 - 12) / 2.0f, 20 + 52, "ab"}, {10 + 97, 20 + 68, "c"}, {10 + 98, 20 + 84, "d"}}},
        {"left and top: one call with the whole text", 1, 0, "ab\n\nc", {{10, 20, "ab\n\nc"}}},
        {"right and top", 2, 0, "ab\nd", {{10 + 200 - 12, 20, "ab"}, {10 + 196, 36, "d"}}},
        {"two line ends give no blank line", 1, 1, "a\n\nb\n",
         {{10, 20 + (100 - 64) / 2.0f, "a"}, {10, 20 + 18 + 16, "b"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        h->clearLog();
        font->printJustified(UIRect2D(10, 20, 200, 100), c.horizontal, c.vertical, c.text, nullptr);
        auto drawn = strings();
        // ASSERT rather than EXPECT, since the loop uses one index for both lists.
        ASSERT_EQ(drawn.size(), c.lines.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            EXPECT_FLOAT_EQ(drawn[i]->nums[0], c.lines[i].x) << i;
            EXPECT_FLOAT_EQ(drawn[i]->nums[1], c.lines[i].y) << i;
            EXPECT_EQ(drawn[i]->texts[1], c.lines[i].text) << i;
            EXPECT_EQ(drawn[i]->nums[3], 0) << "not virtual";
        }
    }
}

TEST_F(FontTest, JustifiedPrintingWithAVirtualScaleDividesTheRectangle) {
    const float scale[2] = {2, 4};
    // Position and size are divided per axis before placing: x is 40 / 2 = 20 and y is 80 / 4 =
    // 20. The text is then drawn with the virtual flag set and without a length limit.
    font->printJustified(UIRect2D(40, 80, 400, 400), 1, 0, "ab", scale);
    auto drawn = strings();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->nums, (std::vector<double>{20, 20, -1, 1}));
    h->clearLog();
    font->printJustified(UIRect2D(40, 80, 400, 400), 2, 0, "ab", scale);
    // The width is divided as well, 400 / 2 = 200, while the text width of 12 is not.
    EXPECT_FLOAT_EQ(strings()[0]->nums[0], 20 + 200 - 12);
}

TEST_F(FontTest, ALineLongerThanTheBufferIsCut) {
    std::string longLine(3000, 'a');
    // Centred on purpose for this check: left and top text goes out whole in one call, as the
    // table of cases above shows, and would not be split into lines. Of the 3000 characters 2047
    // are drawn.
    font->printJustified(UIRect2D(0, 0, 100, 100), 0, 0, longLine.c_str(), nullptr);
    ASSERT_EQ(strings().size(), 1u);
    EXPECT_EQ(strings()[0]->texts[1].size(), 2047u);
}

/* ------------------------------------------------------- library tables */

class LibraryTest : public UITest {};

TEST_F(LibraryTest, InitLoadsTheFontsAndCoversTheScreen) {
    // The fixture ran init: the default font, then the manager's.
    uiexports.shutdown();
    // Cleared between shutdown and init, so the log holds only what this init loads. The order
    // matters to the checks: the default font first, the manager's second.
    h->clearLog();
    uiexports.init();
    auto loads = h->callsTo("loadFont");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0]->texts[0], "verdana-14");
    EXPECT_EQ(loads[1]->texts[0], "verdana-12");
    ASSERT_NE(uiDefaultFont, nullptr);
    EXPECT_EQ(uiDefaultFont->record(), h->fonts["verdana-14"].get());
    EXPECT_EQ(uWinMan.getFrame(), UIRect2D(0, 0, 800, 600));
    EXPECT_EQ(uWinMan.getBackgroundColor().a, 0);
    EXPECT_EQ(uWinMan.getBorderColors().base.a, 0) << "borders derived from the transparent background";
    EXPECT_EQ(uWinMan.getBorderStyle(), UI_BORDER_NONE);
}

TEST_F(LibraryTest, ShutdownDeletesTheTreeAndTheSharedReferences) {
    ProbeWidget *p = probe("p", nullptr, 0, 0, 10, 10);
    ProbeWidget *child = probe("c", p, 0, 0, 5, 5);
    // These become null when their widgets are deleted. Only the parent hangs directly under the
    // manager, so the child has to go with it.
    SafePtr<UIWidget> watchParent(p), watchChild(child);
    uWinMan.registerShader("gfx/a");
    uWinMan.registerWidgetCommand("+attack");
    uiexports.shutdown();
    EXPECT_EQ(watchParent.get(), nullptr);
    EXPECT_EQ(watchChild.get(), nullptr);
    EXPECT_EQ(uWinMan.numChildren(), 0);
    EXPECT_EQ(uWinMan.numShaderRefs(), 0);
    EXPECT_EQ(uiDefaultFont, nullptr);
    // Needed because the fixture's own teardown expects an initialised library.
    uiexports.init();  // the fixture shuts down again
}

TEST_F(LibraryTest, ScreenResizedMovesScreenRectanglesButNotFrames) {
    UIWidgetContainer *c = container("menu", 80, 60, 640, 480);
    ProbeWidget *p = probe("p", c, 100, 100, 200, 50);
    UIShaderRef *ref = uWinMan.registerShader("gfx/back");
    ref->registerNoMip();
    // Invalidating drops the registration, so the resize has one reference to renew. The renewal
    // is counted on registerShaderAlt.
    ref->invalidate();
    h->resize(1024, 768);
    // From here the log covers the resize alone, so the count of 1 can't include an earlier
    // registration.
    h->clearLog();
    uiexports.screenResized();
    EXPECT_EQ(uWinMan.getFrame(), UIRect2D(0, 0, 1024, 768));
    EXPECT_EQ(uWinMan.getClipFrame(), UIRect2D(0, 0, 1024, 768));
    EXPECT_EQ(c->getFrame(), UIRect2D(80, 60, 640, 480)) << "not realigned here";
    // 80 + 100 and 60 + 100: since the container's frame is kept, the child stays at the same
    // place on the larger screen.
    EXPECT_EQ(p->getScreenFrame(), UIRect2D(180, 160, 200, 50));
    ASSERT_EQ(h->count("registerShaderAlt"), 1);
    EXPECT_EQ(h->callsTo("registerShaderAlt")[0]->texts[0], "gfx/back");
    EXPECT_TRUE(ref->isRegistered());
}

TEST_F(LibraryTest, CvarFunctions) {
    h->setCvar("seven", "7");
    h->setCvar("half", "0.5");
    // Set as text only, without setCvar(). The string function has to return this text and not the
    // default.
    h->cvarText["latched"] = "pending";
    EXPECT_EQ(UILib_CvarInteger("seven", 3), 7);
    EXPECT_EQ(UILib_CvarInteger("missing", 3), 3);
    EXPECT_FLOAT_EQ(UILib_CvarValue("half", 2), 0.5f);
    EXPECT_FLOAT_EQ(UILib_CvarValue("missing", 2), 2);
    EXPECT_STREQ(UILib_CvarString("latched", "d"), "pending");
    EXPECT_STREQ(UILib_CvarString("missing", "d"), "d");
    EXPECT_EQ(UILib_FindCvar("seven"), h->cvars["seven"].get());
    // Reading "missing" with a default above did not create it.
    EXPECT_EQ(UILib_FindCvar("missing"), nullptr);
    EXPECT_STREQ(UILib_ConfigString(5), "config");
    EXPECT_EQ(h->callsTo("configString")[0]->nums[0], 5);
}

// The float cases print with six decimals. 1e15 and 1e16 have no exact float, so the nearest one
// appears, such as 999999986991104. The largest float needs 39 digits, a point and 6 decimals, 46
// characters before the terminating zero, which sets how much room the formatting must have.
TEST_F(LibraryTest, CvarSettersFormatTheWholeValue) {
    struct Case {
        const char *what;
        bool isFloat;
        double value;
        const char *text;
    } cases[] = {
        {"float", true, 0.5, "0.500000"},
        {"1e15 keeps its decimals", true, 1e15, "999999986991104.000000"},
        {"1e16 keeps its last digit", true, 1e16, "10000000272564224.000000"},
        {"largest float", true, 3.4028234663852886e38,
         "340282346638528859811704183484516925440.000000"},
        {"negative float", true, -2.25, "-2.250000"},
        {"integer", false, 42, "42"},
        {"smallest integer", false, (double)INT_MIN, "-2147483648"},
    };
    // One double field serves both kinds, since it holds each float and each 32-bit integer
    // exactly; the cast back loses nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        h->clearLog();
        if (c.isFloat)
            UILib_SetCvarFloat("v", (float)c.value);
        else
            UILib_SetCvarInteger("v", (int)c.value);
        ASSERT_EQ(h->count("setCvar"), 1);
        EXPECT_EQ(h->callsTo("setCvar")[0]->texts, (std::vector<std::string>{"v", c.text}));
    }
}

TEST_F(LibraryTest, MouseReadBackAndFileNameList) {
    uid.mouseX = 11;
    uid.mouseY = 22;
    uid.mouseButtons = 5;
    int x = -1, y = -1, b = -1;
    // A null pointer means that value isn't wanted. Each of the two calls leaves out different
    // ones, so all three are tried both ways between them, except the buttons and x being asked
    // for separately.
    UILib_GetMouse(&x, nullptr, &b);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(b, 5);
    UILib_GetMouse(nullptr, &y, nullptr);
    EXPECT_EQ(y, 22);

    // Put in before the listing to show that ListFiles() empties the list first: two names are
    // expected afterwards, not three.
    uiexports.addFileName("stale.urc");
    h->filesToList = {"a.urc", "b.urc"};
    UILib_ListFiles("urc");
    EXPECT_EQ(h->callsTo("listFilesToLibrary")[0]->texts[0], "urc");
    EXPECT_EQ(uiFileNames.getCount(), 2);
    std::vector<std::string> names;
    // IterateFromHead() returns false on an empty list, so the loop would then not run at all.
    // Names come back in the order they were added.
    for (bool ok = uiFileNames.IterateFromHead(); ok; ok = uiFileNames.IterateNext())
        names.push_back(uiFileNames.getCurrent().c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"a.urc", "b.urc"}));
    uiFileNames.RemoveAllItems();
    EXPECT_EQ(uiFileNames.getCount(), 0);
    EXPECT_FALSE(uiFileNames.IterateFromHead());
}

}  // namespace

namespace {

// The bench itself: every one of the 45 slots logs under its own number.
TEST_F(LibraryTest, EverySlotOfTheRecordingTableLogsItsCall) {
    // The calls below run in slot order, because the final loop matches the position of a call in
    // the log against its slot. A call added, removed or moved shifts every later one.
    void *buffer = nullptr;
    int k1, k2;
    const float white[4] = {1, 1, 1, 1};
    uii.registerShaderNoMip("s");
    uii.registerShaderAlt("s");
    uii.setWindow2D(0, 0, 1, 1, 0, 1, 1, 0, -1, 1);
    uii.setColor(white);
    uii.setScissor(0, 0, 1, 1);
    uii.drawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 1);
    uii.drawTilePic(0, 0, 1, 1, 1);
    uii.loadFont("verdana-12");
    uii.drawString(nullptr, "t", 0, 0, -1, 0);
    uii.drawBox(0, 0, 1, 1);
    uii.getShaderWidth(1);
    uii.getShaderHeight(1);
    uii.reserved12();
    uii.listFilesToLibrary("urc");
    uii.readFile("f", &buffer);
    // Hands back the buffer that readFile() supplied just before, so these two have to stay in
    // this order.
    uii.freeFile(buffer);
    uii.writeTextFile("f", "t", 1);
    uii.registerSound("s", 0);
    uii.startLocalSound("s");
    uii.addAlias("a", "p", "");
    uii.findAlias("a");
    uii.cvarString("c", "");
    uii.findCvar("c");
    uii.setCvar("c", "1");
    uii.resetCvar("c");
    uii.addCommandText("t");
    uii.printf("%d", 1);
    // This slot ends in a drop error instead of returning, so it is wrapped to let the remaining
    // calls run. It must still have logged itself first.
    tw::DropError([] { uii.error(ERR_DROP, "e"); });
    uii.developerPrintf("d");
    uii.milliseconds();
    uii.isKeyDown(1);
    uii.reserved31();
    uii.reserved32();
    uii.completeCommand("p", 0);
    uii.completeCvar("p", 0);
    uii.setUIKeyCatcher();
    uii.resourceTypeAlias("t");
    uii.connectToServer("a");
    uii.keyNameForCommand("c");
    uii.getKeyBinding(1);
    uii.setKeyBinding(1, "c");
    uii.keysForCommand("c", &k1, &k2);
    uii.keyNumToString(1);
    uii.configString(1);
    uii.closeConsoles();
    // Stops the test on a wrong count, so the loop can't index past the end of the log.
    ASSERT_EQ(h->calls.size(), 45u);
    for (int i = 0; i < 45; i++) EXPECT_EQ(h->calls[i].slot, i) << h->calls[i].name;
}

}  // namespace
