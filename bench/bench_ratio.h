// A benchmark main that also prints chosen pairs of results as ratios
// (ours over the baseline), for benchmarks whose figure is a comparison.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Runs every benchmark, then prints "ours / baseline" for each pair.
inline int RunWithRatios(int argc, char **argv,
                         const std::vector<std::pair<std::string, std::string>> &pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-32s %-32s %s\n", "ours", "baseline", "time ratio");
    for (const auto &[ours, base] : pairs) {
        auto a = reporter.times.find(ours), b = reporter.times.find(base);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
        printf("%-32s %-32s %.2f\n", ours.c_str(), base.c_str(), a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace tw
