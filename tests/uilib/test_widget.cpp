// The widget base: fields and virtual slots, the tree and its child groups,
// screen geometry, 2-D windows, realignment, drawing order, borders,
// motion and fade on the fake clock, delivery by name, signals and
// destruction.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "ui_harness.h"

using namespace uitest;

namespace {

// Checks the base widget through small trees of probes on an 800 by 600 screen, comparing fields,
// signals and the calls that drawing leaves in the harness. The usual pattern is to build the
// tree, clear the harness log or the static probe log, do one thing and compare what was recorded,
// so a stray call or signal fails the test. display() does more than draw: it advances motion and
// fade from the fake clock, so the time is set before it. Deleting a parent deletes its children,
// which is how looped cases clean up.
class WidgetTest : public UITest {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto &c : h->calls) out.push_back(c.name);
        return out;
    }
    // childAt() counts from 1, so the loop runs up to and including numChildren(). The order is
    // back to front.
    std::vector<std::string> childNames(UIWidget *w) const {
        std::vector<std::string> out;
        for (int i = 1; i <= w->numChildren(); i++) out.push_back(w->childAt(i)->getName().c_str());
        return out;
    }
};

/* ----------------------------------------------------- fields and slots */

// The slot of a virtual function in the vtable, from the Itanium C++ ABI's
// representation of a pointer to a virtual member (1 + byte offset).
template <class F>
long VirtualSlot(F f) {
    // Two words, the layout of a pointer to member function in that ABI; the assertion catches a
    // platform where the size differs.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof(f) == sizeof(rep));
    std::memcpy(&rep, &f, sizeof(rep));
    // An odd ptr marks a virtual function: 17 is offset 16, slot 2 with 8-byte pointers. A plain
    // function has an even address and gives -1.
    return (rep.ptr & 1) ? (long)((rep.ptr - 1) / sizeof(void *)) : -1;
}

TEST(UIWidgetSlots, VirtualOperationsFollowTheListenerSlotsInOrder) {
    // NullHook stands just before the widget's own slots, so the table below must read base + 1,
    // base + 2 and so on; realign, the third, is base + 3. A virtual function inserted between
    // these or moved shifts the slots after it and fails here.
    long base = VirtualSlot(&Listener::NullHook);
    ASSERT_GE(base, 0);
    const long slots[] = {
        VirtualSlot(&UIWidget::draw),          VirtualSlot(&UIWidget::frameInitialized),
        VirtualSlot(&UIWidget::realign),       VirtualSlot(&UIWidget::shutdown),
        VirtualSlot(&UIWidget::initFrame),     VirtualSlot(&UIWidget::setBackgroundColor),
        VirtualSlot(&UIWidget::setForegroundColor), VirtualSlot(&UIWidget::setAlpha),
        VirtualSlot(&UIWidget::keyEvent),      VirtualSlot(&UIWidget::charEvent),
        VirtualSlot(&UIWidget::updateOnShow),  VirtualSlot(&UIWidget::refreshOnShow),
        VirtualSlot(&UIWidget::setLinkCvar),   VirtualSlot(&UIWidget::realignIfFlagged),
    };
    for (long i = 0; i < (long)(sizeof(slots) / sizeof(slots[0])); i++) EXPECT_EQ(slots[i], base + 1 + i) << i;
}

TEST_F(WidgetTest, ANewWidgetHasItsInitialValues) {
    UIWidget *w = new UIWidget;
    EXPECT_EQ(w->getFrame(), UIRect2D(6, 6, 100, 13));
    EXPECT_EQ(w->getParent(), nullptr);
    EXPECT_EQ(w->getBorderStyle(), UI_BORDER_INDENT);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(w->isActivatable());
    EXPECT_EQ(w->getFont(), nullptr);
    EXPECT_EQ(w->getAlpha(), 1);
    // Alpha is the setting, drawn alpha the value the last display() worked out, still 0 because
    // nothing has been drawn.
    EXPECT_EQ(w->getDrawnAlpha(), 0);
    EXPECT_EQ(w->getMotionState(), 0);
    EXPECT_EQ(w->getDirection(), UI_DIR_NONE);
    EXPECT_EQ(w->getOrderNumber(), 0);
    const UIRgbaColor &bg = w->getBackgroundColor();
    EXPECT_FLOAT_EQ(bg.r, 0.075f);
    EXPECT_FLOAT_EQ(bg.g, 0.097f);
    EXPECT_FLOAT_EQ(bg.b, 0.139f);
    EXPECT_FLOAT_EQ(w->getForegroundColor().r, 0.7f);
    EXPECT_FLOAT_EQ(w->getBorderColors().dark.r, 0.09f);
    EXPECT_EQ(w->keyEvent(13, 0), 0);
    delete w;
}

