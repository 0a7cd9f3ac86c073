// A 1,000-line menu description: built anew, then handed out again by the menu cache, in one
// run, with the ratio of the two.
#include <benchmark/benchmark.h>

#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"

namespace {

constexpr int kLines = 1000;

// A realistic mix: plain items, tags, states, separators and a submenu every fifty lines.
kestrune::List menuLines() {
    kestrune::List lines;
    for (int i = 0; lines.size() < kLines; ++i) {
        lines.emplace_back("Item " + std::to_string(i));
        if (i % 3 == 0) lines.emplace_back("---tag " + std::to_string(i));
        if (i % 7 == 0) lines.emplace_back("---state on");
        if (i % 10 == 9) lines.emplace_back("---separatorItem");
        if (i % 50 == 0) lines.emplace_back("---submenu");
        if (i % 50 == 5) lines.emplace_back("---end submenu");
    }
    lines.resize(kLines);
    return lines;
}

kestrune::bench::BenchHost& benchHost() {
    static kestrune::bench::BenchHost host("function doInit() { return {}; }");
    return host;
}

void BM_BuildMenu(benchmark::State& state) {
    const kestrune::List lines = menuLines();
    for (auto _ : state) benchmark::DoNotOptimize(benchHost().delegate().menuWithArray(lines, {}));
}
BENCHMARK(BM_BuildMenu)->Unit(benchmark::kMicrosecond);

void BM_MenuFromCache(benchmark::State& state) {
    const kestrune::List lines = menuLines();
    benchHost().delegate().menuFromMenuRawTextArray(lines, "Menu");
    for (auto _ : state) benchmark::DoNotOptimize(benchHost().delegate().menuFromMenuRawTextArray(lines, "Menu"));
}
BENCHMARK(BM_MenuFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_BuildMenu", "BM_MenuFromCache"}});
}
