// The event block pool: slot order, blocks opening and emptying, the one
// block in reserve, full blocks taking a slot back, destroying every live
// event at once, and a long random run checked against a model.
#include <algorithm>
#include <random>
#include <set>

#include "objects/event_fixture.h"
#include "objects/safeptr.h"

class EventPoolTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventPool.FreeAll();  // a pool with no blocks
        ASSERT_EQ(EventPool.BlockCount(), 0);
    }
    // n live events, in the order they were handed out.
    static std::vector<Event *> MakeEvents(int n) {
        std::vector<Event *> v;
        for (int i = 0; i < n; i++) v.push_back(new Event(EV_Test_Ping.number));
        return v;
    }
    static const int N = EventBlockPool::BLOCK_SLOTS;
};

TEST_F(EventPoolTest, SlotsAreHandedOutInOrderAndReleasedSlotsReusedLast) {
    std::vector<Event *> v = MakeEvents(4);
    const auto stride = (char *)v[1] - (char *)v[0];
    EXPECT_GE(stride, (long)sizeof(Event));
    EXPECT_EQ((char *)v[2] - (char *)v[1], stride);
    EXPECT_EQ((char *)v[3] - (char *)v[2], stride);

    delete v[1];  // to the end of the free ring
    Event *next = new Event;
    EXPECT_EQ((char *)next - (char *)v[3], stride);  // slot 4, not slot 1
    EXPECT_EQ(EventPool.LiveObjects(), 4);
    for (Event *e : {v[0], v[2], v[3], next}) delete e;
    EXPECT_EQ(EventPool.LiveObjects(), 0);
}

TEST_F(EventPoolTest, SecondBlockBecomesTheReserveAndIsReused) {
    std::vector<Event *> first = MakeEvents(N);
    EXPECT_EQ(EventPool.BlockCount(), 1);
    EXPECT_EQ(EventPool.FullBlocks(), 1);
    EXPECT_EQ(EventPool.PartialBlocks(), 0);

    Event *opener = new Event;  // the 257th
    EXPECT_EQ(EventPool.BlockCount(), 2);
    EXPECT_EQ(EventPool.PartialBlocks(), 1);
    delete opener;  // its block empties: kept in reserve
    EXPECT_EQ(EventPool.BlockCount(), 2);
    EXPECT_TRUE(EventPool.HasSpare());
    EXPECT_EQ(EventPool.PartialBlocks(), 0);

    Event *again = new Event;  // from the reserve: no new block
    EXPECT_EQ(EventPool.BlockCount(), 2);
    EXPECT_FALSE(EventPool.HasSpare());
    // The same block: its slot 0 went to the end of the free ring, so
    // slot 1 comes next.
    EXPECT_EQ((char *)again - (char *)opener, (char *)first[1] - (char *)first[0]);
    delete again;
    for (Event *e : first) delete e;
    // Both blocks emptied: the older reserve went back to the zone.
    EXPECT_EQ(EventPool.BlockCount(), 1);
    EXPECT_TRUE(EventPool.HasSpare());
    EXPECT_EQ(EventPool.LiveObjects(), 0);
}

TEST_F(EventPoolTest, EmptyingABlockWhileAReserveExistsFreesTheOlderReserve) {
    std::vector<Event *> a = MakeEvents(N);
    std::vector<Event *> b = MakeEvents(N);
    Event *c = new Event;  // third block
    EXPECT_EQ(EventPool.BlockCount(), 3);
    delete c;  // reserve: block 3
    EXPECT_EQ(EventPool.BlockCount(), 3);
    for (Event *e : b) delete e;  // block 2 empties: block 3 freed
    EXPECT_EQ(EventPool.BlockCount(), 2);
    EXPECT_TRUE(EventPool.HasSpare());
    for (Event *e : a) delete e;
    EXPECT_EQ(EventPool.BlockCount(), 1);
}

