// "Dict"/"SetV" plus "Dict"/"GetV" round trips from a script through Kestrune.send, on the
// headless desktop: the whole road of a store command (engine bridge, event manager, command
// conventions, store) as a script pays for it.
#include <benchmark/benchmark.h>

#include "bench/support/BenchHost.h"

namespace {

constexpr int kRoundTripsPerCall = 1000;

const char* const kScript = R"JS(
function doInit() { return {}; }
function doStoreRoundTrips(count) {
    var seen = 0;
    for (var i = 0; i < count; i++) {
        Kestrune.send("Dict", "SetV", ["bench", "key" + (i % 64), i]);
        seen += Kestrune.send("Dict", "GetV", ["bench", "key" + (i % 64)]);
    }
    return {};
}
)JS";

void BM_StoreSetAndGetThroughSend(benchmark::State& state) {
    static kestrune::bench::BenchHost bench(kScript);
    const kestrune::AppleEvent call =
        bench.preparedCall("doStoreRoundTrips", kestrune::List{kestrune::Value::int32(kRoundTripsPerCall)});
    for (auto _ : state) benchmark::DoNotOptimize(bench.call(call));
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerCall);
    state.counters["round_trip"] = benchmark::Counter(double(kRoundTripsPerCall),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreSetAndGetThroughSend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
