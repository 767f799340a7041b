// The event queue: due times and their rounding, the order of equal times,
// events posted by handlers, per-listener processing, cancelling and
// delaying, listeners destroyed with events queued, and the clean-up.
#include <random>

#include "objects/event_fixture.h"
#include "objects/safeptr.h"

// Adds a helper that builds pings carrying one text argument. The text comes back in
// TestReceiver::log after the listener's tag, as in "r:ping:a", so the log shows which event ran,
// on whom and in what order.
class EventQueueTest : public EventTest {
protected:
    // The result is meant for the pointer form of PostEvent, which takes the event over whether it
    // is queued or refused. The tests therefore do not delete it.
    static Event *Ping(const char *arg) {
        Event *e = Make(EV_Test_Ping);
        e->AddString(arg);
        return e;
    }
};

TEST_F(EventQueueTest, DueTimesRoundToTheNearestMillisecondInSinglePrecision) {
    // The sum delay * 1000 + 0.5 + now is formed in float and then cut to an int. 0.0006 gives 1.1
    // and so 1, 0.0004 gives 0.9 and so 0, and -0.05 at 100 gives 50.5 and so 50. A float cannot
    // hold 16777217, so that clock becomes 16777216 even with no delay.
    struct Case {
        int now;
        float delay;
        int due;
    } cases[] = {
        {0, 0.0f, 0},          {0, 0.0004f, 0},      {0, 0.0006f, 1},     {1000, 1.5f, 2500},
        {100, -0.05f, 50},     {7, 0.001f, 8},
        // past 2^24 ms the sum is a multiple of 2
        {16777216, 0.001f, 16777218}, {16777217, 0.0f, 16777216},
        {0, 1e30f, INT32_MIN},  // out of an int's range
    };
    TestReceiver *r = new TestReceiver;
    for (const Case &c : cases) {
        // The due time is fixed when the event is posted, so the clock has to be set first.
        clockMs = c.now;
        EventQueueNode *n = r->PostEvent(Ping("x"), c.delay);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->time, c.due) << c.now << " + " << c.delay;
        EXPECT_EQ(n->target.get(), r);
        // Empties the queue for the next case. The node n must not be used after this.
        r->CancelPendingEvents();
    }
    delete r;
}

TEST_F(EventQueueTest, EqualTimesRunNewestFirstAndInTimeOrderOtherwise) {
    TestReceiver *r = new TestReceiver;
    // A new event goes in front of those with the same time, so the three at time 0 end up as c,
    // b, a. "mid" at 5 goes in ahead of "late" at 10, although it is posted last.
    r->PostEvent(Ping("a"), 0.0f);
    r->PostEvent(Ping("b"), 0.0f);
    r->PostEvent(Ping("late"), 0.010f);
    r->PostEvent(Ping("c"), 0.0f);
    r->PostEvent(Ping("mid"), 0.005f);
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:ping:c", "r:ping:b", "r:ping:a"}));
    // The clock still stands at 0, so "mid" and "late" wait.
    EXPECT_EQ(Events_NumPending(), 2);
    clockMs = 10;
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log.back(), "r:ping:late");
    EXPECT_EQ(TestReceiver::log[3], "r:ping:mid");
    EXPECT_EQ(Events_NumPending(), 0);
    delete r;
}

TEST_F(EventQueueTest, HandlersPostingDueEventsSeeThemRunInTheSameCall) {
    TestReceiver *r = new TestReceiver;
    r->PostEvent(Make(EV_Test_Chain), 0.0f);
    // The handler of the chain event posts a ping that is already due. The queue is looked at
    // again after the handler returns, so this one call runs both.
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:chain", "r:ping:chained"}));

    // A handler's event due after the time read on entry waits.
    clockMs = 100;
    r->PostEvent(Make(EV_Test_Chain), 0.0f);
    r->PostEvent(Ping("after"), 0.0f);
    Events_ProcessPending();
    // Two entries come from the first part and three from this one: "after" as the newest, then
    // the chain event, then its ping. The clock stays at 100, so that ping is due at once.
    EXPECT_EQ(TestReceiver::log.size(), 5u);
    EXPECT_EQ(Events_NumPending(), 0);
    delete r;
}

