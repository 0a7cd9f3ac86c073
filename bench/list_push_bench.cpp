// "Dict"/"List" "push" into one stored list from a script through Kestrune.send, then "count".
// The list is changed in place inside the store, so the time per push must stay the same from
// 1,000 to 100,000 items; the "per_push" counter shows it for both sizes.
#include <benchmark/benchmark.h>

#include "bench/support/BenchHost.h"

namespace {

const char* const kScript = R"JS(
function doInit() { return {}; }
function doPushItems(count) {
    Kestrune.send("Dict", "DelV", ["bench", "items"]);
    for (var i = 0; i < count; i++) Kestrune.send("Dict", "List", ["bench", "items", "push", "item " + i]);
    if (Kestrune.send("Dict", "List", ["bench", "items", "count"]) !== count) throw new Error("lost pushes");
    return {};
}
)JS";

void BM_PushIntoStoredList(benchmark::State& state) {
    static kestrune::bench::BenchHost bench(kScript);
    const std::int32_t pushes = std::int32_t(state.range(0));
    const kestrune::AppleEvent call = bench.preparedCall("doPushItems", kestrune::List{kestrune::Value::int32(pushes)});
    for (auto _ : state) {
        const kestrune::ScriptCallResult result = bench.call(call);
        if (result.error) state.SkipWithError(result.error->message.c_str());
    }
    state.SetItemsProcessed(state.iterations() * pushes);
    state.counters["per_push"] = benchmark::Counter(
        double(pushes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PushIntoStoredList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
