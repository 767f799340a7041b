// Events through the response tables against two baselines: 100,000 events
// made from the block pool, each with one integer argument, posted on 64
// listeners and dispatched by the queue (or dispatched at once), next to
// 100,000 real indirect calls carrying the same integer, and 100,000 calls
// of a std::function taking a vector of variant arguments (a dynamic call
// with a dynamic argument list, built per call as an event is).
//
// The queue itself under load: 1k, 4k and 16k events pending with due times
// spread over twice as many milliseconds, one posted and the due ones run
// per millisecond, against a binary heap holding the same events and
// running them the same way.
#include <benchmark/benchmark.h>

#include <functional>
#include <queue>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bench_ratio.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "objects/event.h"
#include "objects/event_queue.h"
#include "objects/listener.h"

Event EV_Bench_Tick("bench_tick", EV_DEFAULT, "i", "value", "Adds the value to the listener's sum.");

class BenchTarget : public Listener {
    OBJECT_CLASS(BenchTarget)

public:
    long long sum = 0;
    void Tick(Event *ev) { sum += ev->GetInteger(1); }
    virtual void TickDirect(int value) { sum += value; }
};

DEFINE_OBJECT_CLASS(Listener, BenchTarget, nullptr) {
    {&EV_Bench_Tick, &BenchTarget::Tick},
    {nullptr, nullptr}
};