TEST_F(EventQueueTest, PostingRefusesWhatTheClassCannotAnswer) {
    TestLoudReceiver *r = new TestLoudReceiver;
    // PostEvent owns what it is given even when it refuses it, so the pool must be back at this
    // count after the three refusals below.
    int before = EventPool.LiveObjects();
    {
        tw::PrintCapture capture;
        EXPECT_EQ(r->PostEvent(Make(EV_Test_Shout), 0.0f), nullptr);  // hidden: silently
        EXPECT_EQ(r->PostEvent(Make(EV_Test_Unanswered), 1.0f), nullptr);
        EXPECT_EQ(capture.text(), "");
    }
    {
        tw::PrintCapture capture;
        // An event with number 0 is refused too, but with a message, unlike the two above.
        EXPECT_EQ(r->PostEvent(new Event, 0.0f), nullptr);
        EXPECT_EQ(capture.text(), "^~^~^ Failed execution of event for class 'TestLoudReceiver'\n");
    }
    EXPECT_EQ(EventPool.LiveObjects(), before);
    EXPECT_EQ(Events_NumPending(), 0);

    // By reference the caller keeps its event.
    Event mine(EV_Test_Ping.number);
    // The event lives on the stack, so the queue cannot own it and must hold one of its own. That
    // one goes when r is deleted, and this one at the end of the scope.
    EXPECT_NE(r->PostEvent(mine, 0.0f), nullptr);
    EXPECT_EQ(Events_NumPending(), 1);
    delete r;
}

TEST_F(EventQueueTest, DestroyedListenersTakeTheirEventsWithThem) {
    TestReceiver *gone = new TestReceiver;
    TestReceiver *stays = new TestReceiver;
    stays->tag = "s";
    gone->PostEvent(Ping("1"), 0.0f);
    stays->PostEvent(Ping("2"), 0.0f);
    gone->PostEvent(Ping("3"), 2.0f);
    {
        tw::PrintCapture capture;
        Events_ShowPending(nullptr);
        // Without a prefix the whole queue is counted. The clock is printed in seconds with two
        // decimals.
        EXPECT_EQ(capture.text(), "3 pending events as of 0.00\n");
    }
    // Takes both of its events out of the queue, the one already due and the one due at 2000, and
    // leaves the other listener's in place.
    delete gone;
    clockMs = 1500;
    {
        tw::PrintCapture capture;
        Events_ShowPending_f();
        EXPECT_EQ(capture.text(), "1 pending events as of 1.50\n");
    }
    // Past 2000, so event "3" would run now if it had survived its listener.
    clockMs = 5000;
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"s:ping:2"}));
    delete stays;
}

TEST_F(EventQueueTest, PendingCountsFilterByNamePrefixIgnoringCase) {
    TestReceiver *r = new TestReceiver;
    r->PostEvent(Ping("a"), 1.0f);
    r->PostEvent(Make(EV_Test_Shout), 1.0f);
    r->PostEvent(Make(EV_Listener_Classname), 1.0f);
    // "TEST_" matches the ping and the shout, "class" the classname event, and the empty prefix
    // all three.
    struct Case {
        const char *prefix;
        int count;
    } cases[] = {{"TEST_", 2}, {"test_p", 1}, {"class", 1}, {"", 3}, {"zzz", 0}};
    for (const Case &c : cases) {
        tw::PrintCapture capture;
        Events_ShowPending(c.prefix);
        EXPECT_EQ(capture.text(), std::to_string(c.count) + " pending events as of 0.00\n") << c.prefix;
    }
    delete r;
}

