// Containers (realignment, the screen fill, keyboard order, their property
// events) and the 800x600 acceptance scene drawn by the rasteriser.

#include "ui_harness.h"

using namespace uitest;

namespace {

// Fixture for containers on the harness's 800x600 screen. Tests build a container with child
// probes, drive it directly or through uWinMan.drawScreen(), then check its state, the logged
// renderer calls or the drawn pixels. Because h's log and picture build up, tests clear them just
// before the drawing they measure.
class ContainerTest : public UITest {};

// Centring takes half of what the screen leaves over: (800 - 640) / 2 = 80 and (600 - 480) / 2 =
// 60. Right and bottom take all of it, 160 and 120. The starting position (3, 4) matches no
// expected frame, so a realign() that did nothing would fail each case.
TEST_F(ContainerTest, RealignmentCentresUnlessAligned) {
    struct Case {
        const char *what;
        int align;
        bool virtualRes;
        UIRect2D frame;
    } cases[] = {
        {"no flags: centred", 0, false, {80, 60, 640, 480}},
        {"left and top", UI_ALIGN_LEFT | UI_ALIGN_TOP, false, {0, 0, 640, 480}},
        {"right and bottom", UI_ALIGN_RIGHT | UI_ALIGN_BOTTOM, false, {160, 120, 640, 480}},
        {"centring flags change nothing", UI_ALIGN_HCENTER | UI_ALIGN_VCENTER, false, {80, 60, 640, 480}},
        {"virtual resolution fills 800x600", 0, true, {0, 0, 800, 600}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        UIWidgetContainer *m = container("m", 3, 4, 640, 480);
        m->setAlignFlags(c.align);
        m->setVirtualResolution(c.virtualRes);
        m->realign();
        EXPECT_EQ(m->getFrame(), c.frame);
        EXPECT_EQ(m->getRestPosition().x, c.frame.pos.x);
        // Move the container away again, so that the second realignment has something to put
        // right.
        m->setFrame(UIRect2D(1, 1, 640, 480));
        if (!c.virtualRes) {
            m->realignIfFlagged();  // containers always realign
            EXPECT_EQ(m->getFrame(), c.frame);
        }
        // The test deletes its own container, so the next round starts without this one under the
        // window manager.
        delete m;
    }
}

TEST_F(ContainerTest, FillCoversTheWholeScreenAndRestoresTheWindow) {
    UIWidgetContainer *m = container("m", 80, 60, 100, 100);
    // With no border and a transparent background the fill is the only thing left that could call
    // drawBox, which makes the counts below speak for the fill alone.
    m->setBorderStyle(UI_BORDER_NONE);
    m->setBackgroundColor(UIRgbaColor(0, 0, 0, 0), false);
    h->clearLog();
    m->display(1);
    EXPECT_EQ(h->count("drawBox"), 0) << "fill alpha 0 draws nothing";
    m->setBgFill(UIRgbaColor(0, 1, 0, 1));
    h->clear();
    h->clearLog();
    // The display alpha multiplies the fill's own: 1 * 0.5 = 0.5. Over the cleared picture green
    // becomes 127.5, read back as 128.
    m->display(0.5f);
    auto windows = h->callsTo("setWindow2D");
    ASSERT_EQ(windows.size(), 3u);
    // The first four numbers are the viewport and the next four the left, right, bottom and top
    // edges; bottom 600 and top 0 make y grow downwards. The container's window comes first, the
    // whole screen second, and the container's again third, since later drawing relies on its own
    // coordinates.
    EXPECT_EQ(windows[1]->nums, (std::vector<double>{0, 0, 800, 600, 0, 800, 600, 0, -1, 1}));
    EXPECT_EQ(windows[2]->nums, windows[0]->nums) << "its own window again";
    EXPECT_EQ(h->callsTo("setScissor")[1]->nums, (std::vector<double>{0, 0, 800, 600}));
    EXPECT_EQ(h->callsTo("drawBox")[0]->nums, (std::vector<double>{0, 0, 800, 600}));
    EXPECT_EQ(h->callsTo("setColor").back()->nums, (std::vector<double>{0, 1, 0, 0.5}));
    EXPECT_EQ(h->pixel(5, 5), (std::array<int, 4>{0, 128, 0, 255})) << "even outside the container";
}

// The walk keeps one current index in the container. Each step moves it and returns the child
// carrying that order number, so the steps depend on one another and can't be reordered: the
// second "next" at 3 stays at 3, while "prev" at 1 goes round to 3.
TEST_F(ContainerTest, KeyboardOrderStopsAtTheLastAndWrapsBeforeTheFirst) {
    UIWidgetContainer *m = container("m", 0, 0, 640, 480);
    ProbeWidget *kids[3];
    for (int i = 0; i < 3; i++) {
        kids[i] = probe(("k" + std::to_string(i + 1)).c_str(), m, 0, 20.0f * i, 50, 10);
        kids[i]->setOrderNumber(i + 1);
    }
    // This child gets no order number, and no step may return it.
    probe("unordered", m, 0, 100, 10, 10);
    struct Step {
        bool next;
        int index;
        ProbeWidget *result;
    } steps[] = {{true, 1, kids[0]}, {true, 2, kids[1]}, {true, 3, kids[2]}, {true, 3, kids[2]},
                 {false, 2, kids[1]}, {false, 1, kids[0]}, {false, 3, kids[2]}};
    for (auto &s : steps) {
        UIWidget *w = s.next ? m->nextInOrder() : m->prevInOrder();
        EXPECT_EQ(m->getCurrentOrder(), s.index);
        EXPECT_EQ(w, s.result);
    }
    // A child added later takes part.
    ProbeWidget *late = probe("k4", m, 0, 80, 50, 10);
    // The steps above ended at index 3, so the next one reaches 4 only if the new child is found
    // at the time of the call.
    late->setOrderNumber(4);
    EXPECT_EQ(m->nextInOrder(), late);
    // The index is taken from the child's order number, here 2, not from its place among the
    // children.
    m->setCurrentOrder(kids[1]);
    EXPECT_EQ(m->getCurrentOrder(), 2);
    // Created without the container as its parent. Its number 9 would show in the index if
    // membership were not checked.
    ProbeWidget *stranger = probe("s", nullptr, 0, 0, 1, 1);
    stranger->setOrderNumber(9);
    m->setCurrentOrder(stranger);
    EXPECT_EQ(m->getCurrentOrder(), 2) << "not a child";
}

TEST_F(ContainerTest, PropertyEventsAndTheirInitialValues) {
    UIWidgetContainer *m = container("m", 0, 0, 10, 10);
    EXPECT_FALSE(m->isActivatable()) << "containers never take the keyboard";
    EXPECT_FALSE(m->isFullscreen());
    EXPECT_EQ(m->getVidMode(), -1);
    EXPECT_EQ(m->getBgFill().a, 0);

    Event *fill = new Event("bgfill");
    // The values go in as red, green, blue, alpha, so blue is the third, 0.75, and alpha the
    // fourth, 1.
    for (float v : {0.25f, 0.5f, 0.75f, 1.0f}) fill->AddFloat(v);
    m->ProcessEvent(fill);
    EXPECT_EQ(m->getBgFill().b, 0.75f);
    EXPECT_EQ(m->getBgFill().a, 1);

    // This event relies on the one before it: the alpha of 1 expected below was left by the first
    // fill, and the initial alpha was 0. The numbers are passed as strings, which the handler has
    // to convert.
    Event *shortFill = new Event("bgfill");
    for (const char *v : {"0.1", "0.2", "0.3"}) shortFill->AddString(v);
    m->ProcessEvent(shortFill);  // fails on the alpha, keeping the three it set
    EXPECT_FLOAT_EQ(m->getBgFill().r, 0.1f);
    EXPECT_FLOAT_EQ(m->getBgFill().b, 0.3f);
    EXPECT_EQ(m->getBgFill().a, 1);

    Event *fs = new Event("fullscreen");
    fs->AddString("1");
    m->ProcessEvent(fs);
    EXPECT_TRUE(m->isFullscreen());
    Event *vm = new Event("vidmode");
    vm->AddInteger(3);
    m->ProcessEvent(vm);
    EXPECT_EQ(m->getVidMode(), 3);
}

/* ----------------------------------------------------- acceptance scene */

TEST_F(ContainerTest, AcceptanceSceneAt800x600) {
    UIWidgetContainer *menu = container("main", 0, 0, 640, 480);
    // Without realign() the container would stay at (0, 0); every coordinate below counts on its
    // origin being (80, 60).
    menu->realign();
    ASSERT_EQ(menu->getFrame(), UIRect2D(80, 60, 640, 480));
    menu->setBgFill(UIRgbaColor(0, 0, 0.5f, 1));
    // Position (100, 100) is relative to the container, giving (80 + 100, 60 + 100) = (180, 160)
    // on the screen.
    ProbeWidget *child = probe("red", menu, 100, 100, 200, 50);
    child->setBackgroundColor(UIColorRed, true);
    child->setBorderStyle(UI_BORDER_INDENT);

    h->clear();
    h->clearLog();
    uWinMan.drawScreen();

    // Compares red, green and blue and leaves out alpha. A tolerance of 1 absorbs rounding, as
    // with 0.5 * 255 = 127.5 or 0.3 * 255 = 76.5.
    auto near = [&](int x, int y, std::array<int, 3> want) {
        auto p = h->pixel(x, y);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], want[i], 1) << "pixel " << x << "," << y << " channel " << i;
    };
    const std::array<int, 3> blue{0, 0, 128}, red{255, 0, 0};
    // The fill covers the screen, over the container's own background and border.
    near(10, 10, blue);
    // Inside the container, as are the next two; (719, 539) is its last pixel, 80 + 639 and 60 +
    // 479. The points before and after this group lie outside it.
    near(90, 70, blue);
    near(80, 60, blue);
    near(719, 539, blue);
    near(799, 599, blue);
    // The child covers (180, 160) to (379, 209): red inside, its border lines on the edges.
    struct Probe {
        int x, y;
        std::array<int, 3> rgb;
    } probes[] = {
        {179, 180, blue}, {380, 180, blue}, {250, 159, blue}, {250, 210, blue},
        {250, 185, red}, {182, 162, red}, {378, 208, red},
        {180, 180, {153, 0, 0}},   // left outer: dark = 0.6 red
        {181, 180, {77, 0, 0}},    // left inner: shadow = 0.3 red
        {250, 160, {153, 0, 0}},   // top outer
        {250, 161, {77, 0, 0}},    // top inner
        {379, 180, {255, 83, 83}}, // right: light (1.3, 0.325, 0.325), clamped on the screen only
        {250, 209, {255, 83, 83}}, // bottom: light
        {180, 209, {255, 83, 83}}, // the bottom line is drawn last
    };
    // The points sit on either side of each edge. Left and top have two border lines, so red
    // starts at (182, 162); right and bottom have one, so (378, 208) is still red. The light
    // line's 0.325 * 255 gives 83.
    for (auto &p : probes) near(p.x, p.y, p.rgb);

