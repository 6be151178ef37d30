// Measures a piece of work beside its reference: both run in every iteration
// of the benchmark loop, one after the other, so that both see the same load
// of the machine, and the ratio of their median times is the figure. The
// benchmark's own time is the work's alone (register it with UseManualTime).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Seconds one call of f takes.
template <class F>
double Seconds(F& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class TPaired {
public:
    // Runs work and reference, timing each; which goes first alternates, so
    // that neither always finds the caches as the other left them.
    template <class FWork, class FReference>
    void Run(benchmark::State& state, FWork&& work, FReference&& reference) {
        if (work_.size() % 2 == 0) {
            work_.push_back(Seconds(work));
            reference_.push_back(Seconds(reference));
        } else {
            reference_.push_back(Seconds(reference));
            work_.push_back(Seconds(work));
        }
        state.SetIterationTime(work_.back());
    }

    // The work's median time as a multiple of the reference's (0 before any run).
    double Ratio() const {
        if (work_.empty()) return 0;
        const double reference = Median(reference_);
        return reference > 0 ? Median(work_) / reference : 0;
    }

private:
    std::vector<double> work_, reference_;
};

// Runs work beside a plain copy of 960,000 bytes (an 800 x 600 frame of
// 16-bit pixels twice over), the reference of the screen benchmarks, and
// reports the counter "x_copy": the work's time in copies.
template <class FWork>
void RunBesideFrameCopy(benchmark::State& state, FWork&& work) {
    static std::vector<uint8_t> from(960000, 0x5A), to(960000);
    TPaired paired;
    for (auto _ : state)
        paired.Run(state, work, [] {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::DoNotOptimize(to.data());
        });
    state.counters["x_copy"] = paired.Ratio();
}

}  // namespace bench