TEST_F(EventQueueTest, CancellingByNumberFlagsOrAll) {
    TestReceiver *r = new TestReceiver;
    TestReceiver *other = new TestReceiver;
    // The last argument is a set of flag bits stored with the event: 1, 2 and 4 here, and all
    // three bits for the other listener.
    r->PostEvent(Ping("a"), 1.0f, 1);
    r->PostEvent(Make(EV_Test_Shout), 1.0f, 2);
    r->PostEvent(Ping("b"), 2.0f, 4);
    other->PostEvent(Ping("o"), 1.0f, 7);
    // Two pings wait for r, yet the answer is 1: it says whether there is one, not how many.
    EXPECT_EQ(r->EventPending(EV_Test_Ping), 1);
    EXPECT_EQ(r->EventPending(EV_Test_Fail), 0);

    // One shared bit is enough to match. Of the flags 1, 2 and 4 only 2 meets the mask 10, so the
    // shout goes and both pings stay. The other listener's 7 also contains 2, but its event is not
    // touched.
    r->CancelFlaggedEvents(2 | 8);
    EXPECT_EQ(r->EventPending(EV_Test_Shout), 0);
    EXPECT_EQ(Events_NumPending(), 3);
    // Removes both of r's pings, not just the first.
    r->CancelEventsOfType(EV_Test_Ping);
    EXPECT_EQ(r->EventPending(EV_Test_Ping), 0);
    EXPECT_EQ(other->EventPending(EV_Test_Ping), 1);  // another listener's are kept
    r->PostEvent(Ping("c"), 1.0f);
    r->CancelPendingEvents();
    EXPECT_EQ(Events_NumPending(), 1);
    delete other;
    EXPECT_EQ(Events_NumPending(), 0);
    delete r;
}

TEST_F(EventQueueTest, DelayingMovesTheFirstMatchingNodeAfterItsEquals) {
    TestReceiver *r = new TestReceiver;
    TestReceiver *o = new TestReceiver;
    o->tag = "o";
    EXPECT_EQ(r->DelayPendingEvent(EV_Test_Ping, 1.0f), 0);  // nothing queued
    EXPECT_EQ(r->DelayAnyPendingEvent(1.0f), 0);

    r->PostEvent(Ping("first"), 0.0f);  // 0
    o->PostEvent(Ping("o10"), 0.010f);  // 10
    r->PostEvent(Ping("r10"), 0.010f);  // 10, before o10
    // The delay is added to the node's own due time, 0 + 10, not to the clock. A moved node goes
    // behind those of equal time, the reverse of posting, so it runs last of the three.
    EXPECT_EQ(r->DelayPendingEvent(EV_Test_Ping, 0.010f), 1);  // "first" to 10, after both
    clockMs = 10;
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:ping:r10", "o:ping:o10", "r:ping:first"}));

    // A negative delay searches from the old successor on, so the node
    // cannot move forward, and the queue is out of order until it runs.
    TestReceiver::log.clear();
    o->PostEvent(Ping("y"), 0.0f);     // 10
    r->PostEvent(Ping("x"), 0.005f);   // 15
    // The due time becomes 15 - 10 = 5, but the queue still reads y at 10, then x at 5.
    EXPECT_EQ(r->DelayAnyPendingEvent(-0.010f), 1);  // x to 5, still after y
    clockMs = 5;
    Events_ProcessPending();  // y at the head is not due, so x waits too
    EXPECT_TRUE(TestReceiver::log.empty());
    clockMs = 10;
    // Both are due now and run in queue order, so y comes first despite its later time.
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"o:ping:y", "r:ping:x"}));
    delete o;
    delete r;
}

TEST_F(EventQueueTest, ProcessingOneListenersEventsSkipsOthersAndStopsAtTheFirstNotDue) {
    TestReceiver *a = new TestReceiver;
    TestReceiver *b = new TestReceiver;
    a->tag = "a";
    b->tag = "b";
    // At clock 0 these posts give the queue a0, b0, a1, b2, a3, with due times 0, 0, 1, 2 and 3.
    b->PostEvent(Ping("b0"), 0.0f);
    a->PostEvent(Ping("a0"), 0.0f);
    a->PostEvent(Ping("a1"), 0.001f);
    b->PostEvent(Ping("b2"), 0.002f);
    a->PostEvent(Ping("a3"), 0.003f);
    clockMs = 3;
    // Runs b0 and b2 while stepping over a0 and a1 in front of them. The result is true because at
    // least one event ran.
    EXPECT_TRUE(b->ProcessPendingEvents());
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"b:ping:b0", "b:ping:b2"}));
    TestReceiver::log.clear();
    // a's remain.
    EXPECT_EQ(a->EventPending(EV_Test_Ping), 1);
    EXPECT_EQ(b->EventPending(EV_Test_Ping), 0);
    EXPECT_TRUE(a->ProcessPendingEvents());
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"a:ping:a0", "a:ping:a1", "a:ping:a3"}));
    // Nothing of a's is left, so the call reports that it ran nothing.
    EXPECT_FALSE(a->ProcessPendingEvents());

    // The walk stops at the first node not yet due, whoever it belongs to.
    TestReceiver::log.clear();
    b->PostEvent(Ping("b9"), 0.009f);
    a->PostEvent(Ping("a9"), 0.009f);
    // Posted at clock 3, both events are due at 12, so at 8 the walk ends at the head of the
    // queue.
    clockMs = 8;
    EXPECT_FALSE(a->ProcessPendingEvents());
    EXPECT_TRUE(TestReceiver::log.empty());
    delete a;
    delete b;
}

