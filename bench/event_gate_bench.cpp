// One host event through the gate and the runner to a handler that returns a small settings
// record, beside the bare handler call through the engine, on the headless desktop.
#include <benchmark/benchmark.h>

#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"

namespace {

const char* const kScript = R"JS(
var clicks = 0;
function doInit() { return {menuBarItemTitle: "0"}; }
function doClickMenuBarItem() { clicks += 1; return {menuBarItemTitle: "n", menuBarItemToolTip: "t"}; }
)JS";

kestrune::bench::BenchHost& benchHost() {
    static kestrune::bench::BenchHost instance(kScript);
    return instance;
}

void BM_EventThroughGateAndRunner(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = benchHost().delegate();
    for (auto _ : state) benchmark::DoNotOptimize(delegate.doAppleScriptWithEvent("clickmenubaritem"));
}
BENCHMARK(BM_EventThroughGateAndRunner);

// The same handler called through the engine alone, without arguments, gate or settings record.
void BM_BareHandlerCall(benchmark::State& state) {
    const kestrune::AppleEvent call = benchHost().preparedCall("doClickMenuBarItem", {});
    for (auto _ : state) benchmark::DoNotOptimize(benchHost().call(call));
}
BENCHMARK(BM_BareHandlerCall);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_EventThroughGateAndRunner", "BM_BareHandlerCall"}});
}