TEST_F(WidgetTest, InitFrameParentsRecordsTheRestPositionAndLoadsTheFont) {
    ProbeWidget *p = new ProbeWidget;
    p->initFrame(nullptr, 5, 6, 70, 80, 3, "verdana-14");
    EXPECT_EQ(p->getParent(), &uWinMan);
    EXPECT_EQ(p->getBorderStyle(), 3);
    EXPECT_EQ(p->getRestPosition().x, 5);
    EXPECT_EQ(p->getRestPosition().y, 6);
    ASSERT_NE(p->getFont(), nullptr);
    EXPECT_EQ(p->getFont()->record(), h->fonts["verdana-14"].get());
    EXPECT_EQ(p->frameInits, 1);
    p->initFrame(nullptr, 1, 1, 2, 2, -1, "verdana-12");
    EXPECT_EQ(p->getBorderStyle(), 3) << "-1 keeps the style";
    // A missing font raises a drop, and the widget is left with no font instead of keeping the
    // earlier one.
    tw::ExpectDrop([&] { p->setFont("missing"); }, "Couldn't load font missing\n");
    EXPECT_EQ(p->getFont(), nullptr);
}

/* ------------------------------------------------ tree and child groups */

TEST_F(WidgetTest, ChildGroupsKeepBottomNormalTopOrder) {
    UIWidget *root = probe("root", nullptr, 0, 0, 100, 100);
    ProbeWidget *top = probe("top", root, 0, 0, 1, 1);
    top->setAlwaysOnTop(true);
    probe("n1", root, 0, 0, 1, 1);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"n1", "top"})) << "a normal child added after stays below";
    ProbeWidget *bottom = new ProbeWidget;
    bottom->setName("bottom");
    // The flag is set before initFrame adds the widget to its parent, so this covers insertion
    // straight into a group, while top above was moved after it had been added.
    bottom->setAlwaysOnBottom(true);
    bottom->initFrame(root, 0, 0, 1, 1, -1, "verdana-12");
    ProbeWidget *n2 = probe("n2", root, 0, 0, 1, 1);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"bottom", "n1", "n2", "top"}));
    root->findChild("n1")->raiseInParent();
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"bottom", "n2", "n1", "top"})) << "never above the top group";
    bottom->raiseInParent();
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"bottom", "n2", "n1", "top"}));
    // n2 enters the top group ahead of top because it stood before it in the list.
    n2->setAlwaysOnTop(true);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"bottom", "n1", "n2", "top"})) << "groups keep the current order";
    top->setAlwaysOnBottom(true);
    EXPECT_FALSE(top->isAlwaysOnTop()) << "setting one clears the other";
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"bottom", "top", "n1", "n2"}));
    EXPECT_FALSE(root->addChild(n2));
    EXPECT_TRUE(root->removeChild(n2));
    EXPECT_FALSE(root->removeChild(n2));
    // removeChild() gives the widget back without freeing it, and no parent will delete it now.
    delete n2;
}

TEST_F(WidgetTest, NeighboursSearchesAndReparenting) {
    UIWidget *a = probe("a", nullptr, 0, 0, 100, 100);
    UIWidget *b = probe("b", a, 0, 0, 10, 10);
    UIWidget *c = probe("c", a, 10, 10, 10, 10);
    UIWidget *d = probe("d", b, 1, 1, 5, 5);
    UIWidget *dup = probe("d", c, 1, 1, 5, 5);
    EXPECT_EQ(a->getFirstChild(), b);
    EXPECT_EQ(a->getNextChild(b), c);
    EXPECT_EQ(a->getNextChild(c), nullptr);
    EXPECT_EQ(a->getPrevChild(b), nullptr);
    EXPECT_EQ(a->getPrevChild(nullptr), b) << "the child before the last";
    EXPECT_EQ(c->getPrevSibling(), b);
    EXPECT_EQ(b->getNextSibling(), c);
    // Both b and c hold a child named d; b is searched with its subtree before c, so the first d
    // is found and dup is not.
    EXPECT_EQ(a->findChild("d"), d) << "depth first in child order";
    EXPECT_EQ(a->findChild("D"), nullptr) << "exact names";
    EXPECT_EQ(c->findSiblingByName("b"), b);
    (void)dup;

    d->setParent(c);
    EXPECT_EQ(b->numChildren(), 0);
    EXPECT_EQ(c->numChildren(), 2);
    // The frame stays (1, 1) relative to the parent, so under c at (10, 10) the widget shows at
    // (11, 11).
    EXPECT_EQ(d->getScreenFrame(), UIRect2D(11, 11, 5, 5));
    c->bringToFront();
    EXPECT_EQ(a->getLastChild(), c);
}

// screen is the parent's place plus the child's frame minus the parent's origin: 100 + 10 - 5 =
// 105 in the second case. clip is the part of screen inside the parent's clip, unless
// WF_NOPARENTCLIP is set.
struct GeometryCase {
    const char *what;
    UIRect2D parentFrame;
    UIPoint2D parentOrigin;
    UIRect2D childFrame;
    int childFlags;
    UIRect2D screen, clip;
};