TEST_F(EventQueueTest, AListenerRemovingItselfWhileItsEventsRun) {
    TestReceiver *r = new TestReceiver;
    // Becomes null when r is destroyed, which lets the test see the removal without touching r.
    SafePtr<Listener> watch(r);
    r->PostEvent(Ping("before"), 0.0f);
    r->PostEvent(Make(EV_Remove), 0.0f);  // runs first: newest
    r->PostEvent(Ping("after"), 0.0f);
    // "after" runs, then the removal, which takes "before" with it.
    EXPECT_TRUE(r->ProcessPendingEvents());
    EXPECT_EQ(watch.get(), nullptr);
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:ping:after"}));
    EXPECT_EQ(Events_NumPending(), 0);
}

TEST_F(EventQueueTest, ClearingTheQueueFreesNodesAndEveryPooledEvent) {
    TestReceiver *r = new TestReceiver;
    // More events than the 256 slots of one block, so the pool needs a second one.
    for (int i = 0; i < 300; i++) r->PostEvent(Ping("q"), (float)i);
    // Pooled but not queued, to show that the clean-up reaches beyond the queue.
    Event *loose = new Event(EV_Test_Ping.number);
    SafePtr<Class> looseWatch(loose);
    EXPECT_GE(EventPool.BlockCount(), 2);
    // Also empties the event pool, so pointers to pooled events are dangling afterwards, queued or
    // not. Deleting loose here would destroy it twice.
    Events_ClearQueue();
    EXPECT_EQ(Events_NumPending(), 0);
    EXPECT_EQ(EventPool.LiveObjects(), 0);
    EXPECT_EQ(EventPool.BlockCount(), 0);
    EXPECT_EQ(looseWatch.get(), nullptr);  // destroyed with the pool
    // Well past the last due time of 299 seconds, so a node left behind would run.
    clockMs = 1000000;
    Events_ProcessPending();
    EXPECT_TRUE(TestReceiver::log.empty());
    // The listener outlives the clean-up, and both queue and pool work again from empty.
    r->PostEvent(Ping("fresh"), 0.0f);
    Events_ProcessPending();
    EXPECT_EQ(TestReceiver::log, (std::vector<std::string>{"r:ping:fresh"}));
    delete r;
}

// The queue against a plain list that follows the queue's rules step by
// step, over long random runs of posting (many distinct times, equal times,
// negative delays), delaying both ways, cancelling, and running the whole
// queue or one listener's events: the same events must run in the same
// order, and the same number must wait.
class QueueModel {
public:
    // The listener is an index into the tags, and the name is the ping's argument, so an item can
    // be turned into the log line its event will write.
    struct Item {
        int time;
        int listener;
        std::string name;
    };
    std::vector<Item> items;  // queue order

    // The sum must be formed in float and in this order, or rounding could differ from the
    // queue's. Posting passes the clock as the time, delaying the item's old due time.
    static int Due(float delay, int time) { return (int)(delay * 1000.0f + 0.5f + (float)time); }

