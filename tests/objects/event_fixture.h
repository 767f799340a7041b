// Shared set-up of the event-system tests: the core services, the event
// system started once per process as the client starts it, the event time
// at zero, and a few receiver classes with their response tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "objects/event.h"
#include "objects/event_pool.h"
#include "objects/event_queue.h"
#include "objects/listener.h"
#include "objects/script_exception.h"
#include "support/test_support.h"

// Events the receivers answer.
extern Event EV_Test_Ping;
extern Event EV_Test_Shout;
extern Event EV_Test_Fail;
extern Event EV_Test_Chain;
extern Event EV_Test_Drop;
extern Event EV_Test_Unanswered;

// Records what it receives: the handler name and the first argument (or
// "-"), in order, in one log shared by every receiver.
class TestReceiver : public Listener {
    OBJECT_CLASS(TestReceiver)

public:
    static std::vector<std::string> log;
    std::string tag = "r";

    void Ping(Event *ev);
    void Shout(Event *ev);
    void Fail(Event *ev);   // throws a ScriptException
    void Chain(Event *ev);  // posts Ping with delay 0
    void Drop(Event *ev);   // raises a drop error
};

// Overrides Ping, hides Shout, and names Ping twice (the first row wins).
class TestLoudReceiver : public TestReceiver {
    OBJECT_CLASS(TestLoudReceiver)

public:
    void LoudPing(Event *ev);
    void QuietPing(Event *ev);
};

// Derives from Listener and overrides none of its events.
class TestPlainListener : public Listener {
    OBJECT_CLASS(TestPlainListener)
};

class EventTest : public tw::CoreTest {
protected:
    void SetUp() override {
        tw::CoreTest::SetUp();
        tw::StartEventsOnce();
        Events_SetClock(Clock);
        clockMs = 0;
        TestReceiver::log.clear();
    }
    void TearDown() override {
        Events_ClearQueue();
        clockMs = 0;
    }

    // The event time (ms) the tests set, as the client sets its real time.
    static inline int clockMs = 0;
    static int Clock(void) { return clockMs; }

    static Event *Make(const Event &declared) { return new Event(declared.number); }
};