    // The light line's colour reaches the renderer unclamped.
    bool sawLight = false;
    // 1.3 and 0.325 come from float arithmetic and are compared with a small tolerance, while
    // alpha must be exactly 1.
    for (auto *c : h->callsTo("setColor"))
        if (std::abs(c->nums[0] - 1.3) < 1e-6 && std::abs(c->nums[1] - 0.325) < 1e-6 &&
            std::abs(c->nums[2] - 0.325) < 1e-6 && c->nums[3] == 1)
            sawLight = true;
    EXPECT_TRUE(sawLight);
    // The child's 2-D window.
    bool sawWindow = false;
    // The viewport counts y from the bottom of the screen: 600 - 160 - 50 = 390. All values are
    // whole numbers, so exact comparison works.
    for (auto *c : h->callsTo("setWindow2D"))
        if (c->nums == std::vector<double>{180, 390, 200, 50, 0, 200, 50, 0, -1, 1}) sawWindow = true;
    EXPECT_TRUE(sawWindow);
}

TEST_F(ContainerTest, PicturesAreStretchedAndTiledByTheRasteriser) {
    Picture checker;
    checker.width = checker.height = 2;
    // Texels run row by row from the top: red and green, then blue and white.
    checker.texels = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    h->pictures["gfx/checker"] = checker;
    ProbeWidget *stretched = probe("s", nullptr, 0, 0, 40, 40);
    stretched->setBorderStyle(UI_BORDER_NONE);
    // With a white foreground the texels are expected back unchanged.
    stretched->setForegroundColor(UIColorWhite);
    stretched->setShader(uWinMan.registerShader("gfx/checker"));
    ProbeWidget *tiled = probe("t", nullptr, 100, 0, 40, 40);
    tiled->setBorderStyle(UI_BORDER_NONE);
    tiled->setForegroundColor(UIColorWhite);
    tiled->setShader(uWinMan.registerShader("gfx/checker"));
    // Apart from position, this flag is the one difference between the two widgets. Stretched,
    // each texel covers 20x20 of the 40x40 widget; tiled, it covers one pixel, so (103, 1) is
    // column 3 % 2 = 1, row 1: white.
    tiled->addFlag(WF_TILESHADER);
    h->clear();
    uWinMan.drawScreen();
    EXPECT_EQ(h->pixel(5, 5), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(h->pixel(35, 5), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(h->pixel(5, 35), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(h->pixel(100, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(h->pixel(101, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(h->pixel(102, 0), (std::array<int, 4>{255, 0, 0, 255})) << "tiles repeat every 2 pixels";
    EXPECT_EQ(h->pixel(103, 1), (std::array<int, 4>{255, 255, 255, 255}));
}

}  // namespace

namespace {

TEST_F(ContainerTest, ActivatingByOrderClearsTheOthersFlags) {
    UIWidgetContainer *m = container("m", 0, 0, 640, 480);
    ProbeWidget *k[3];
    for (int i = 0; i < 3; i++) {
        k[i] = probe(("k" + std::to_string(i + 1)).c_str(), m, 0, 20.0f * i, 50, 10);
        // The children have to accept activation here, because the window manager's active control
        // is what gets checked. All three start highlighted and pressed, so a flag found cleared
        // was cleared by the activation.
        k[i]->allowActivate(true);
        k[i]->setOrderNumber(i + 1);
        k[i]->setHighlighted(true);
        k[i]->setPressed(true);
    }
    // No index has been set yet, so this picks order number 1. Later, with the index at 3, the
    // same call activates the third child again.
    m->activateFirstInOrder();
    EXPECT_EQ(m->getCurrentOrder(), 1);
    EXPECT_EQ(uWinMan.getActiveControl(), k[0]);
    EXPECT_TRUE(k[0]->isHighlighted());
    for (int i = 1; i < 3; i++) EXPECT_FALSE(k[i]->isHighlighted() || k[i]->isPressed()) << i;
    m->activateChildByOrder(3);
    EXPECT_EQ(uWinMan.getActiveControl(), k[2]);
    EXPECT_EQ(m->getCurrentOrder(), 3) << "activation updates the container's order";
    m->activateFirstInOrder();
    EXPECT_EQ(uWinMan.getActiveControl(), k[2]) << "the current index is kept once set";
}

}  // namespace