TEST_F(EventPoolTest, AFullBlockTakingASlotBackHandsOutExactlyThatSlot) {
    std::vector<Event *> a = MakeEvents(N);
    std::vector<Event *> b = MakeEvents(10);  // a second, partial block
    EXPECT_EQ(EventPool.FullBlocks(), 1);
    delete a[100];
    EXPECT_EQ(EventPool.FullBlocks(), 0);
    EXPECT_EQ(EventPool.PartialBlocks(), 2);
    Event *back = new Event;  // the front of the partial list: block 1
    EXPECT_EQ(back, a[100]);
    EXPECT_EQ(EventPool.FullBlocks(), 1);
    a[100] = back;
    for (Event *e : a) delete e;
    for (Event *e : b) delete e;
    EXPECT_EQ(EventPool.LiveObjects(), 0);
}

TEST_F(EventPoolTest, FreeAllDestroysEveryLiveEventAndKeepsNoBlock) {
    std::vector<Event *> v = MakeEvents(N + 40);
    delete v[3];
    v.erase(v.begin() + 3);
    std::vector<SafePtr<Class>> watchers(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        v[i]->AddString("payload");
        watchers[i] = v[i];
    }
    EventPool.FreeAll();
    for (auto &w : watchers) EXPECT_EQ(w.get(), nullptr);  // each destructor ran
    EXPECT_EQ(EventPool.BlockCount(), 0);
    EXPECT_FALSE(EventPool.HasSpare());
    EXPECT_EQ(EventPool.LiveObjects(), 0);

    // The pool starts over.
    Event *e = new Event;
    EXPECT_EQ(EventPool.BlockCount(), 1);
    delete e;
}

TEST_F(EventPoolTest, RandomRunKeepsEveryLiveEventIntactAndBlocksBounded) {
    std::mt19937 rng(1234);
    std::vector<Event *> live;
    std::set<Event *> addresses;
    for (int step = 0; step < 20000; step++) {
        bool alloc = live.empty() || (rng() % 100) < (step < 10000 ? 60u : 35u);
        if (alloc) {
            Event *e = new Event((int)(live.size() % 60000) + 1);
            e->AddInteger((int)live.size());
            ASSERT_TRUE(addresses.insert(e).second) << "slot handed out twice";
            live.push_back(e);
        } else {
            size_t i = rng() % live.size();
            Event *e = live[i];
            ASSERT_EQ(e->GetInteger(1), (int)(e->number - 1));
            addresses.erase(e);
            delete e;
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 997 == 0) {
            ASSERT_EQ(EventPool.LiveObjects(), (int)live.size());
            // At most one empty block beyond what the live events need.
            int needed = ((int)live.size() + N - 1) / N;
            ASSERT_LE(EventPool.BlockCount() - EventPool.FullBlocks() - EventPool.PartialBlocks(), 1);
            ASSERT_GE(EventPool.BlockCount(), needed);
        }
    }
    for (Event *e : live) delete e;
    EXPECT_EQ(EventPool.LiveObjects(), 0);
    EXPECT_LE(EventPool.BlockCount(), 1);
}

// An event that says on stderr when it is destroyed.
namespace {
struct NoisyEvent : Event {
    explicit NoisyEvent(int number) : Event(number) {}
    ~NoisyEvent() override { fprintf(stderr, "destroyed %d\n", (int)numArgs); }
};
}  // namespace

TEST_F(EventPoolTest, EventsStillLiveAtExitAreDestroyedOnce) {
    EXPECT_EXIT(
        {
            Event *loose = new NoisyEvent(EV_Test_Ping.number);
            loose->AddInteger(1);
            TestReceiver *r = new TestReceiver;
            Event *queued = new NoisyEvent(EV_Test_Ping.number);
            queued->AddInteger(1);
            queued->AddInteger(2);
            r->PostEvent(queued, 5.0f);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^destroyed [12]\ndestroyed [12]\n$");
}
