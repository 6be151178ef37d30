// A main for benchmark programs that compare runs of the same program: after
// the usual console output it prints each named ratio of two runs' mean real
// times per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct TRatio {
    std::string label;
    std::string numerator, denominator;  // benchmark names, e.g. "BM_ReadPlain/4096"
};

// Keeps the time of every run so that the ratios can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

inline int RunAndPrintRatios(int argc, char** argv, const std::vector<TRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TRatio& r : ratios) {
        auto numerator = reporter.times.find(r.numerator), denominator = reporter.times.find(r.denominator);
        if (numerator != reporter.times.end() && denominator != reporter.times.end() && denominator->second > 0)
            std::printf("%s = %.2f\n", r.label.c_str(), numerator->second / denominator->second);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