    // Inserts before the first item whose time is not smaller. With times 5, 10, 10 a new 10 goes
    // to index 1, ahead of its equals.
    void Post(int listener, const std::string &name, float delay, int now) {
        int t = Due(delay, now);
        size_t i = 0;
        while (i < items.size() && items[i].time < t) i++;
        items.insert(items.begin() + (long)i, {t, listener, name});
    }
    // Moves the listener's first item and returns false when it has none.
    bool DelayFirst(int listener, float delay) {
        size_t i = 0;
        while (i < items.size() && items[i].listener != listener) i++;
        if (i == items.size()) return false;
        Item it = items[i];
        it.time = Due(delay, it.time);
        // After the erase, index i is the old successor, and the search goes on from there, so an
        // item cannot move forward. With times 10, 15, 20, taking 10 off the middle one gives 5,
        // and it stays at index 1.
        items.erase(items.begin() + (long)i);
        while (i < items.size() && items[i].time <= it.time) i++;  // from the old successor on
        items.insert(items.begin() + (long)i, it);
        return true;
    }
    void Cancel(int listener) {
        std::erase_if(items, [&](const Item &it) { return it.listener == listener; });
    }
    // Looks at the head alone, so an item with an earlier time waits behind a head that is not yet
    // due.
    void RunAll(int now, std::vector<std::string> &log, const std::vector<std::string> &tags) {
        while (!items.empty() && items[0].time <= now) {
            log.push_back(tags[items[0].listener] + ":ping:" + items[0].name);
            items.erase(items.begin());
        }
    }
    // Steps over other listeners' items but stops at the first one not due, even if a due item of
    // this listener lies behind it.
    void RunOne(int listener, int now, std::vector<std::string> &log, const std::vector<std::string> &tags) {
        size_t i = 0;
        while (i < items.size() && items[i].time <= now) {
            if (items[i].listener != listener) {
                i++;
                continue;
            }
            log.push_back(tags[listener] + ":ping:" + items[i].name);
            items.erase(items.begin() + (long)i);
            // Starts again from the head after each run. The items skipped before are due and
            // belong to others, so the walk passes them again and reaches the same place.
            i = 0;
        }
    }
};

TEST_F(EventQueueTest, RunOrderMatchesTheListRulesOverRandomRuns) {
    // A fixed seed makes a failing step come back on the next run.
    std::mt19937 rng(5);
    constexpr int kListeners = 4;
    std::vector<TestReceiver *> rs;
    std::vector<std::string> tags;
    for (int i = 0; i < kListeners; i++) {
        rs.push_back(new TestReceiver);
        // The receiver and the model share the tag, so both logs spell the same event alike.
        rs.back()->tag = tags.emplace_back(std::string(1, (char)('a' + i)));
    }
    QueueModel model;
    std::vector<std::string> want;
    int now = 0, serial = 0;
    for (int step = 0; step < 20000; step++) {
        int l = (int)(rng() % kListeners);
        int kind = (int)(rng() % 100);
        // Of 100 draws, 60 post, 10 delay, 2 cancel, 23 move the clock and run the queue, and 5
        // run one listener's events.
        if (kind < 60) {
            // Mostly distinct times far apart, some equal ones, a few earlier than now.
            float delay = kind < 40 ? (float)(rng() % 5000) / 1000.0f
                        : kind < 55 ? (float)(rng() % 4) / 1000.0f
                                    : -(float)(rng() % 20) / 1000.0f;
            // The serial number makes names unique, so swapping two events of one listener shows
            // up in the log.
            std::string name = std::to_string(serial++);
            rs[l]->PostEvent(Ping(name.c_str()), delay);
            model.Post(l, name, delay, now);
        } else if (kind < 70) {
            // One delay in eight is negative, by up to 299 ms, which leaves the queue out of time
            // order as the rules allow.
            float delay = (rng() % 8 ? 1.0f : -1.0f) * (float)(rng() % 300) / 1000.0f;
            ASSERT_EQ(rs[l]->DelayAnyPendingEvent(delay), model.DelayFirst(l, delay) ? 1 : 0);
        } else if (kind < 72) {
            rs[l]->CancelPendingEvents();
            model.Cancel(l);
        } else if (kind < 95) {
            // The clock moves by 0 to 39 ms, and the model gets the same value.
            now += (int)(rng() % 40);
            clockMs = now;
            Events_ProcessPending();
            model.RunAll(now, want, tags);
        } else {
            // The clock does not move here, so what runs was posted or delayed to an already due
            // time since the last full run.
            rs[l]->ProcessPendingEvents();
            model.RunOne(l, now, want, tags);
        }
        // Comparing after each step stops the test at the first step where the orders part.
        if (TestReceiver::log != want) FAIL() << "runs differ after step " << step;
        if (step % 97 == 0) {
            // The logs cannot show an event that was lost or kept by mistake while waiting, so the
            // lengths are compared from time to time.
            ASSERT_EQ(Events_NumPending(), (int)model.items.size()) << "step " << step;
        }
    }
    // Guards against a run that passes because hardly anything was executed.
    EXPECT_GT(want.size(), 5000u);
    // Events still waiting go with their listeners.
    for (TestReceiver *r : rs) delete r;
}
