// Buttons and labels: the mouse sequences of a button with their sound,
// command and signal, hovering, the Enter keys, the two looks and the
// title's scale; the signal listeners; labels showing their title, their
// cvar through value pairs, and the picture their cvar names.

#include "ui_harness.h"
#include "uilib/button.h"
#include "uilib/label.h"

using namespace uitest;

namespace {

// Drives widgets by events and mouse frames and reads the outcome from the harness, which records
// renderer and sound calls by slot name and commands in a list. The records pile up until cleared,
// so a test clears them just before the step it wants to measure.
class ButtonTest : public UITest {
protected:
    // The caller owns the button. Tests that build one per case delete it before the next, so that
    // an old one at the same place neither takes the mouse nor adds to the drawing.
    UIButton *button(float x, float y, float w, float hh) {
        UIButton *b = new UIButton;
        b->initFrame(nullptr, x, y, w, hh, -1, "verdana-12");
        b->setName("b");
        return b;
    }
    // Arguments are added as strings in the order given, numbers included, and it is left to the
    // event's handler to convert them.
    void send(Listener *target, const char *name, std::vector<const char *> args = {}) {
        Event *ev = new Event(str(name));
        for (const char *a : args) ev->AddString(a);
        target->ProcessEvent(ev);
    }
    // Takes the last text of each recorded call, which is the sound's name for startLocalSound and
    // the string shown for drawString.
    std::vector<std::string> texts(const char *slot) const {
        std::vector<std::string> out;
        for (auto *c : h->callsTo(slot)) out.push_back(c->texts.back());
        return out;
    }
};

/* ---------------------------------------------------------------- mouse */

TEST_F(ButtonTest, MouseSequencesDecideSoundCommandAndSignal) {
    struct Point {
        int x, y, buttons;
    };
    struct Case {
        const char *what;
        // Mouse states in order, one frame each. A press or a release is the change of buttons
        // from one entry to the next.
        std::vector<Point> frames;
        bool withSoundAndCommand;
        bool runs, signals, highlighted, pressed;
    };
    // The button spans x 100 to 300 and y 100 to 150, so 299, 149 is just inside and 300, 150 is
    // its far corner. What decides is where the press began and where it ends: a press begun
    // outside and released inside only highlights, and leaving on the way does no harm if the
    // pointer comes back.
    const Case cases[] = {
        {"press and release inside", {{150, 120, 0}, {150, 120, 1}, {150, 120, 0}}, true, true, true, true, true},
        {"press inside, drag out, release outside",
         {{150, 120, 0}, {150, 120, 1}, {10, 10, 1}, {10, 10, 0}},
         true, false, false, false, false},
        {"press inside, out and back, release inside",
         {{150, 120, 0}, {150, 120, 1}, {10, 10, 1}, {299, 149, 1}, {299, 149, 0}},
         true, true, true, true, true},
        {"release on the edge counts as inside",
         {{150, 120, 0}, {150, 120, 1}, {300, 150, 1}, {300, 150, 0}},
         true, true, true, true, true},
        {"release without a press", {{10, 10, 1}, {150, 120, 1}, {150, 120, 0}}, true, false, false, true, false},
        {"empty sound and command: only the signal",
         {{150, 120, 0}, {150, 120, 1}, {150, 120, 0}},
         false, false, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UIButton *b = button(100, 100, 200, 50);
        if (c.withSoundAndCommand) {
            send(b, "clicksound", {"sound/click.wav"});
            send(b, "stuffcommand", {"echo clicked"});
        }
        // The listener is a single unit in size and away from every point used, so the mouse never
        // reaches it and its log can only grow through the signal.
        ProbeWidget *listener = probe("l", nullptr, 700, 500, 1, 1);
        b->connect(listener, UIButton_Pressed, EV_Probe_Signal);
        // Cleared after the set-up events, so that only the mouse sequence is measured. The probe
        // log is static and would otherwise still hold the signals of the case before.
        h->clearLog();
        h->commands.clear();
        ProbeWidget::log.clear();
        int t = 100;
        for (const Point &p : c.frames) frame(t += 10, p.x, p.y, p.buttons);
        EXPECT_EQ(texts("startLocalSound"),
                  c.runs ? std::vector<std::string>{"sound/click.wav"} : std::vector<std::string>{});
        // The button ends the command with a newline before handing it on.
        EXPECT_EQ(h->commands, c.runs ? std::vector<std::string>{"echo clicked\n"} : std::vector<std::string>{});
        EXPECT_EQ(ProbeWidget::log.size(), c.signals ? 1u : 0u);
        EXPECT_EQ(b->isHighlighted(), c.highlighted);
        EXPECT_EQ(b->isPressed(), c.pressed);
        // However the sequence went, once the mouse button is up the press is over and no widget
        // holds the mouse.
        EXPECT_FALSE(b->isMouseDown());
        EXPECT_EQ(uWinMan.getFirstResponder(), nullptr);
        // Moves the pointer off the button, with nothing held, before the widgets go. The next
        // case puts its button at the same place and needs the pointer to enter it afresh.
        frame(t += 10, 790, 590, 0);
        delete b;
        delete listener;
    }
}

TEST_F(ButtonTest, HoverHighlightsActivatesAndRunsItsSoundAndCommand) {
    UIButton *b = button(100, 100, 50, 50);
    send(b, "hoversound", {"sound/hover.wav"});
    send(b, "hovercommand", {"echo over"});
    EXPECT_STREQ(b->getHoverSound().c_str(), "sound/hover.wav");
    frame(10, 120, 120, 0);
    EXPECT_TRUE(b->isHighlighted());
    EXPECT_EQ(uWinMan.getActiveControl(), b);
    // One entry gives one sound and one command.
    EXPECT_EQ(texts("startLocalSound"), (std::vector<std::string>{"sound/hover.wav"}));
    EXPECT_EQ(h->commands, (std::vector<std::string>{"echo over\n"}));
    frame(20, 10, 10, 0);  // leaving changes nothing of its own
    EXPECT_EQ(h->commands.size(), 1u);
}

TEST_F(ButtonTest, OnlyTheEnterKeysPressAndNeitherSignals) {
    UIButton *b = button(0, 0, 10, 10);
    send(b, "stuffcommand", {"go"});
    ProbeWidget *listener = probe("l", nullptr, 700, 500, 1, 1);
    b->connect(listener, UIButton_Pressed, EV_Probe_Signal);
    const std::pair<int, int> keys[] = {{K_ENTER, 1}, {K_KP_ENTER, 1}, {32, 0}, {K_TAB, 0}};
    // The answer 1 means that the key was taken. The space bar and Tab are refused with 0 and run
    // nothing, so two commands remain for four keys.
    for (auto [key, answer] : keys) EXPECT_EQ(b->keyEvent(key, 0), answer) << key;
    EXPECT_EQ(h->commands, (std::vector<std::string>{"go\n", "go\n"}));
    EXPECT_TRUE(ProbeWidget::log.empty());
}

/* -------------------------------------------------------------- drawing */

TEST_F(ButtonTest, PressedLookMovesTheTitleAndDrawsAnIndentedBorder) {
    UIButton *b = button(100, 100, 200, 50);
    send(b, "title", {"OK"});
    send(b, "borderstyle", {"3D_BORDER"});
    // The pointer already hovers here, so the next picture differs from this one by the held
    // button alone.
    frame(10, 150, 120, 0);
    h->clearLog();
    uWinMan.drawScreen();
    auto unpressed = h->callsTo("drawString");
    ASSERT_EQ(unpressed.size(), 1u);
    EXPECT_EQ(unpressed[0]->nums[0], 92);  // (200 - 16) / 2
    EXPECT_EQ(unpressed[0]->nums[1], 19);  // (50 - 12) / 2
    int raisedBoxes = h->count("drawBox");

    frame(20, 150, 120, 1);
    h->clearLog();
    uWinMan.drawScreen();
    auto pressed = h->callsTo("drawString");
    ASSERT_EQ(pressed.size(), 1u);
    // The pressed title sits one unit right and down: 92 becomes 93 and 19 becomes 20.
    EXPECT_EQ(pressed[0]->nums[0], 93);
    EXPECT_EQ(pressed[0]->nums[1], 20);
    EXPECT_EQ(h->count("drawBox"), raisedBoxes + 6);  // the indented border over the raised one

    // Held down but outside: the normal look.
    frame(30, 10, 10, 1);
    h->clearLog();
    uWinMan.drawScreen();
    // The title is back at 92 although the mouse button is still held, so the look follows the
    // pointer and not the press alone.
    EXPECT_EQ(h->callsTo("drawString")[0]->nums[0], 92);
}

TEST_F(ButtonTest, TitlesScaleOnlyForTheVirtualScreen) {
    // Twice 640x480 both ways, so one virtual unit covers two pixels.
    h->resize(1280, 960);
    struct Case {
        bool virtualRes;
        double flag, x;
    };
    // A plain button's title keeps the font's size at its place; a virtual
    // button's title is placed in 640x480 units and scaled by the renderer.
    for (Case c : {Case{false, 0, 92}, Case{true, 1, 42}}) {
        SCOPED_TRACE(c.virtualRes);
        UIButton *b = button(0, 0, 200, 50);
        send(b, "title", {"OK"});
        if (c.virtualRes) {
            send(b, "virtualres", {"1"});
            // This frame is given in virtual units, and realign turns its width of 100 into 200
            // pixels. Both cases therefore cover the same area of the screen.
            b->setFrame(UIRect2D(0, 0, 100, 25));
            b->realign();
            ASSERT_FLOAT_EQ(b->getFrame().size.width, 200);
        }
        h->clearLog();
        uWinMan.drawScreen();
        auto s = h->callsTo("drawString");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0]->nums[3], c.flag);
        // The title is 16 wide in both cases. The plain button centres it in pixels, (200 - 16) /
        // 2 = 92, and the virtual one in its own units, (100 - 16) / 2 = 42.
        EXPECT_EQ(s[0]->nums[0], c.x);
        // A button left over would draw its title again in the next case and break the count of
        // one.
        delete b;
    }
}

