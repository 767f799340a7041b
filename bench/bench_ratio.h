// A benchmark main that also prints chosen pairs of results as ratios
// (ours over the baseline), for benchmarks whose figure is a comparison.
//
// RunWithGoals measures on a busy machine as fairly as it can: every
// benchmark runs several times with the repetitions of all benchmarks
// interleaved in random order, and each figure is the median of its
// repetitions, so a burst of load elsewhere moves one sample, not a side.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions only the aggregates are shown; the samples are kept.
    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const auto &r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
                samples[r.benchmark_name()].push_back(seconds);
            }
            if (!aggregatesOnly || r.run_type == Run::RT_Aggregate || r.error_occurred) shown.push_back(r);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    bool aggregatesOnly = false;
    // Median seconds per iteration, or a negative value when never measured.
    double Median(const std::string &name) const {
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> samples;
};

// Runs every benchmark, then prints "ours / baseline" for each pair.
inline int RunWithRatios(int argc, char **argv,
                         const std::vector<std::pair<std::string, std::string>> &pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-32s %-32s %s\n", "ours", "baseline", "time ratio");
    for (const auto &[ours, base] : pairs) {
        double a = reporter.Median(ours), b = reporter.Median(base);
        if (a < 0 || b <= 0) continue;
        printf("%-32s %-32s %.2f\n", ours.c_str(), base.c_str(), a / b);
    }
    benchmark::Shutdown();
    return 0;
}

// One figure with its goal, printed as one line.
struct Goal {
    enum Kind {
        RATIO,         // ours / baseline time at most `limit`
        INFO,          // ours / baseline time, shown beside the goals
        MIN_MB_PER_S,  // at least `limit` MB/s, `bytes` per iteration
        MAX_SECONDS    // at most `limit` seconds per iteration
    };
    std::string row;  // what the figure is
    Kind kind;
    std::string ours;
    std::string base;  // RATIO only
    double limit;
    double bytes = 0;  // MIN_MB_PER_S only
};

inline std::string FormatTime(double s) {
    char buf[32];
    if (s >= 1e-3) snprintf(buf, sizeof(buf), "%.3f ms", s * 1e3);
    else if (s >= 1e-6) snprintf(buf, sizeof(buf), "%.2f us", s * 1e6);
    else snprintf(buf, sizeof(buf), "%.1f ns", s * 1e9);
    return buf;
}

// Prints every goal line; returns how many goals were missed.
inline int PrintGoals(const RatioReporter &reporter, const std::vector<Goal> &goals) {
    int missed = 0;
    printf("\n");
    for (const Goal &g : goals) {
        double a = reporter.Median(g.ours);
        char line[512];
        bool met = false;
        if (a < 0) {
            snprintf(line, sizeof(line), "%s: %s not measured", g.row.c_str(), g.ours.c_str());
        } else if (g.kind == Goal::RATIO || g.kind == Goal::INFO) {
            double b = reporter.Median(g.base);
            if (b <= 0) {
                snprintf(line, sizeof(line), "%s: baseline %s not measured", g.row.c_str(), g.base.c_str());
            } else {
                met = g.kind == Goal::INFO || a / b <= g.limit;
                int len = snprintf(line, sizeof(line), "%s: %s %s vs %s %s = %.2fx", g.row.c_str(), g.ours.c_str(),
                                   FormatTime(a).c_str(), g.base.c_str(), FormatTime(b).c_str(), a / b);
                if (g.kind == Goal::RATIO && len > 0 && (size_t)len < sizeof(line))
                    snprintf(line + len, sizeof(line) - (size_t)len, " (goal <= %.2fx)", g.limit);
            }
        } else if (g.kind == Goal::MIN_MB_PER_S) {
            double mbs = g.bytes / a / 1e6;
            met = mbs >= g.limit;
            snprintf(line, sizeof(line), "%s: %s %.0f MB/s (goal >= %.0f MB/s)", g.row.c_str(), g.ours.c_str(), mbs,
                     g.limit);
        } else {
            met = a <= g.limit;
            snprintf(line, sizeof(line), "%s: %s %s (goal < %s)", g.row.c_str(), g.ours.c_str(),
                     FormatTime(a).c_str(), FormatTime(g.limit).c_str());
        }
        if (!met) missed++;
        const char *mark = g.kind == Goal::INFO ? "[figure] " : met ? "[met]    " : "[MISSED] ";
        printf("%s %s\n", mark, line);
    }
    return missed;
}

// Runs every benchmark with interleaved repetitions (unless the command
// line chooses otherwise) and prints each goal line from the medians.
inline int RunWithGoals(int argc, char **argv, const std::vector<Goal> &goals, int repetitions = 7) {
    std::vector<char *> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool chosen = false;
    for (int i = 1; i < argc; i++) chosen |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!chosen) {
        args.insert(args.begin() + 1, {reps.data(), interleave.data()});
    }
    int n = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    reporter.aggregatesOnly = true;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintGoals(reporter, goals);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tw
