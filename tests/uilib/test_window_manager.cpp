// The window manager: frame-by-frame mouse routing, keys, activation, the
// cursor and coordinates, shared shader references and widget commands.

#include "ui_harness.h"

#include "core/cvar.h"

using namespace uitest;

namespace {

using Log = std::vector<std::string>;

// The fixture puts two probes of 100 by 100 on the root level. A covers x from 0 to 100 and B from
// 200 to 300, so a test picks its target by the mouse position alone, and a point such as 400,400
// lies on neither.
class WindowManagerTest : public UITest {
protected:
    void SetUp() override {
        // The base set-up has to run first. It creates the harness and starts the library, and
        // both must exist before a probe can be placed.
        UITest::SetUp();
        a = probe("A", nullptr, 0, 0, 100, 100);
        b = probe("B", nullptr, 200, 0, 100, 100);
    }
    // Nothing in the fixture deletes these probes. A test that deletes one also sets its pointer
    // to null.
    ProbeWidget *a = nullptr, *b = nullptr;
};

/* ---------------------------------------------------------------- mouse */

struct MouseFrame {
    // The buttons are bits: 1 is left, 2 is right and 4 is centre, so 6 holds right and centre
    // together.
    int x, y, buttons;
    Log log;
};

// The log is cleared before each frame, so a row lists only what that frame caused. The frame
// itself is run by a callback, which lets a test shift the clock or use its own fixture.
void RunFrames(UITest *, const std::vector<MouseFrame> &frames, const std::function<void(int, int, int, int)> &frame) {
    int t = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        ProbeWidget::log.clear();
        // The time advances by 16 before the call, so the first row runs at 16 and the second at
        // 32.
        frame(t += 16, frames[i].x, frames[i].y, frames[i].buttons);
        EXPECT_EQ(ProbeWidget::log, frames[i].log);
    }
}

TEST_F(WindowManagerTest, MouseEventsFrameByFrame) {
    // Each row is compared with the one before it, so adding or moving a row changes what the next
    // must expect. From buttons 2 to 6, for example, right was already held and is dragged, while
    // centre is new and goes down. A change of buttons ends in both any_mouse_down and
    // any_mouse_up, whether it was a press or a release.
    const std::vector<MouseFrame> frames = {
        {50, 50, 0, {"A:mouse_entered", "A:mouse_moved"}},
        {50, 50, 1, {"A:left_mouse_down", "A:any_mouse_down", "A:any_mouse_up"}},
        {60, 50, 1, {"A:left_mousedragged"}},  // drags from the second frame of the press
        {60, 50, 0, {"A:left_mouse_up", "A:any_mouse_down", "A:any_mouse_up"}},
        {60, 50, 0, {}},                       // pressed and released within one frame: nothing
        {250, 50, 0, {"A:mouse_exited", "B:mouse_entered", "B:mouse_moved"}},
        {250, 50, 2, {"B:right_mouse_down", "B:any_mouse_down", "B:any_mouse_up"}},
        {260, 50, 6, {"B:right_mousedragged", "B:center_mouse_down", "B:any_mouse_down", "B:any_mouse_up"}},
        {270, 50, 7,
         {"B:right_mousedragged", "B:center_mousedragged", "B:left_mouse_down", "B:any_mouse_down", "B:any_mouse_up"}},
        {270, 50, 0,
         {"B:left_mouse_up", "B:right_mouse_up", "B:center_mouse_up", "B:any_mouse_down", "B:any_mouse_up"}},
        {400, 400, 0, {"B:mouse_exited"}},  // onto the window manager itself
    };
    RunFrames(this, frames, [&](int t, int x, int y, int bt) { frame(t, x, y, bt); });
    // The left button goes down twice in the table: at 50,50 and in the step from buttons 6 to 7.
    // The presses of right and centre add nothing to the count.
    EXPECT_EQ(h->count("setUIKeyCatcher"), 2) << "each left press routes keys to the menus";
}