namespace {

constexpr int NUM_EVENTS = 100000;
constexpr int NUM_LISTENERS = 64;

std::vector<BenchTarget *> &Targets() {
    static std::vector<BenchTarget *> targets = [] {
        Com_InitCoreServices();
        Events_Init();
        // The queue's time is the client's clock, which these runs step by hand.
        Events_SetClock([] { return (int)cls.realtime; });
        std::vector<BenchTarget *> t;
        for (int i = 0; i < NUM_LISTENERS; i++) t.push_back(new BenchTarget);
        return t;
    }();
    return targets;
}

long long Sum() {
    long long s = 0;
    for (BenchTarget *t : Targets()) s += t->sum;
    return s;
}

void BM_EventsPostedAndDispatched(benchmark::State &state) {
    auto &targets = Targets();
    for (auto _ : state) {
        for (int i = 0; i < NUM_EVENTS; i++) {
            Event *ev = new Event(EV_Bench_Tick.number);
            ev->AddInteger(i);
            targets[i % NUM_LISTENERS]->PostEvent(ev, 0.0f);
        }
        Events_ProcessPending();
        benchmark::DoNotOptimize(Sum());
    }
    state.SetItemsProcessed(state.iterations() * NUM_EVENTS);
}
BENCHMARK(BM_EventsPostedAndDispatched)->Unit(benchmark::kMillisecond);

void BM_EventsDispatchedAtOnce(benchmark::State &state) {
    auto &targets = Targets();
    for (auto _ : state) {
        for (int i = 0; i < NUM_EVENTS; i++) {
            Event *ev = new Event(EV_Bench_Tick.number);
            ev->AddInteger(i);
            targets[i % NUM_LISTENERS]->ProcessEvent(ev);
        }
        benchmark::DoNotOptimize(Sum());
    }
    state.SetItemsProcessed(state.iterations() * NUM_EVENTS);
}
BENCHMARK(BM_EventsDispatchedAtOnce)->Unit(benchmark::kMillisecond);

// A real indirect call: the compiler cannot see which function the pointer holds.
__attribute__((noinline)) void TickThunk(BenchTarget *t, int value) { t->TickDirect(value); }

void BM_IndirectCall(benchmark::State &state) {
    auto &targets = Targets();
    for (auto _ : state) {
        for (int i = 0; i < NUM_EVENTS; i++) {
            BenchTarget *t = targets[i % NUM_LISTENERS];
            void (*fn)(BenchTarget *, int) = TickThunk;
            benchmark::DoNotOptimize(fn);
            fn(t, i);
        }
        benchmark::DoNotOptimize(Sum());
    }
    state.SetItemsProcessed(state.iterations() * NUM_EVENTS);
}
BENCHMARK(BM_IndirectCall)->Unit(benchmark::kMillisecond);

using Arg = std::variant<int, float, std::string>;

void BM_StdFunctionVariantArgs(benchmark::State &state) {
    auto &targets = Targets();
    std::vector<std::function<void(const std::vector<Arg> &)>> handlers;
    for (BenchTarget *t : targets) handlers.emplace_back([t](const std::vector<Arg> &args) { t->sum += std::get<int>(args[0]); });
    for (auto _ : state) {
        for (int i = 0; i < NUM_EVENTS; i++) {
            std::vector<Arg> args;
            args.emplace_back(i);
            handlers[i % NUM_LISTENERS](args);
        }
        benchmark::DoNotOptimize(Sum());
    }
    state.SetItemsProcessed(state.iterations() * NUM_EVENTS);
}
BENCHMARK(BM_StdFunctionVariantArgs)->Unit(benchmark::kMillisecond);

/* ------------------------------------------ the queue under many due times */

// Delays of 1 to 2n - 1 ms keep about n events pending.
struct DelaySource {
    std::mt19937 rng{12345};
    int Next(int pending) { return 1 + (int)(rng() % (uint32_t)(2 * pending - 1)); }
};

Event *TickEvent(int value) {
    Event *ev = new Event(EV_Bench_Tick.number);
    ev->AddInteger(value);
    return ev;
}

void BM_QueueManyTimes(benchmark::State &state) {
    auto &targets = Targets();
    int pending = (int)state.range(0);
    DelaySource delays;
    cls.realtime = 0;
    for (int i = 0; i < pending; i++) targets[i % NUM_LISTENERS]->PostEvent(TickEvent(i), delays.Next(pending) / 1000.0f);
    int i = 0;
    for (auto _ : state) {
        targets[i % NUM_LISTENERS]->PostEvent(TickEvent(i), delays.Next(pending) / 1000.0f);
        cls.realtime++;
        Events_ProcessPending();
        i++;
    }
    state.counters["pending"] = Events_NumPending();
    // Every event is due within `pending` steps: a queue that only grows
    // never ran them, and its times would mean nothing.
    if (Events_NumPending() > 2 * pending) state.SkipWithError("the queued events never came due");
    Events_ClearQueue();
    cls.realtime = 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueManyTimes)->Arg(1024)->Arg(4096)->Arg(16384);

// The same events in a binary heap ordered by due time, then posting order.
struct HeapItem {
    int time;
    uint64_t serial;
    Event *event;
    Listener *target;
    bool operator>(const HeapItem &o) const { return time != o.time ? time > o.time : serial > o.serial; }
};

void BM_BinaryHeapManyTimes(benchmark::State &state) {
    auto &targets = Targets();
    int pending = (int)state.range(0);
    DelaySource delays;
    std::priority_queue<HeapItem, std::vector<HeapItem>, std::greater<HeapItem>> heap;
    int now = 0;
    uint64_t serial = 0;
    for (int i = 0; i < pending; i++)
        heap.push({now + delays.Next(pending), serial++, TickEvent(i), targets[i % NUM_LISTENERS]});
    int i = 0;
    for (auto _ : state) {
        heap.push({now + delays.Next(pending), serial++, TickEvent(i), targets[i % NUM_LISTENERS]});
        now++;
        while (!heap.empty() && heap.top().time <= now) {
            HeapItem top = heap.top();
            heap.pop();
            top.target->ProcessEvent(top.event);
        }
        i++;
    }
    state.counters["pending"] = (double)heap.size();
    while (!heap.empty()) {
        delete heap.top().event;
        heap.pop();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BinaryHeapManyTimes)->Arg(1024)->Arg(4096)->Arg(16384);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"events posted and run by the queue vs a real indirect call", Goal::INFO, "BM_EventsPostedAndDispatched",
          "BM_IndirectCall", 0},
         {"events posted and run by the queue vs std::function with variant arguments", Goal::INFO,
          "BM_EventsPostedAndDispatched", "BM_StdFunctionVariantArgs", 0},
         {"events run at once vs std::function with variant arguments", Goal::INFO, "BM_EventsDispatchedAtOnce",
          "BM_StdFunctionVariantArgs", 0},
         {"event queue, distinct due times, 1k pending, vs a binary heap", Goal::INFO, "BM_QueueManyTimes/1024",
          "BM_BinaryHeapManyTimes/1024", 0},
         {"event queue, distinct due times, 4k pending, vs a binary heap", Goal::INFO, "BM_QueueManyTimes/4096",
          "BM_BinaryHeapManyTimes/4096", 0},
         {"event queue, distinct due times, 16k pending, vs a binary heap", Goal::RATIO, "BM_QueueManyTimes/16384",
          "BM_BinaryHeapManyTimes/16384", 2.0}});
}