TEST_F(WidgetTest, ScreenGeometryWithOriginsClippingAndFlags) {
    // A child wholly to the left has its clip width cut to 0, not to the negative 30 - 100, and
    // keeps its height. WF_NOPARENTADJUST drops the parent's offset but not its clip: y 20 to 60
    // against 50 to 150 leaves 10.
    const GeometryCase cases[] = {
        {"inside", {100, 50, 200, 100}, {0, 0}, {10, 20, 30, 40}, 0, {110, 70, 30, 40}, {110, 70, 30, 40}},
        {"origin shifts the children", {100, 50, 200, 100}, {5, 10}, {10, 20, 30, 40}, 0, {105, 60, 30, 40},
         {105, 60, 30, 40}},
        {"cut on the left and top", {100, 50, 200, 100}, {0, 0}, {-10, -5, 30, 40}, 0, {90, 45, 30, 40},
         {100, 50, 20, 35}},
        {"cut on the right and bottom", {100, 50, 200, 100}, {0, 0}, {190, 90, 30, 40}, 0, {290, 140, 30, 40},
         {290, 140, 10, 10}},
        {"wholly outside clips to nothing", {100, 50, 200, 100}, {0, 0}, {-100, 0, 30, 40}, 0, {0, 50, 30, 40},
         {100, 50, 0, 40}},
        {"no parent clip", {100, 50, 200, 100}, {0, 0}, {190, 90, 30, 40}, WF_NOPARENTCLIP, {290, 140, 30, 40},
         {290, 140, 30, 40}},
        {"no parent adjust: frame is the screen", {100, 50, 200, 100}, {0, 0}, {10, 20, 30, 40},
         WF_NOPARENTADJUST, {10, 20, 30, 40}, {100, 50, 0, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UIWidget *p = probe("p", nullptr, 0, 0, 1, 1);
        p->setFrame(c.parentFrame);
        p->setOrigin(c.parentOrigin);
        UIWidget *child = new ProbeWidget;
        child->addFlag(c.childFlags);
        child->initFrameRect(p, c.childFrame, -1, "verdana-12");
        EXPECT_EQ(child->getScreenFrame(), c.screen);
        EXPECT_EQ(child->getClipFrame(), c.clip);
        delete p;
    }
}

TEST_F(WidgetTest, Set2DCountsTheViewportFromTheBottom) {
    UIWidget *p = probe("p", nullptr, 100, 50, 200, 100);
    UIWidget *c = probe("c", p, 150, 80, 100, 40);
    c->setOrigin(UIPoint2D(3, 4));
    h->clearLog();
    c->set2D();
    ASSERT_EQ(h->calls.size(), 2u);
    // The child is at screen (250, 130), so its lower edge is 170 and the viewport starts 430 from
    // the bottom. The four numbers after the size are left, right, bottom and top of the drawing
    // coordinates, shifted by the origin: -3, 97, 36, -4.
    EXPECT_EQ(h->calls[0].nums, (std::vector<double>{250, 600 - 170, 100, 40, -3, 97, 36, -4, -1, 1}));
    // Clipped to the parent: x 250..300, y 130..150.
    EXPECT_EQ(h->calls[1].nums, (std::vector<double>{250, 600 - 150, 50, 20}));
}

TEST_F(WidgetTest, SetFrameSetSizeAndOriginSendTheirSignals) {
    ProbeWidget *w = probe("w", nullptr, 0, 0, 10, 10);
    ProbeWidget *r = probe("r", nullptr, 0, 0, 10, 10);
    // Each signal carries its own word, since the probe logs the argument and both connections
    // lead to the same event.
    Event frameEv(EV_Probe_Signal), sizeEv(EV_Probe_Signal);
    frameEv.AddString("frame");
    sizeEv.AddString("size");
    w->connect(r, W_FrameChanged, frameEv);
    w->connect(r, W_SizeChanged, sizeEv);
    // A move sends just the frame signal, a resize through setFrame sends both with frame first,
    // and setSize sends the size one if the size changed. The logs are compared whole, so
    // setOrigin must send neither.
    struct Step {
        const char *what;
        std::function<void()> act;
        std::vector<std::string> log;
    } steps[] = {
        {"move", [&] { w->setFrame(UIRect2D(5, 5, 10, 10)); }, {"r:signal frame"}},
        {"resize through setFrame", [&] { w->setFrame(UIRect2D(5, 5, 11, 10)); }, {"r:signal frame", "r:signal size"}},
        {"setSize", [&] { w->setSize(UISize2D(12, 12)); }, {"r:signal size"}},
        {"setSize unchanged", [&] { w->setSize(UISize2D(12, 12)); }, {}},
        {"setOrigin", [&] { w->setOrigin(UIPoint2D(1, 1)); }, {}},
    };
    for (auto &s : steps) {
        SCOPED_TRACE(s.what);
        ProbeWidget::log.clear();
        s.act();
        EXPECT_EQ(ProbeWidget::log, s.log);
    }
}

TEST_F(WidgetTest, SignalDeclarationsCarryTheirDocumentation) {
    struct Doc {
        Event *ev;
        const char *name, *text;
    } docs[] = {
        {&W_Activated, "activated", "Signals that the widget has been activated."},
        {&W_Deactivated, "deactivated", "Signals that the widget has been deactivated."},
        {&W_Destroyed, "widget_destroyed", "Specifies that the widget has been destroyed."},
        {&W_FrameChanged, "frame_changed", "Specifies that the frame has changed."},
        {&W_SizeChanged, "size_changed", "Specifies that the size of the widget has changed."},
        {&W_DrawWidget, "draw_widget", "Draw the widget."},
        {&W_OriginChanged, "origin_changed", "Specifies that the origin f the widget has changed."},
        {&W_RealignWidget, "realign_widget", "Specifies that the widget has been realigned."},
    };
    for (auto &d : docs) {
        SCOPED_TRACE(d.name);
        EXPECT_STREQ(d.ev->GetName().c_str(), d.name);
        EventDef *def = Event::getInfo(d.ev);
        ASSERT_NE(def, nullptr);
        EXPECT_STREQ(def->documentation, d.text);
        EXPECT_EQ(def->formatspec, nullptr);
    }
}

/* ---------------------------------------------------------- hit testing */

TEST_F(WidgetTest, WidgetAtFindsTheDeepestVisibleWidgetTopmostFirst) {
    UIWidget *root = probe("root", nullptr, 0, 0, 300, 300);
    UIWidget *a = probe("a", root, 10, 10, 100, 100);
    UIWidget *b = probe("b", root, 50, 50, 100, 100);
    UIWidget *inner = probe("inner", a, 10, 10, 20, 20);
    // a covers 10 to 110 and b 50 to 150, so (60, 60) lies in both and goes to b, the later child.
    // The right and lower edges count as inside: (300, 300) still hits root, x 301 does not.
    struct Case {
        float x, y;
        UIWidget *hit;
    } cases[] = {
        {25, 25, inner}, {60, 60, b}, {10, 10, a}, {110, 110, b}, {5, 5, root}, {300, 300, root}, {301, 5, nullptr},
    };
    for (auto &c : cases) EXPECT_EQ(root->widgetAt(UIPoint2D(c.x, c.y)), c.hit) << c.x << "," << c.y;
    b->setShow(false);
    EXPECT_EQ(root->widgetAt(UIPoint2D(60, 60)), a);
    // A hidden widget takes its whole subtree out of the search, although a and inner are
    // themselves still visible.
    root->setShow(false);
    EXPECT_EQ(root->widgetAt(UIPoint2D(25, 25)), nullptr);
}

/* ---------------------------------------------------------- realignment */

TEST_F(WidgetTest, RealignmentStretchesAlignsAndScales) {
    // The parent is the 800 by 600 screen: centred is (800 - 100) / 2 = 350 and (600 - 50) / 2 =
    // 275, right is 800 - 100 = 700. The virtual case multiplies both axes by 1.25.
    struct Case {
        const char *what;
        UIRect2D frame;
        int align, flags;
        bool virtualRes;
        UIRect2D result;
    } cases[] = {
        {"nothing set", {10, 20, 100, 50}, 0, 0, false, {10, 20, 100, 50}},
        {"centre both", {10, 20, 100, 50}, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER, 0, false, {350, 275, 100, 50}},
        {"right wins over centre", {10, 20, 100, 50}, UI_ALIGN_HCENTER | UI_ALIGN_RIGHT, 0, false, {700, 20, 100, 50}},
        {"left and top", {10, 20, 100, 50}, UI_ALIGN_LEFT | UI_ALIGN_TOP, 0, false, {0, 0, 100, 50}},
        {"bottom over top", {10, 20, 100, 50}, UI_ALIGN_BOTTOM | UI_ALIGN_TOP, 0, false, {10, 550, 100, 50}},
        {"stretch both", {10, 20, 100, 50}, 0, WF_STRETCH_VERTICAL | WF_STRETCH_HORIZONTAL, false, {0, 0, 800, 600}},
        {"virtual 640x480 to 800x600", {64, 48, 320, 240}, 0, 0, true, {80, 60, 400, 300}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        UIWidget *w = probe("w", nullptr, 0, 0, 1, 1);
        w->setFrame(c.frame);
        w->setAlignFlags(c.align);
        w->addFlag(c.flags);
        w->setVirtualResolution(c.virtualRes);
        w->realign();
        EXPECT_EQ(w->getFrame(), c.result);
        // The virtual result must come from the remembered layout frame and not from the current
        // one, or a second pass would turn 80 into 100.
        w->realign();
        EXPECT_EQ(w->getFrame(), c.result) << "a second realignment changes nothing";
        delete w;
    }
}

TEST_F(WidgetTest, RealignIfFlaggedOnlyMovesFlaggedWidgetsAndRecordsTheRest) {
    UIWidget *plain = probe("plain", nullptr, 10, 20, 100, 50);
    // setFrame moves the widget but leaves the rest position that initFrame recorded, which is how
    // the check below tells whether realignIfFlagged wrote it.
    plain->setFrame(UIRect2D(30, 40, 100, 50));
    plain->realignIfFlagged();
    EXPECT_EQ(plain->getRestPosition().x, 10) << "unflagged: rest untouched";
    UIWidget *right = probe("right", nullptr, 10, 20, 100, 50);
    right->setAlignFlags(UI_ALIGN_RIGHT);
    right->realignIfFlagged();
    EXPECT_EQ(right->getFrame(), UIRect2D(700, 20, 100, 50));
    EXPECT_EQ(right->getRestPosition().x, 700);
}

/* -------------------------------------------------------------- display */

TEST_F(WidgetTest, DisplayDrawsBackgroundBorderPicturesContentAndChildrenInOrder) {
    ProbeWidget *w = probe("w", nullptr, 10, 10, 100, 50);
    w->setBorderStyle(UI_BORDER_RAISED);
    w->setShader(uWinMan.registerShader("gfx/back"));
    w->setHoverShader(uWinMan.registerShader("gfx/hover"));
    w->setPressedShader(uWinMan.registerShader("gfx/pressed"));
    w->setHighlighted(true);
    w->setForegroundColor(UIRgbaColor(0.2f, 0.4f, 0.6f, 0.8f));
    // With a transparent background the child adds no background box, which leaves its border
    // lines as its only boxes.
    probe("child", w, 1, 1, 5, 5)->setBackgroundColor(UIRgbaColor(0, 0, 0, 0), false);
    h->clearLog();
    w->display(0.5f);
    // The window and scissor come first, then white with the drawn alpha, then the background
    // colour and its box.
    std::vector<std::string> expected = {"setWindow2D", "setScissor", "setColor", "setColor", "drawBox"};
    // A raised or indented border is six lines, each with its own colour call.
    for (int i = 0; i < 6; i++) expected.insert(expected.end(), {"setColor", "drawBox"});
    // Pictures are registered when first drawn, so registerShaderNoMip appears here between the
    // colour and the picture.
    expected.insert(expected.end(), {"setColor", "registerShaderNoMip", "drawStretchPic", "setColor",
                                     "registerShaderNoMip", "drawStretchPic",
                                     // the child: no background, raised by default indent
                                     "setWindow2D", "setScissor", "setColor"});
    for (int i = 0; i < 6; i++) expected.insert(expected.end(), {"setColor", "drawBox"});
    EXPECT_EQ(names(), expected);
    // Counting the list above: 0 and 1 are window and scissor, 2 to 4 the background, 5 to 16 the
    // border, 17 to 19 the back picture, 20 to 22 the hover picture. A change to expected moves
    // these indices too.
    EXPECT_EQ(h->calls[2].nums, (std::vector<double>{1, 1, 1, 0.5}));
    EXPECT_FLOAT_EQ(h->calls[3].nums[3], 0.5f) << "background alpha 1 x drawn alpha 0.5";
    EXPECT_EQ(h->calls[4].nums, (std::vector<double>{0, 0, 100, 50}));
    // The hover picture is drawn in the foreground colour, set again explicitly.
    EXPECT_FLOAT_EQ(h->calls[20].nums[1], 0.4f);
    EXPECT_EQ(h->calls[21].texts[0], "gfx/hover");
    EXPECT_EQ(w->getDrawnAlpha(), 0.5f);

    w->setPressed(true);
    h->clearLog();
    w->display(1);
    auto pics = h->callsTo("drawStretchPic");
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(pics[1]->nums[8], h->handles["gfx/pressed"]) << "pressed wins over hover";
    // gfx/back is already registered from the first display, so the one registration is the
    // pressed picture.
    EXPECT_EQ(h->count("registerShaderNoMip"), 1) << "registered on first use only";

    w->addFlag(WF_TILESHADER);
    h->clearLog();
    w->display(1);
    // The tile flag changes the back picture alone; the pressed picture is not tiled, so there is
    // one tile call.
    ASSERT_EQ(h->count("drawTilePic"), 1);
    EXPECT_EQ(h->callsTo("drawTilePic")[0]->nums, (std::vector<double>{0, 0, 100, 50, (double)h->handles["gfx/back"]}));
}

TEST_F(WidgetTest, BackgroundAlphaDecidesTheBox) {
    ProbeWidget *w = probe("w", nullptr, 0, 0, 10, 10);
    w->setBorderStyle(UI_BORDER_NONE);
    w->setBackgroundColor(UIRgbaColor(1, 0, 0, 0), false);
    h->clearLog();
    w->display(1);
    EXPECT_EQ(h->count("drawBox"), 0);
    w->setBackgroundColor(UIRgbaColor(1, 0, 0, 0.5f), false);
    h->clearLog();
    w->display(1);
    ASSERT_EQ(h->count("drawBox"), 1);
    EXPECT_EQ(h->callsTo("setColor").back()->nums, (std::vector<double>{1, 0, 0, 0.5}));
}

TEST_F(WidgetTest, BorderLinesOfEachStyle) {
    using Box = std::vector<double>;
    UIBorderColorSet set(UIRgbaColor(1, 0, 0, 1), UIRgbaColor(0, 1, 0, 1), UIRgbaColor(0, 0, 1, 1));
    set.base = UIRgbaColor(1, 1, 0, 1);
    // Lines are compared in order, each with the colour call at the same index. The solid frame's
    // four sides run round like a pinwheel, each stopping where the next begins, so no corner is
    // painted twice. Inset 1 shrinks the bevel's rectangle to 18 by 8 at (1, 1), and of the two
    // bevels just the sunken one fills its inside.
    struct Case {
        const char *what;
        std::function<void()> draw;
        std::vector<std::pair<Box, int>> lines;  // rectangle, colour: 0 dark 1 shadow 2 light 3 base 4 white
    } cases[] = {
        {"indented", [&] { UILib_Draw3DBorder(0, 0, 20, 10, true, set, 1); },
         {{{0, 0, 1, 9}, 0}, {{1, 1, 1, 7}, 1}, {{0, 0, 19, 1}, 0}, {{1, 1, 19, 1}, 1}, {{19, 0, 1, 10}, 2},
          {{0, 9, 20, 1}, 2}}},
        {"raised", [&] { UILib_Draw3DBorder(0, 0, 20, 10, false, set, 1); },
         {{{18, 1, 1, 8}, 0}, {{19, 0, 1, 10}, 1}, {{1, 8, 18, 1}, 0}, {{0, 9, 20, 1}, 1}, {{0, 0, 1, 9}, 2},
          {{0, 0, 19, 1}, 2}}},
        {"solid frame", [&] { UILib_DrawFrame(UIRect2D(0, 0, 20, 10), UIColorWhite, set.base, 2, 3, 1); },
         {{{2, 2, 16, 6}, 4}, {{0, 0, 2, 8}, 3}, {{2, 0, 18, 2}, 3}, {{18, 2, 2, 8}, 3}, {{0, 8, 18, 2}, 3}}},
        {"sunken bevel inset 1", [&] { UILib_DrawBevel(UIRect2D(0, 0, 20, 10), true, set, 1, 1); },
         {{{2, 2, 16, 6}, 0}, {{1, 1, 18, 1}, 1}, {{1, 2, 1, 6}, 1}, {{18, 2, 1, 7}, 2}, {{1, 8, 17, 1}, 2}}},
        {"raised bevel", [&] { UILib_DrawBevel(UIRect2D(0, 0, 20, 10), false, set, 0, 1); },
         {{{0, 0, 20, 1}, 2}, {{0, 1, 1, 8}, 2}, {{19, 1, 1, 9}, 0}, {{0, 9, 19, 1}, 0}}},
    };
    const UIRgbaColor palette[] = {set.dark, set.shadow, set.light, set.base, UIColorWhite};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        h->clearLog();
        c.draw();
        auto boxes = h->callsTo("drawBox");
        auto colors = h->callsTo("setColor");
        ASSERT_EQ(boxes.size(), c.lines.size());
        ASSERT_EQ(colors.size(), c.lines.size());
        for (size_t i = 0; i < boxes.size(); i++) {
            EXPECT_EQ(boxes[i]->nums, c.lines[i].first) << i;
            const UIRgbaColor &want = palette[c.lines[i].second];
            EXPECT_EQ(colors[i]->nums, (std::vector<double>{want.r, want.g, want.b, want.a})) << i;
        }
    }
}

TEST_F(WidgetTest, EnabledCvarOverridesVisibilityForDrawingAndNamedEvents) {
    ProbeWidget *w = probe("w", nullptr, 0, 0, 10, 10);
    w->setEnabledCvar("ui_showit");
    // Hidden on purpose: with values 1 and 2 the cvar must still get the widget drawn, and a cvar
    // that does not exist acts like 0.
    w->setShow(false);
    struct Case {
        const char *value;  // null: the cvar does not exist
        bool drawn, takesEvents;
    } cases[] = {{"1", true, true}, {"0", false, false}, {nullptr, false, false}, {"2", true, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        if (c.value)
            h->setCvar("ui_showit", c.value);
        else
            h->cvars.erase("ui_showit");
        h->clearLog();
        w->display(1);
        EXPECT_EQ(h->count("drawBox") > 0, c.drawn);
        EXPECT_EQ(w->isEnabled(), c.takesEvents);
        // An empty name addresses the widget itself. The delivered hide leaves it hidden again, so
        // the last case too depends on the cvar alone.
        EXPECT_EQ(w->passEventToChild("", new Event(EV_Widget_Hide)), c.takesEvents);
    }
}

/* ------------------------------------ motion and fade on the fake clock */

TEST_F(WidgetTest, MotionAndFadeFollowTheClock) {
    UIWidgetContainer *menu = container("menu", 0, 0, 640, 480);
    menu->realign();  // (80, 60)
    // x and y are relative to the menu at (80, 60), and ms counts from the start of the motion.
    struct Sample {
        int ms;
        float x, y, alpha;
        int state;
    };
    // The start lies off the screen: from the left it is -(80 + 200) = -280, from the top -(60 +
    // 50) = -110, from the right 800 and from below 600. Moving in covers the distance in step
    // with time, so half of 380 gives 190 - 280 = -90; moving out runs it backwards, with 0.75
    // left after a quarter.
    struct Case {
        const char *what;
        int direction, type;
        float motionTime, fadeTime;
        std::vector<Sample> samples;
    } cases[] = {
        {"from the left, 1 s", UI_DIR_FROM_LEFT, UI_MOTION_IN, 1, 0,
         {{0, -280, 100, 1, UI_DIR_FROM_LEFT}, {500, (280 + 100) * 0.5f - 280, 100, 1, UI_DIR_FROM_LEFT},
          {1000, 100, 100, 1, 0}, {1500, 100, 100, 1, 0}}},
        {"from the right", UI_DIR_FROM_RIGHT, UI_MOTION_IN, 1, 0,
         {{0, 800, 100, 1, 2}, {250, 800 - 700 * 0.25f, 100, 1, 2}, {1000, 100, 100, 1, 0}}},
        {"from the bottom", UI_DIR_FROM_BOTTOM, UI_MOTION_IN, 2, 0,
         {{0, 100, 600, 1, 3}, {1000, 100, 600 - 500 * 0.5f, 1, 3}, {2000, 100, 100, 1, 0}}},
        {"from the top", UI_DIR_FROM_TOP, UI_MOTION_IN, 1, 0,
         {{0, 100, -110, 1, 4}, {500, 100, (110 + 100) * 0.5f - 110, 1, 4}, {1000, 100, 100, 1, 0}}},
        {"out to the left without fade keeps alpha 1", UI_DIR_FROM_LEFT, UI_MOTION_OUT, 1, 0,
         {{250, (280 + 100) * 0.75f - 280, 100, 1, 1}, {1000, -280, 100, 1, 0}}},
        {"fade out over 0.5 s", UI_DIR_NONE, UI_MOTION_OUT, 0, 0.5f,
         {{0, 100, 100, 1, 0}, {250, 100, 100, 0.5f, 0}, {500, 100, 100, 0, 0}, {900, 100, 100, 0, 0}}},
        {"fade in over 0.5 s", UI_DIR_NONE, UI_MOTION_IN, 0, 0.5f,
         {{0, 100, 100, 0, 0}, {125, 100, 100, 0.25f, 0}, {2000, 100, 100, 1, 0}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // startMotion() takes the current time as its start, so the clock goes back to 0 first.
        setTime(0);
        ProbeWidget *w = probe("mover", menu, 100, 100, 200, 50);
        w->setStopSound("sound/stop.wav");
        w->setMotionTime(c.motionTime);
        w->setFadeTime(c.fadeTime);
        w->setDirection(c.direction);
        w->startMotion(c.type);
        // Read after the set-up, so that the one added call at the end of the motion can be told
        // apart.
        int inits = w->frameInits;
        bool ended = false;
        for (auto &s : c.samples) {
            SCOPED_TRACE(s.ms);
            setTime(s.ms);
            h->clearLog();
            w->display(1);
            EXPECT_FLOAT_EQ(w->getFrame().pos.x, s.x);
            EXPECT_FLOAT_EQ(w->getFrame().pos.y, s.y);
            EXPECT_FLOAT_EQ(w->getDrawnAlpha(), s.alpha);
            EXPECT_EQ(w->getMotionState(), s.state);
            // The stop sound belongs to the first display that finds the motion over, once for
            // each motion. A fade has no direction and plays none.
            bool endsNow = c.direction && !ended && s.state == 0;
            EXPECT_EQ(h->count("startLocalSound"), endsNow ? 1 : 0);
            if (endsNow && c.type == UI_MOTION_IN) {
                EXPECT_EQ(w->frameInits, inits + 1);
            }
            ended = ended || endsNow;
        }
        delete w;
    }
}

TEST_F(WidgetTest, ADirectionWithoutMotionTimeEndsAtOnceInsteadOfComputingNaN) {
    UIWidgetContainer *menu = container("menu", 80, 60, 640, 480);
    ProbeWidget *w = probe("w", menu, 100, 100, 200, 50);
    for (int type : {UI_MOTION_IN, UI_MOTION_OUT}) {
        SCOPED_TRACE(type);
        w->setFrame(UIRect2D(100, 100, 200, 50));
        // Elapsed time over a motion time of 0 would be 0 / 0, so the motion must jump to its end
        // in the first display.
        w->setDirection(UI_DIR_FROM_LEFT);  // no motion time
        w->startMotion(type);
        h->clearLog();
        w->display(1);
        EXPECT_EQ(w->getMotionState(), 0);
        EXPECT_TRUE(std::isfinite(w->getFrame().pos.x));
        EXPECT_FLOAT_EQ(w->getFrame().pos.x, type == UI_MOTION_IN ? 100 : -280);
        auto win = h->callsTo("setWindow2D");
        ASSERT_FALSE(win.empty());
        // The same display must already draw at the end position: 80 + 100 = 180 on the way in, 80
        // - 280 = -200 on the way out.
        EXPECT_EQ(win[0]->nums[0], type == UI_MOTION_IN ? 180 : -200);
    }
    // Without startMotion: the direction alone starts a motion at time 0.
    setTime(0);
    w->setDirection(UI_DIR_FROM_TOP);
    w->display(1);
    EXPECT_EQ(w->getMotionState(), 0);
    EXPECT_TRUE(std::isfinite(w->getFrame().pos.y));
}

/* -------------------------------------- state, commands, events by name */

TEST_F(WidgetTest, EnableDisableAndTheQueuedHide) {
    ProbeWidget *w = probe("w", nullptr, 0, 0, 10, 10);
    ProbeWidget *c = probe("c", w, 0, 0, 5, 5);
    // Both widgets stop being enabled at once, but hiding is a posted event and waits for the
    // queue; enable() below acts without it.
    w->disable();
    EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(w->isVisible()) << "hidden when the timed events next run";
    Events_ProcessPending();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(c->isVisible());
    w->enable();
    EXPECT_TRUE(w->isEnabled() && c->isEnabled() && w->isVisible() && c->isVisible());
}

TEST_F(WidgetTest, ShowAndHideCommandsAreQueuedAsStored) {
    ProbeWidget *w = probe("w", nullptr, 0, 0, 10, 10);
    w->addShowCommand("set a 1\n");
    w->addShowCommand("play x");
    w->addHideCommand("set a 0\n");
    w->runShowCommands();
    w->runHideCommands();
    // Commands go out exactly as added, so play x gets no newline, and the hide list is kept apart
    // from the show list.
    EXPECT_EQ(h->commands, (std::vector<std::string>{"set a 1\n", "play x", "set a 0\n"}));
}

TEST_F(WidgetTest, PassEventToChildReachesOnlyTheNamedDescendant) {
    ProbeWidget *window = probe("window", nullptr, 0, 0, 100, 100);
    ProbeWidget *bar = probe("bar", window, 0, 0, 100, 10);
    ProbeWidget *close = probe("closebutton", bar, 90, 0, 10, 10);
    ProbeWidget *other = probe("other", window, 0, 20, 10, 10);
    // The close button is a grandchild, so the search must go down through bar, and the widgets on
    // the way must not handle the event.
    EXPECT_TRUE(window->passEventToChild("closebutton", new Event(EV_Widget_Hide)));
    EXPECT_FALSE(close->isVisible());
    EXPECT_TRUE(bar->isVisible() && other->isVisible() && window->isVisible());
    EXPECT_FALSE(window->passEventToChild("nobody", new Event(EV_Widget_Hide)));  // freed once (ASan)
    // A disabled branch is skipped, not searched.
    other->setName("target");
    // ui_bar is not set here, and a missing cvar disables the branch, so the search passes over
    // close and finds other, which has the same name.
    bar->setEnabledCvar("ui_bar");
    close->setName("target");
    close->setShow(true);
    EXPECT_TRUE(window->passEventToChild("target", new Event(EV_Widget_Hide)));
    EXPECT_TRUE(close->isVisible());
    EXPECT_FALSE(other->isVisible());
    EXPECT_TRUE(window->passEventToChild("", new Event(EV_Widget_Hide)));
    EXPECT_FALSE(window->isVisible());
}

/* ---------------------------------------------------------- destruction */

TEST_F(WidgetTest, DeletingAWidgetDeletesItsSubtreeAndHandsTheKeyboardOn) {
    // keep is the heir: once the focused field is gone, it is the one activatable widget left.
    ProbeWidget *keep = probe("keep", nullptr, 0, 0, 10, 10);
    keep->allowActivate(true);
    ProbeWidget *window = probe("window", nullptr, 0, 0, 100, 100);
    ProbeWidget *field = probe("field", window, 0, 0, 10, 10);
    ProbeWidget *grand = probe("grand", field, 0, 0, 5, 5);
    field->allowActivate(true);
    uWinMan.activateControl(field);
    ASSERT_EQ(uWinMan.getActiveControl(), field);
    ProbeWidget *watcher = probe("watcher", nullptr, 0, 0, 1, 1);
    window->connect(watcher, W_Destroyed, EV_Probe_Signal);
    // These pointers turn null when their widget dies, which shows that the child and grandchild
    // were deleted too.
    SafePtr<UIWidget> f(field), g(grand);

    delete window;  // directly, as a floating window's removal does
    EXPECT_EQ(f.get(), nullptr);
    EXPECT_EQ(g.get(), nullptr);
    EXPECT_EQ(uWinMan.getActiveControl(), keep);
    EXPECT_EQ(uWinMan.findChild("window"), nullptr);
    EXPECT_EQ(ProbeWidget::log, std::vector<std::string>{"watcher:signal"});
    EXPECT_EQ(uWinMan.numChildren(), 2);
}

TEST_F(WidgetTest, DeletingTheOnlyActivatableSubtreeLeavesNoActiveControl) {
    ProbeWidget *window = probe("window", nullptr, 0, 0, 100, 100);
    ProbeWidget *a = probe("a", window, 0, 0, 10, 10);
    ProbeWidget *b = probe("b", window, 0, 0, 10, 10);
    a->allowActivate(true);
    // The second activatable widget is in the same subtree, so handing the keyboard to b would end
    // in a pointer to a deleted widget.
    b->allowActivate(true);
    uWinMan.activateControl(a);
    delete window;
    EXPECT_EQ(uWinMan.getActiveControl(), nullptr);
    uWinMan.keyEvent(K_DOWNARROW, 0);  // nothing to reach (ASan)
    uWinMan.charEvent('x');
}

TEST_F(WidgetTest, ShutdownAndHidingHandTheKeyboardOn) {
    ProbeWidget *a = probe("a", nullptr, 0, 0, 10, 10);
    ProbeWidget *b = probe("b", nullptr, 0, 0, 10, 10);
    ProbeWidget *bc = probe("bc", b, 0, 0, 5, 5);
    a->allowActivate(true);
    bc->allowActivate(true);
    uWinMan.activateControl(bc);
    b->setShow(false);
    EXPECT_EQ(uWinMan.getActiveControl(), a) << "hiding an ancestor of the active control";
    b->setShow(true);
    uWinMan.activateControl(bc);
    // shutdown() leaves the widget itself alive, but without children or font, so focus inside it
    // has to move out.
    b->shutdown();
    EXPECT_EQ(b->numChildren(), 0);
    EXPECT_EQ(uWinMan.getActiveControl(), a);
    EXPECT_EQ(b->getFont(), nullptr);
}

}  // namespace