TEST_F(WindowManagerTest, ACaptureGetsEveryEventAndTakesOverFromADestroyedWidget) {
    frame(16, 50, 50, 0);  // A is under the mouse
    // The pointer stays over A in the next frame. The exit from A and the entry into B there come
    // from the capture alone, not from any movement.
    uWinMan.setFirstResponder(b);
    const std::vector<MouseFrame> frames = {
        {50, 50, 1, {"A:mouse_exited", "B:mouse_entered", "B:left_mouse_down", "B:any_mouse_down", "B:any_mouse_up"}},
        {500, 500, 1, {"B:left_mousedragged"}},  // far outside B
    };
    // The offset makes these frames run at 1016 and 1032, after the frame at 16, so the clock does
    // not go backwards.
    RunFrames(this, frames, [&](int t, int x, int y, int bt) { frame(1000 + t, x, y, bt); });
    // Taking the capture returns the widget and releases it in one step, which the next line
    // confirms.
    EXPECT_EQ(uWinMan.takeFirstResponder(), b);
    EXPECT_EQ(uWinMan.getFirstResponder(), nullptr);

    // The widget under the mouse goes away between frames: the exit goes to the capture.
    frame(2000, 50, 50, 0);
    // C lies away from 50,50, so whatever it logs below can only have reached it as the capture.
    ProbeWidget *c = probe("C", nullptr, 0, 300, 10, 10);
    delete a;
    a = nullptr;
    uWinMan.setFirstResponder(c);
    ProbeWidget::log.clear();
    // Position and buttons are as they were in the frame at 2000. The events come only from the
    // loss of the old target, and C gets the exit that A can no longer receive.
    frame(2016, 50, 50, 0);
    EXPECT_EQ(ProbeWidget::log, (Log{"C:mouse_exited", "C:mouse_entered"}));
}

TEST_F(WindowManagerTest, DisabledTargetsGetNothingAndTheBindUserIsTheTarget) {
    b->disable();
    ProbeWidget::log.clear();
    // The press over the disabled B is not delivered, but the window manager still remembers that
    // the button is down. The next frame depends on this.
    frame(16, 250, 50, 1);
    EXPECT_TRUE(ProbeWidget::log.empty());
    uWinMan.setBindUser(a);
    // The pointer is still over B, yet A gets everything as the bind user. That includes the
    // release of a press that A never saw.
    frame(32, 250, 60, 0);
    EXPECT_EQ(ProbeWidget::log,
              (Log{"A:mouse_entered", "A:mouse_moved", "A:left_mouse_up", "A:any_mouse_down", "A:any_mouse_up"}));
    delete a;  // the bind user may go at any time
    a = nullptr;
    ProbeWidget::log.clear();
    frame(48, 50, 50, 0);
    EXPECT_EQ(uWinMan.getBindUser(), nullptr);
}

TEST_F(WindowManagerTest, AHiddenBackgroundIsSearchedLastAndDrawnFirst) {
    ProbeWidget *back = probe("back", nullptr, 0, 0, 10, 10);
    uWinMan.setBackgroundWidget(back);
    // The probe was created as 10 by 10. Becoming the background gives it the whole frame of the
    // window manager, which is why 500,500 hits it below.
    EXPECT_EQ(back->getFrame(), uWinMan.getFrame());
    EXPECT_EQ(uWinMan.widgetUnderMouse(UIPoint2D(50, 50)), a) << "over the background";
    EXPECT_EQ(uWinMan.widgetUnderMouse(UIPoint2D(500, 500)), back);
    back->setShow(false);
    // A hidden background is passed over, and the search ends at the window manager itself.
    EXPECT_EQ(uWinMan.widgetUnderMouse(UIPoint2D(500, 500)), &uWinMan);

    back->setShow(true);
    h->clearLog();
    uWinMan.drawScreen();
    auto windows = h->callsTo("setWindow2D");
    // This must be an assertion, because the lines below index the first three calls.
    ASSERT_GE(windows.size(), 3u);
    // The numbers of setWindow2D begin with x, y, width and height. The full width of 800 marks
    // the background, and the x positions 0 and 200 then mark A and B.
    EXPECT_EQ(windows[0]->nums[2], 800) << "the background first";
    EXPECT_EQ(windows[1]->nums[0], 0);
    EXPECT_EQ(windows[2]->nums[0], 200);
}

/* ----------------------------------------------------------- activation */

