// Colours (HSV with the grey limit, border sets, named colours) and
// signals (order, duplicates, dead receivers, arguments, a sender that a
// receiver destroys).

#include <cmath>

#include "ui_harness.h"
#include "uilib/colors.h"
#include "uilib/signals.h"

using namespace uitest;

namespace {

// The tolerance is absolute. Expected values are decimal products such as 0.278 x 0.6, which
// floats do not hit exactly. A failure is reported at a line in here, so table-driven callers need
// SCOPED_TRACE to tell which case it was.
void ExpectColor(const UIRgbaColor &c, float r, float g, float b, float a, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

/* -------------------------------------------------------------- colours */

struct HsvCase {
    const char *what;
    UIRgbaColor rgb;
    // A hue of -1 means "no hue": it goes with the colours whose saturation is 0.03 or less, black
    // included.
    float h, s, v;
};

TEST(UIColors, FromRgbFollowsTheHexconeWithTiesToTheFirstChannel) {
    const HsvCase cases[] = {
        {"grey", {0.5f, 0.5f, 0.5f, 1}, -1, 0, 0.5f},
        {"black has no hue and no division by zero", {0, 0, 0, 1}, -1, 0, 0},
        {"red", {1, 0, 0, 1}, 0, 1, 1},
        {"green", {0, 1, 0, 1}, 120, 1, 1},
        {"blue", {0, 0, 1, 1}, 240, 1, 1},
        {"magenta wraps below 0 to 300", {1, 0, 1, 1}, 300, 1, 1},
        {"red and green tie: red wins", {1, 1, 0, 1}, 60, 1, 1},
        {"saturation 0.03 is grey", {1, 0.97f, 0.97f, 1}, -1, 0.03f, 1},
        {"saturation 0.04 is not", {1, 0.96f, 0.96f, 1}, 0, 0.04f, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UIHsvColor hsv = UIHsvColor::fromRgb(c.rgb);
        // Hue gets the widest tolerance because it runs in degrees up to 300, where neighbouring
        // floats are already about 3e-5 apart. Saturation and value stay near 1. Alpha is compared
        // exactly since no arithmetic may touch it.
        EXPECT_NEAR(hsv.h, c.h, 1e-3f);
        EXPECT_NEAR(hsv.s, c.s, 1e-5f);
        EXPECT_NEAR(hsv.v, c.v, 1e-6f);
        EXPECT_EQ(hsv.a, c.rgb.a);
    }
}

// Each sector spans 60 degrees, and the hues sit in the middle so that the ramping channel is one
// half. Hue 90 is 1.5 sectors: sector 1, fraction 0.5, so red has fallen to 1 - 0.5, green is full
// and blue is 1 - saturation = 0. In the last case the low channels are 1.3 x (1 - 0.75) = 0.325.
TEST(UIColors, ToRgbBySectorAndGreyLimit) {
    struct Case {
        const char *what;
        UIHsvColor hsv;
        UIRgbaColor rgb;
    } cases[] = {
        {"grey from hue -1", {-1, 0, 0.5f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.25f}},
        {"saturation 0.03 counts as grey", {200, 0.03f, 0.8f, 1}, {0.8f, 0.8f, 0.8f, 1}},
        {"sector 0", {30, 1, 1, 1}, {1, 0.5f, 0, 1}},
        {"sector 1", {90, 1, 1, 1}, {0.5f, 1, 0, 1}},
        {"sector 2", {150, 1, 1, 1}, {0, 1, 0.5f, 1}},
        {"sector 3", {210, 1, 1, 1}, {0, 0.5f, 1, 1}},
        {"sector 4", {270, 1, 1, 1}, {0.5f, 0, 1, 1}},
        {"sector 5", {330, 1, 1, 1}, {1, 0, 0.5f, 1}},
        {"360 counts as 0", {360, 1, 1, 1}, {1, 0, 0, 1}},
        {"value above 1 is kept", {0, 0.75f, 1.3f, 1}, {1.3f, 0.325f, 0.325f, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectColor(UIHsvColor::toRgb(c.hsv), c.rgb.r, c.rgb.g, c.rgb.b, c.rgb.a);
    }
}

TEST(UIColors, BorderSetsFromABaseAndThroughSetColor) {
    UIBorderColorSet window(UIColorWindow);
    // The constructor derives dark as base x 0.6 and shadow as base x 0.3: for blue, 0.278 gives
    // 0.1668 and 0.0834.
    ExpectColor(window.dark, 0.09f, 0.117f, 0.1668f, 1);
    ExpectColor(window.shadow, 0.045f, 0.0585f, 0.0834f, 1);
    ExpectColor(window.base, 0.15f, 0.195f, 0.278f, 1);
    // The lit edge: saturation x 0.75, value x 1.3, back to RGB.
    UIHsvColor hsv = UIHsvColor::fromRgb(UIColorWindow);
    EXPECT_GT(window.light.b, UIColorWindow.b);
    EXPECT_NEAR(UIHsvColor::fromRgb(window.light).v, hsv.v * 1.3f, 1e-5f);
    EXPECT_NEAR(UIHsvColor::fromRgb(window.light).s, hsv.s * 0.75f, 1e-5f);

    UIBorderColorSet red(UIColorRed);
    // Pure red has saturation 1 and value 1, so the lit edge gets 0.75 and 1.3. Red becomes 1.3
    // and the other two 1.3 x 0.25 = 0.325.
    ExpectColor(red.light, 1.3f, 0.325f, 0.325f, 1);  // not clamped

    UIRgbaColor half(0.5f, 0.25f, 1, 0.5f);
    UIBorderColorSet s;
    // setColor uses other factors than the constructor: index 0 stores the colour x 0.666 and
    // index 1 x 0.333, while index 2 stores it unscaled. These three force alpha to 1; only index
    // 3, the base, keeps the 0.5 passed in.
    s.setColor(half, 0);
    ExpectColor(s.dark, 0.333f, 0.1665f, 0.666f, 1);
    s.setColor(half, 1);
    ExpectColor(s.shadow, 0.1665f, 0.08325f, 0.333f, 1);
    s.setColor(half, 2);
    ExpectColor(s.light, 0.5f, 0.25f, 1, 1);
    s.setColor(half, 3);
    ExpectColor(s.base, 0.5f, 0.25f, 1, 0.5f);
    // Indexes on both sides of the range 0 to 3 must change nothing, so the set is copied first
    // and compared with itself afterwards.
    UIBorderColorSet before = s;
    s.setColor(UIColorGreen, 4);
    s.setColor(UIColorGreen, -1);
    ExpectColor(s.dark, before.dark.r, before.dark.g, before.dark.b, before.dark.a);
    ExpectColor(s.base, before.base.r, before.base.g, before.base.b, before.base.a);
}

TEST(UIColors, NamedColoursAndScaling) {
    ExpectColor(UIColorDarkYellow, 0.7f, 0.6f, 0.05f, 1);
    ExpectColor(UIColorTransparent, 0, 0, 0, 0);
    ExpectColor(UIColorVeryLightGrey, 0.875f, 0.875f, 0.875f, 1);
    ExpectColor(UIRgbaColor(), 0, 0, 0, 1);
    UIRgbaColor c(0.5f, 0.2f, 1, 0.8f);
    // The two scalings are independent: scaleRgb leaves alpha alone and does not clamp (blue ends
    // at 2), and scaleAlpha changes only alpha, 0.8 x 0.5 = 0.4.
    c.scaleRgb(2);
    c.scaleAlpha(0.5f);
    ExpectColor(c, 1, 0.4f, 2, 0.4f);
    // Addresses are compared, not values: rgba() has to point at the colour's own first channel
    // rather than at a copy.
    EXPECT_EQ(UIColorRed.rgba(), &UIColorRed.r);
}

/* -------------------------------------------------------------- signals */

class SignalTest : public UITest {};

Event EV_Test_SignalA("test_signal_a", EV_DEFAULT, nullptr, nullptr, "A test signal.");
Event EV_Test_SignalB("test_signal_b", EV_DEFAULT, nullptr, nullptr, "Another test signal.");

TEST_F(SignalTest, ReceiversGetTheSignalLastConnectedFirstWithArgumentsAppended) {
    USignal *sender = new USignal;
    ProbeWidget *a = probe("A", nullptr, 0, 0, 10, 10);
    ProbeWidget *b = probe("B", nullptr, 0, 0, 10, 10);
    // The reaction event can carry arguments of its own. They come first and those of the signal
    // follow, so A logs "stored 42" where B, connected with a bare event, logs just 42.
    Event withArg(EV_Probe_Signal);
    withArg.AddString("stored");
    EXPECT_TRUE(sender->connect(a, EV_Test_SignalA, withArg));
    EXPECT_TRUE(sender->connect(b, EV_Test_SignalA, EV_Probe_Signal));
    // One receiver can be connected to a given signal only once, even though the reaction differs
    // here by lacking the stored argument. The first connection stays in force, as A's log entry
    // shows below.
    EXPECT_FALSE(sender->connect(a, EV_Test_SignalA, EV_Probe_Signal)) << "a second connection";
    EXPECT_FALSE(sender->connect(nullptr, EV_Test_SignalB, EV_Probe_Signal));
    EXPECT_EQ(sender->numReceivers(EV_Test_SignalA), 2);

    Event sig(EV_Test_SignalA);
    sig.AddInteger(42);
    EXPECT_TRUE(sender->sendSignal(sig));
    EXPECT_EQ(ProbeWidget::log, (std::vector<std::string>{"B:signal 42", "A:signal stored 42"}));

    // A signal with a record but no receiver, and one with no record.
    EXPECT_FALSE(sender->sendSignal(EV_Test_SignalB));
    // EV_Probe_Signal serves here only as the reaction, never as the signal of a connect call, so
    // the sender knows nothing of it.
    EXPECT_FALSE(sender->sendSignal(EV_Probe_Signal));
    delete sender;
}

TEST_F(SignalTest, DisconnectingAndDeadReceivers) {
    USignal *sender = new USignal;
    ProbeWidget *a = probe("A", nullptr, 0, 0, 10, 10);
    ProbeWidget *b = probe("B", nullptr, 0, 0, 10, 10);
    sender->connect(a, EV_Test_SignalA, EV_Probe_Signal);
    sender->connect(b, EV_Test_SignalB, EV_Probe_Signal);

    // A link is found by signal and receiver together. The failed call must leave b's real link in
    // place, which the count after it checks.
    EXPECT_FALSE(sender->disconnect(b, EV_Test_SignalA)) << "b is connected to another signal only";
    EXPECT_EQ(sender->numReceivers(EV_Test_SignalB), 1);
    EXPECT_FALSE(sender->disconnect(a, EV_Probe_Signal)) << "no record";

    // The receiver goes away without disconnecting. The sender notices only when it walks the list
    // to send: until then the count still includes the dead entry, and the send removes it and
    // returns false.
    delete a;
    EXPECT_EQ(sender->numReceivers(EV_Test_SignalA), 1) << "dropped lazily";
    EXPECT_FALSE(sender->sendSignal(EV_Test_SignalA)) << "nobody left to receive";
    EXPECT_EQ(sender->numReceivers(EV_Test_SignalA), 0);
    EXPECT_TRUE(ProbeWidget::log.empty());

    // The result tells whether anything was removed, so the same call made again returns false.
    EXPECT_TRUE(sender->disconnectAll(b));
    EXPECT_FALSE(sender->disconnectAll(b));
    EXPECT_FALSE(sender->sendSignal(EV_Test_SignalB));
    delete sender;
}

// A receiver that deletes the sender of the signal it gets.
class SenderKiller : public Listener {
    OBJECT_CLASS(SenderKiller)

public:
    // Static, because the handler gets only the event and has no other way to reach the sender.
    // The test must set both members before it sends.
    static USignal *victim;
    static int calls;
    void Kill(Event *) {
        calls++;
        delete victim;
        victim = nullptr;
    }
};
USignal *SenderKiller::victim;
int SenderKiller::calls;

Event EV_Test_Kill("test_kill_sender", EV_DEFAULT, nullptr, nullptr, "Deletes the sender.");

DEFINE_OBJECT_CLASS(Listener, SenderKiller, nullptr) {
    {&EV_Test_Kill, &SenderKiller::Kill},
    {nullptr, nullptr}
};

TEST_F(SignalTest, AReceiverThatDestroysTheSenderEndsTheWalk) {
    USignal *sender = new USignal;
    ProbeWidget *first = probe("first", nullptr, 0, 0, 10, 10);
    SenderKiller *killer = new SenderKiller;
    sender->connect(first, EV_Test_SignalA, EV_Probe_Signal);  // would be called second
    // Connected last, so called first. This order matters: with the killer at the end of the walk,
    // no receiver would be left to show that the walk stops.
    sender->connect(killer, EV_Test_SignalA, EV_Test_Kill);
    SenderKiller::victim = sender;
    SenderKiller::calls = 0;
    // True because the killer did receive the signal, though the sender is gone by then. From here
    // on the local pointer dangles, which is why this test, unlike the others, has no delete for
    // the sender.
    EXPECT_TRUE(sender->sendSignal(EV_Test_SignalA));  // reads nothing of the sender afterwards (ASan)
    EXPECT_EQ(SenderKiller::calls, 1);
    EXPECT_TRUE(ProbeWidget::log.empty()) << "the walk stopped with the sender";
    delete killer;
}

}  // namespace
