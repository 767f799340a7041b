// Events through the response tables against a direct virtual call: 100,000
// events made from the block pool, each with one integer argument, posted on
// 64 listeners and dispatched by the queue (or dispatched at once), next to
// 100,000 virtual calls carrying the same integer.
#include <benchmark/benchmark.h>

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

void BM_DirectVirtualCall(benchmark::State &state) {
    auto &targets = Targets();
    for (auto _ : state) {
        for (int i = 0; i < NUM_EVENTS; i++) {
            BenchTarget *t = targets[i % NUM_LISTENERS];
            benchmark::DoNotOptimize(t);  // keep the call virtual
            t->TickDirect(i);
        }
        benchmark::DoNotOptimize(Sum());
    }
    state.SetItemsProcessed(state.iterations() * NUM_EVENTS);
}
BENCHMARK(BM_DirectVirtualCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return tw::RunWithRatios(argc, argv,
                             {{"BM_EventsPostedAndDispatched", "BM_DirectVirtualCall"},
                              {"BM_EventsDispatchedAtOnce", "BM_DirectVirtualCall"}});
}