TEST_F(WindowManagerTest, ActivationWalksUpSignalsAndRaises) {
    // The watcher is only a receiver. Its name starts each logged signal, so the order of
    // deactivation and activation can be read from one log.
    ProbeWidget *watcher = probe("watch", nullptr, 0, 500, 1, 1);
    UIWidgetContainer *menu = container("menu", 0, 0, 640, 480);
    ProbeWidget *field = probe("field", menu, 10, 10, 50, 10);
    ProbeWidget *label = probe("label", field, 0, 0, 5, 5);
    field->allowActivate(true);
    field->setOrderNumber(2);
    a->allowActivate(true);
    Event act(EV_Probe_Signal), deact(EV_Probe_Signal);
    act.AddString("activated");
    deact.AddString("deactivated");
    for (UIWidget *w : {(UIWidget *)a, (UIWidget *)field}) {
        w->connect(watcher, W_Activated, act);
        w->connect(watcher, W_Deactivated, deact);
    }
    // A is made active first so that the next activation has a control to deactivate. The log is
    // cleared after it, which leaves only the signals of the second step.
    uWinMan.activateControl(a);
    ProbeWidget::log.clear();
    uWinMan.activateControl(label);  // not activatable: its parent takes it
    EXPECT_EQ(uWinMan.getActiveControl(), field);
    EXPECT_EQ(ProbeWidget::log, (Log{"watch:signal deactivated", "watch:signal activated"}));
    EXPECT_FALSE(a->isHighlighted());
    EXPECT_TRUE(field->isHighlighted());
    // The container takes over the order number of the activated field, which was set to 2 above.
    EXPECT_EQ(menu->getCurrentOrder(), 2);
    EXPECT_EQ(uWinMan.getLastChild(), menu) << "brought to the front";

    ProbeWidget::log.clear();
    uWinMan.activateControl(field);
    EXPECT_TRUE(ProbeWidget::log.empty()) << "already active";
    uWinMan.activateControl(menu);
    EXPECT_EQ(uWinMan.getActiveControl(), field) << "no activatable ancestor: nothing happens";
    // No cvar named ui_off is set in the harness, and field counts as disabled because of it.
    field->setEnabledCvar("ui_off");
    // A has to become active in between. Otherwise field would still be the active control, and
    // the refusal on the next line could not be seen.
    uWinMan.activateControl(a);
    uWinMan.activateControl(field);
    EXPECT_EQ(uWinMan.getActiveControl(), a) << "a disabled widget is not activated";
    uWinMan.deactivateCurrentControl();
    EXPECT_EQ(uWinMan.getActiveControl(), nullptr);
}

// A widget that makes another one active when it is deactivated.
class Grabber : public UIWidget {
    OBJECT_CLASS(Grabber)

public:
    // The handler gets no target through its event, so the test leaves one here.
    static SafePtr<UIWidget> grab;
    // Without a target this does nothing, so a deactivation after the test has reset the pointer
    // has no effect.
    void Deactivated(Event *) {
        if (grab) uWinMan.activateControl(grab);
    }
};
SafePtr<UIWidget> Grabber::grab;
Event EV_Test_Grab("test_grab_on_deactivate", EV_DEFAULT, nullptr, nullptr, "Takes the keyboard elsewhere.");
DEFINE_OBJECT_CLASS(UIWidget, Grabber, nullptr) {
    {&EV_Test_Grab, &Grabber::Deactivated},
    {nullptr, nullptr}
};

TEST_F(WindowManagerTest, AReceiverOfDeactivatedMayChooseTheNextControl) {
    Grabber *g = new Grabber;
    g->initFrame(nullptr, 0, 0, 10, 10, -1, "verdana-12");
    g->allowActivate(true);
    a->allowActivate(true);
    b->allowActivate(true);
    // The widget listens to its own signal, so the handler runs inside the activateControl call
    // that takes the keyboard away from it.
    g->connect(g, W_Deactivated, EV_Test_Grab);
    Grabber::grab = a;
    uWinMan.activateControl(g);
    // Activating B first deactivates g, whose handler activates A before this call has finished.
    // The outer call must then leave A in place and not go on to highlight B.
    uWinMan.activateControl(b);
    EXPECT_EQ(uWinMan.getActiveControl(), a);
    EXPECT_FALSE(b->isHighlighted());
    // The pointer is static and outlives the test, so it is reset here.
    Grabber::grab = nullptr;
}