/* ------------------------------------------------------------ listeners */

TEST_F(ButtonTest, ExecCmdAndToggleCVarHangOnTheSignal) {
    UIButton *a = button(0, 0, 10, 10), *b = button(20, 0, 10, 10);
    ExecCmd exec(a, "echo run");
    EXPECT_EQ(a->numReceivers(UIButton_Pressed), 1);
    // Moving to another button drops the connection to the old one, so the command never hangs on
    // two buttons at once.
    exec.setButton(b);
    EXPECT_EQ(a->numReceivers(UIButton_Pressed), 0);
    EXPECT_EQ(b->numReceivers(UIButton_Pressed), 1);
    // The signal reaches it but it answers no event.
    b->sendSignal(UIButton_Pressed);
    EXPECT_TRUE(h->commands.empty());
    exec.execute();
    EXPECT_EQ(h->commands, (std::vector<std::string>{"echo run\n"}));
    // An empty command is allowed and runs nothing, so the count stays at one.
    exec.setCommand("");
    exec.execute();
    EXPECT_EQ(h->commands.size(), 1u);
    // Null takes the listener off its button without giving it a new one.
    exec.setButton(nullptr);
    EXPECT_EQ(b->numReceivers(UIButton_Pressed), 0);

    h->setCvar("ui_t", "7");
    ToggleCVar toggle(a, "ui_t");
    EXPECT_EQ(toggle.getButton(), a);
    h->clearLog();
    toggle.press();
    auto sets = h->callsTo("setCvar");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->texts, (std::vector<std::string>{"ui_t", "7"}));
    // The listener outlives its button here. It must forget the pointer when the button goes, or
    // its own destruction at the end of the test would work on a dead button.
    delete a;
    EXPECT_EQ(toggle.getButton(), nullptr);
}

