// One host event through the gate and the runner to a handler that returns a small settings
// record, beside the bare handler call through the engine, on the headless desktop; and the bare
// call given both information records the way ordinary arguments travel (converted field by
// field), which is what the event itself paid for them before they were prepared once.
#include <benchmark/benchmark.h>

#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"
#include "platform/headless/Desktop.h"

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

// The same event with the pointer moved before each one, so the active application's record is
// built again every time (a user moves the pointer to the item before clicking it).
void BM_EventAfterAPointerMove(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = benchHost().delegate();
    kestrune::platform::headless::Desktop& desktop = *benchHost().desktop();
    double x = 0;
    for (auto _ : state) {
        desktop.setPointerLocation({x = x > 1000 ? 0 : x + 1, 450});
        benchmark::DoNotOptimize(delegate.doAppleScriptWithEvent("clickmenubaritem"));
    }
}
BENCHMARK(BM_EventAfterAPointerMove);

// The same handler called through the engine alone, without arguments, gate or settings record.
void BM_BareHandlerCall(benchmark::State& state) {
    const kestrune::AppleEvent call = benchHost().preparedCall("doClickMenuBarItem", {});
    for (auto _ : state) benchmark::DoNotOptimize(benchHost().call(call));
}
BENCHMARK(BM_BareHandlerCall);

void BM_BareHandlerCallWithBothRecords(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = benchHost().delegate();
    delegate.setValueTocurrentAppInfoDic();
    const kestrune::List records{kestrune::Value(delegate.runAppDicWithNSRunningApplication(nullptr)),
                                 kestrune::Value(delegate.currentAppInfoDic)};
    const kestrune::AppleEvent call = benchHost().preparedCall("doClickMenuBarItem", records);
    for (auto _ : state) benchmark::DoNotOptimize(benchHost().call(call));
}
BENCHMARK(BM_BareHandlerCallWithBothRecords);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv,
                                          {{"BM_EventThroughGateAndRunner", "BM_BareHandlerCall"},
                                           {"BM_EventThroughGateAndRunner", "BM_BareHandlerCallWithBothRecords"}});
}