TEST_F(WindowManagerTest, ActivateNextControlPrefersThePreviousSiblingThenWrapsThenClimbs) {
    // W is a sibling of A and B on the root level. When no child of w can be activated, the search
    // climbs to that level, and only A has been made activatable there.
    ProbeWidget *w = probe("w", nullptr, 300, 300, 100, 100);
    ProbeWidget *k0 = probe("k0", w, 0, 0, 10, 10);
    ProbeWidget *k1 = probe("k1", w, 0, 10, 10, 10);
    ProbeWidget *k2 = probe("k2", w, 0, 20, 10, 10);
    ProbeWidget *top = probe("top", w, 0, 30, 10, 10);
    top->setAlwaysOnTop(true);  // stays after k2 however k2 is raised
    a->allowActivate(true);
    // K2 is the active control at the start of each case. With k0 and k1 switched off nothing is
    // left before it, so the search restarts at the end and finds top. With top off as well it
    // leaves w and finds A.
    struct Case {
        const char *what;
        std::vector<ProbeWidget *> inactive;
        UIWidget *next;
    } cases[] = {
        {"the previous sibling", {}, k1},
        {"none before: from the last backwards", {k0, k1}, top},
        {"none in the window: up a level", {k0, k1, top}, a},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have switched some of these off, so all four are allowed again.
        for (ProbeWidget *k : {k0, k1, k2, top}) k->allowActivate(true);
        uWinMan.activateControl(k2);
        ASSERT_EQ(w->getPrevChild(nullptr), k2);
        // The flags change only after k2 has become active, so they affect the search and not the
        // starting point.
        for (ProbeWidget *k : c.inactive) k->allowActivate(false);
        uWinMan.activateNextControl();
        EXPECT_EQ(uWinMan.getActiveControl(), c.next);
    }
}

/* ----------------------------------------------------------------- keys */