/* --------------------------------------------------------------- labels */

class LabelTest : public ButtonTest {
protected:
    // With a null cvar the label stays unlinked and shows its title.
    UILabel *label(const char *cvar) {
        UILabel *l = new UILabel;
        l->initFrame(nullptr, 0, 0, 200, 40, -1, "verdana-12");
        if (cvar) send(l, "linkcvar", {cvar});
        return l;
    }
    // Clears the log first, so the answer covers one screen. The log stays filled afterwards, and
    // tests look up the colours and flags of that same drawing in it.
    std::vector<std::string> drawn() {
        h->clearLog();
        uWinMan.drawScreen();
        return texts("drawString");
    }
};

TEST_F(LabelTest, LinkedCvarsShowTheirValueThroughThePairs) {
    struct Case {
        const char *value;
        const char *latched;
        bool pairs;
        const char *shown;
    };
    // A latched value wins over the current one, so 1 with 0 latched shows Off. A value without a
    // pair, such as 2, is shown as it is.
    const Case cases[] = {
        {"1", nullptr, true, "On"},   {"0", nullptr, true, "Off"},   {"2", nullptr, true, "2"},
        {"1", "0", true, "Off"},      {"1", nullptr, false, "1"},    {"", nullptr, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + "/" + (c.latched ? c.latched : "-"));
        h->setCvar("ui_v", c.value);
        // Set straight in the harness's cvar, since setCvar gives only the current value. The cast
        // merely drops const: the text is a literal and must be neither written nor freed.
        h->cvars["ui_v"]->latchedString = const_cast<char *>(c.latched);
        UILabel *l = label("ui_v");
        if (c.pairs) {
            send(l, "linkstring", {"0", "Off"});
            send(l, "linkstring", {"1", "On"});
        }
        EXPECT_EQ(l->numLinkStrings(), c.pairs ? 2 : 0);
        // An empty value must cause no drawString call at all, so the expected list is empty and
        // does not hold an empty string.
        std::vector<std::string> expected;
        if (*c.shown) expected.push_back(c.shown);
        EXPECT_EQ(drawn(), expected);
        delete l;
    }
}

