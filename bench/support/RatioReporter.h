#pragma once
// A console reporter that also prints the ratio of one benchmark's time per iteration to
// another's, for benchmarks whose goal is a multiple of a floor measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Each pair: (numerator name, denominator name); names as registered.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0) nanosPerIteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [numerator, denominator] : ratios_) {
            auto n = nanosPerIteration_.find(numerator);
            auto d = nanosPerIteration_.find(denominator);
            if (n == nanosPerIteration_.end() || d == nanosPerIteration_.end() || d->second <= 0) continue;
            std::printf("ratio %s / %s = %.2f\n", numerator.c_str(), denominator.c_str(), n->second / d->second);
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> ratios_;
    std::map<std::string, double> nanosPerIteration_;
};

// Runs the registered benchmarks with the reporter; use as the body of main.
inline int runWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kestrune::bench