TEST_F(WindowManagerTest, KeysInAMenuMoveThroughTheOrder) {
    UIWidgetContainer *menu = container("menu", 0, 0, 640, 480);
    ProbeWidget *k[3];
    for (int i = 0; i < 3; i++) {
        k[i] = probe(("k" + std::to_string(i + 1)).c_str(), menu, 0, 20.0f * i, 50, 10);
        k[i]->allowActivate(true);
        // Order numbers start at 1 and the array at 0. The cases use order numbers, hence the
        // minus 1 in the lookups.
        k[i]->setOrderNumber(i + 1);
    }
    struct Case {
        const char *what;
        // The answer is what the probe returns for the key. Anything but 0 means the control used
        // the key, and the menu then leaves the active control alone.
        int start, key, answer;
        int result;
    } cases[] = {
        {"down", 1, K_DOWNARROW, 0, 2},
        {"down on the last stays", 3, K_DOWNARROW, 0, 3},
        {"up on the first wraps", 1, K_UPARROW, 0, 3},
        {"up", 3, K_UPARROW, 0, 2},
        {"the control answered the key", 1, K_DOWNARROW, 1, 1},
        {"another key leaves it", 2, 'x', 0, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row activates its own starting control, so the rows do not depend on each other.
        uWinMan.activateControl(k[c.start - 1]);
        k[c.start - 1]->keyAnswer = c.answer;
        EXPECT_EQ(uWinMan.keyEvent(c.key, 0), 1) << "keys never go back to the engine";
        EXPECT_EQ(uWinMan.getActiveControl(), k[c.result - 1]);
        // The probes are shared by the rows, so an answer left at 1 would stop the arrow keys in a
        // later one.
        k[c.start - 1]->keyAnswer = 0;
    }
    ProbeWidget::log.clear();
    uWinMan.charEvent('q');
    // The last row left k2 active, and 113 is the ASCII code of q.
    EXPECT_EQ(ProbeWidget::log, (Log{"k2:char 113"}));
}

TEST_F(WindowManagerTest, TheBindUserTakesEveryKeyExceptTabWithCtrlOrDel) {
    ProbeWidget *t0 = probe("t0", nullptr, 0, 0, 10, 10);
    t0->allowActivate(true);
    // T0 may be activated like the others, so only this flag can keep it out of the cycle tested
    // below.
    t0->setAlwaysOnBottom(true);
    a->allowActivate(true);
    b->allowActivate(true);
    uWinMan.activateControl(a);
    uWinMan.setBindUser(b);
    ProbeWidget::log.clear();
    uWinMan.keyEvent(K_DOWNARROW, 0);
    uWinMan.keyEvent(K_TAB, 0);
    // The bind user gets both keys, logged by number. A plain tab does not move the active control
    // either.
    EXPECT_EQ(ProbeWidget::log, (Log{"B:key 133", "B:key 9"}));
    EXPECT_EQ(uWinMan.getActiveControl(), a);

    struct Case {
        int modifier;
        UIWidget *result;
    } cases[] = {{K_CTRL, b}, {K_DEL, a}, {K_CTRL, b}};
    for (auto &c : cases) {
        // The key of the previous row is released, so just one modifier is down at a time.
        h->keysDown.clear();
        h->keysDown[c.modifier] = true;
        ProbeWidget::log.clear();
        uWinMan.keyEvent(K_TAB, 0);
        EXPECT_EQ(uWinMan.getActiveControl(), c.result);
        EXPECT_TRUE(ProbeWidget::log.empty()) << "the cycle does not reach the bind user";
    }
    EXPECT_NE(uWinMan.getActiveControl(), t0) << "always-on-bottom widgets are skipped";
}

/* ----------------------------------------- cursor and shader references */

TEST_F(WindowManagerTest, TheCursorAndItsCoordinates) {
    // The set-up leaves this at 0, which would hide the cursor for a different reason than the one
    // tested here.
    uid.cursorActive = 1;
    h->clearLog();
    uWinMan.drawScreen();
    EXPECT_EQ(h->count("drawStretchPic"), 0) << "no cursor before the first mouse frame";
    frame(16, 123, 45, 0);
    ASSERT_NE(uWinMan.getCursor(), nullptr);
    EXPECT_STREQ(uWinMan.getCursor()->getName().c_str(), "gfx/2d/mouse_cursor");
    h->setCvar("ui_drawcoords", "1");
    // The first pass has to register the cursor's shader. The second must draw the same picture
    // with the handle it already has.
    for (int pass = 0; pass < 2; pass++) {
        h->clearLog();
        uWinMan.drawScreen();
        auto pics = h->callsTo("drawStretchPic");
        ASSERT_EQ(pics.size(), 1u);
        // The cursor is passed with width and height 0, which stands for the picture's own size,
        // and with the full texture range from 0 to 1.
        EXPECT_EQ(pics[0]->nums, (std::vector<double>{123, 45, 0, 0, 0, 0, 1, 1,
                                                      (double)h->handles["gfx/2d/mouse_cursor"]}));
        EXPECT_EQ(h->count("registerShaderNoMip"), pass == 0 ? 1 : 0) << "registered once";
        auto text = h->callsTo("drawString");
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0]->texts[1], "123:45");
        // The text is placed 10 to the right of the pointer and 10 above it: 123 + 10 is 133 and
        // 45 - 10 is 35.
        EXPECT_EQ(text[0]->nums[0], 133);
        EXPECT_EQ(text[0]->nums[1], 35);
        EXPECT_EQ(h->callsTo("setColor").back()->nums, (std::vector<double>{1, 1, 1, 1})) << "white text";
    }
    uWinMan.invalidateShaders();
    h->clearLog();
    uWinMan.drawScreen();
    EXPECT_EQ(h->count("registerShaderNoMip"), 1) << "again after the renderer forgot its handles";

    h->setCvar("ui_drawcoords", "0");
    h->clearLog();
    uWinMan.drawScreen();
    EXPECT_EQ(h->count("drawString"), 0);
    EXPECT_EQ(h->count("drawStretchPic"), 1);
    // Each round switches off one of the two conditions and leaves the other on: first the host's
    // flag, then showCursor. Either is enough to hide the cursor.
    for (auto hide : {0, 1}) {
        uid.cursorActive = hide ? 1 : 0;
        uWinMan.showCursor(hide == 0);
        h->clearLog();
        uWinMan.drawScreen();
        EXPECT_EQ(h->count("drawStretchPic"), 0);
    }
}