TEST_F(LabelTest, ValuesFollowTheCvarEveryFrameAndTheTitleOtherwise) {
    h->setCvar("ui_v", "first");
    UILabel *l = label("ui_v");
    // A linked cvar takes precedence, so this title must not appear.
    send(l, "title", {"ignored"});
    EXPECT_EQ(drawn(), (std::vector<std::string>{"first"}));
    // No event tells the label of the change; it picks up the new value at the next drawing.
    h->setCvar("ui_v", "second");
    EXPECT_EQ(drawn(), (std::vector<std::string>{"second"}));
    // Removed so that the checks below see the drawing of the plain label alone.
    delete l;

    UILabel *plain = label(nullptr);
    EXPECT_TRUE(drawn().empty());  // no title, no cvar: background and border only
    EXPECT_GT(h->count("drawBox"), 0);
    send(plain, "title", {"Hello"});
    send(plain, "fgcolor", {"1", "1", "1", "0.5"});
    plain->setAlpha(0.5f);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"Hello"}));
    auto colors = h->callsTo("setColor");
    // The alpha of the text colour is multiplied by that of the widget: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ((float)colors.back()->nums[3], 0.25f);
    auto s = h->callsTo("drawString");
    EXPECT_EQ(s[0]->nums[3], 0);  // not scaled without the virtual flag
    send(plain, "virtualres", {"1"});
    // Called only to fill the log with a fresh drawing; the texts are not needed.
    drawn();
    EXPECT_EQ(h->callsTo("drawString")[0]->nums[3], 1);
}

TEST_F(LabelTest, ACvarLinkedShaderIsRegisteredOnlyWhenTheValueChanges) {
    // Handle 0 stands for a shader that could not be registered, and the label then ends up with
    // none.
    h->handles["missing"] = 0;
    h->setCvar("ui_pic", "pics/a");
    UILabel *l = label("ui_pic");
    send(l, "title", {"T"});
    send(l, "linkcvartoshader");
    EXPECT_TRUE(l->linksCvarToShader());
    struct Step {
        const char *value;
        int registrations;  // slot 0 calls so far
        const char *shader;  // null: none
    };
    // Drawing pics/a again registers nothing, and neither does PICS/A, since letter case is
    // ignored. The failed name is remembered too: the second drawing of missing keeps the count at
    // 3 and does not try again.
    const Step steps[] = {{"pics/a", 1, "pics/a"}, {"pics/a", 1, "pics/a"}, {"PICS/A", 1, "pics/a"},
                          {"pics/b", 2, "pics/b"}, {"missing", 3, nullptr}, {"missing", 3, nullptr}};
    int registrations = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.value);
        h->setCvar("ui_pic", s.value);
        h->clearLog();
        // The title is drawn and not the cvar's text, because the cvar now names the picture.
        EXPECT_EQ(drawn(), (std::vector<std::string>{"T"}));
        // The log covers the last drawing only, so the total over the steps is added up here.
        registrations += h->count("registerShaderNoMip");
        EXPECT_EQ(registrations, s.registrations);
        if (s.shader) {
            ASSERT_NE(l->getShader(), nullptr);
            EXPECT_STREQ(l->getShader()->getName().c_str(), s.shader);
        } else {
            EXPECT_EQ(l->getShader(), nullptr);
        }
    }
}

TEST_F(LabelTest, MouseLooksAndShaderEvents) {
    UILabel *l = label(nullptr);
    EXPECT_FALSE(l->isActivatable());
    frame(10, 20, 20, 0);
    EXPECT_TRUE(l->isHighlighted());
    // Set by hand, without a mouse press, to show that the pointer leaving clears the pressed look
    // along with the highlight.
    l->setPressed(true);
    frame(20, 500, 500, 0);
    EXPECT_FALSE(l->isHighlighted());
    EXPECT_FALSE(l->isPressed());
    send(l, "tileshader", {"pics/t"});
    EXPECT_STREQ(l->getShaderName().c_str(), "pics/t");
    EXPECT_EQ(l->getFlags() & WF_TILESHADER, WF_TILESHADER);
    // A plain shader replaces the tiled one and also takes the tiling flag away, so the later of
    // the two events decides.
    send(l, "shader", {"pics/s"});
    EXPECT_STREQ(l->getShader()->getName().c_str(), "pics/s");
    EXPECT_EQ(l->getFlags() & WF_TILESHADER, 0);
}

}  // namespace