TEST_F(WindowManagerTest, ShaderReferencesAreSharedAndLazy) {
    UIShaderRef *r1 = uWinMan.registerShader("gfx/a");
    EXPECT_EQ(uWinMan.registerShader("gfx/a"), r1);
    EXPECT_NE(uWinMan.registerShader("gfx/A"), r1) << "exact names";
    EXPECT_EQ(h->count("registerShaderNoMip"), 0);
    // The name is already known, so the same reference comes back and is registered at once. This
    // is the first call that reaches the engine.
    EXPECT_EQ(uWinMan.registerShaderNow("gfx/a"), r1);
    EXPECT_TRUE(r1->isRegistered());
    EXPECT_EQ(h->count("registerShaderNoMip"), 1);
    UIShaderRef *fresh = uWinMan.registerShaderNow("gfx/new");
    EXPECT_FALSE(fresh->isRegistered()) << "a new one is created unregistered";
    uWinMan.invalidateShaders();
    uWinMan.reregisterShaders();
    auto alt = h->callsTo("registerShaderAlt");
    // The three are gfx/a, gfx/A and gfx/new, in the order they were created. Re-registering uses
    // the other import and also covers references that were never registered. No mouse frame has
    // run here, so there is no cursor among them.
    ASSERT_EQ(alt.size(), 3u);
    EXPECT_EQ(alt[0]->texts[0], "gfx/a");
    EXPECT_EQ(alt[2]->texts[0], "gfx/new");
}

/* ------------------------------------------------------ widget commands */

TEST_F(WindowManagerTest, WidgetCommandKeyNamesFollowTheEngineBindings) {
    // The harness keeps the keys of a command and the binding of a key in separate tables, so a
    // test must fill both to describe one state.
    h->keysFor["+attack"] = {30, 31};
    h->bindings = {{30, "+attack"}, {31, "+attack"}};
    // Indices start at 1, and registering a known name again returns its old index. Index 0
    // therefore belongs to no command, and the lookup below drops on it.
    EXPECT_EQ(uWinMan.registerWidgetCommand("+attack"), 1);
    EXPECT_EQ(uWinMan.registerWidgetCommand("+attack"), 1);
    EXPECT_EQ(uWinMan.registerWidgetCommand("+jump"), 2);
    int k1 = 0, k2 = 0;
    // A name is given only when the index belongs to that very command. Index 2 is +jump, so
    // asking for +attack with it fails just as the unused index 3 does.
    struct Case {
        const char *what;
        const char *command;
        int index;
        bool alternate;
        const char *name;
    } cases[] = {
        {"first", "+attack", 1, false, "KEY30"},
        {"alternate", "+attack", 1, true, "KEY31"},
        {"another command's index", "+attack", 2, false, "Invalid Command"},
        {"past the list", "+attack", 3, false, "Invalid Command"},
        {"no keys", "+jump", 2, false, "None"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(uWinMan.getKeyNameForCommand(c.command, c.index, c.alternate, &k1, &k2).c_str(), c.name)
            << c.what;
    tw::ExpectDrop([&] { uWinMan.getKeyNameForCommand("+attack", 0, false, &k1, &k2); },
                   "Container::ObjectAt : index out of range");

    // Only the binding changes here, and the key table still lists 30 for +attack. The lookup must
    // therefore check what each stored key is bound to.
    h->bindings[30] = "+forward";  // rebound elsewhere: the alternate moves up
    EXPECT_STREQ(uWinMan.getKeyNameForCommand("+attack", 1, false, &k1, &k2).c_str(), "KEY31");
    EXPECT_EQ(k1, 31);
    EXPECT_EQ(k2, -1);
    EXPECT_STREQ(uWinMan.getKeyNameForCommand("+attack", 1, true, &k1, &k2).c_str(), "None");
}

TEST_F(WindowManagerTest, BindingKeysToWidgetCommands) {
    h->keysFor["+attack"] = {30, 31};
    h->bindings = {{30, "+attack"}, {31, "+attack"}};
    int index = uWinMan.registerWidgetCommand("+attack");
    // The stored keys carry over from row to row, starting with 30 and 31. When 31, the alternate,
    // is chosen as first key, it moves up and leaves -1 behind. The row after it can then add 50
    // without releasing a key.
    struct Case {
        const char *what;
        int key;
        bool alternate;
        std::vector<std::pair<int, std::string>> sets;  // setKeyBinding calls
        int first, second;
    } cases[] = {
        {"a new first key unbinds the old", 40, false, {{30, ""}, {40, "+attack"}}, 40, 31},
        {"the same first key again", 40, false, {{40, "+attack"}}, 40, 31},
        {"the alternate becomes the first", 31, false, {{31, "+attack"}}, 31, -1},
        {"a new alternate", 50, true, {{50, "+attack"}}, 31, 50},
        {"another alternate unbinds the old", 51, true, {{50, ""}, {51, "+attack"}}, 31, 51},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        h->clearLog();
        uWinMan.BindKeyToCommand("+attack", c.key, index, c.alternate);
        auto sets = h->callsTo("setKeyBinding");
        // The assertion stops a row with too few or too many calls before the loop indexes both
        // lists.
        ASSERT_EQ(sets.size(), c.sets.size());
        for (size_t i = 0; i < sets.size(); i++) {
            EXPECT_EQ(sets[i]->nums[0], c.sets[i].first);
            EXPECT_EQ(sets[i]->texts[0], c.sets[i].second);
        }
        EXPECT_EQ(uWinMan.widgetCommand(index).firstKey, c.first);
        EXPECT_EQ(uWinMan.widgetCommand(index).alternateKey, c.second);
    }

    h->clearLog();
    Cvar_Set("developer", "1");  // warnings are developer messages
    tw::PrintCapture capture;
    // The index belongs to +attack, so the name and the index disagree and the call must be
    // refused.
    uWinMan.BindKeyToCommand("+jump", 60, index, false);
    EXPECT_NE(capture.text().find(
                  "UIWindowManager::UIWindowManager::BindKeyToCommand : Invalid bind command '+jump' for widget "
                  "command '+attack'\n"),
              std::string::npos)
        << capture.text();
    EXPECT_EQ(h->count("setKeyBinding"), 0) << "no binding after the warning";
}

}  // namespace

namespace {

TEST_F(WindowManagerTest, ADeletedBackgroundWidgetIsForgotten) {
    ProbeWidget *back = probe("back", nullptr, 0, 0, 10, 10);
    uWinMan.setBackgroundWidget(back);
    delete back;
    EXPECT_EQ(uWinMan.getBackgroundWidget(), nullptr);
    EXPECT_EQ(uWinMan.widgetUnderMouse(UIPoint2D(500, 500)), &uWinMan);
    h->clearLog();
    uWinMan.drawScreen();  // draws the rest (ASan)
    EXPECT_EQ(h->count("setWindow2D"), 3);
}

TEST_F(WindowManagerTest, TitlesAreDrawnInTheForegroundColourAndMeasuredInTheFont) {
    a->setTitle("Quit");
    a->setForegroundColor(UIColorGreen);
    h->clearLog();
    a->drawTitle(4, 5);
    auto colors = h->callsTo("setColor");
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(colors[0]->nums, (std::vector<double>{0, 1, 0, 1}));
    auto text = h->callsTo("drawString");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0]->texts, (std::vector<std::string>{"verdana-12", "Quit"}));
    // The numbers are x, y, the length limit and the virtual-screen flag. A limit of -1 draws the
    // whole text.
    EXPECT_EQ(text[0]->nums, (std::vector<double>{4, 5, -1, 0}));
    // Four letters of 8 each make 32.
    EXPECT_EQ(a->getTitleWidth(), 32);
    EXPECT_EQ(a->getTitleHeight(), 12);
    a->setVirtualResolution(true);
    h->clearLog();
    a->drawTitle(4, 5);
    EXPECT_EQ(h->callsTo("drawString")[0]->nums[3], 1) << "scaled when virtual resolution is set";
    EXPECT_EQ(a->getTitleHeight(), 15) << "12 x 600 / 480";
}

}  // namespace
