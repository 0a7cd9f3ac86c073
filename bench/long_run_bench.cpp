// A long run: a 100 Hz idle timer whose handler sends commands (text, store, lists) and returns a
// menu, for KESTRUNE_LONG_RUN_SECONDS (default 120). Reports resident memory after a warm-up (a
// tenth of the run, at least 5 s) and at the end, their ratio (goal: at most 1.05), and the idle
// events served per second beside the 100 asked for.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "bench/support/BenchHost.h"

namespace {

const char* const kScript = R"JS(
var idle = 0;
function doInit() { return {idleSec: 0.01, menuBarItemTitle: "Long run"}; }
function doIdle() {
  idle += 1;
  const word = Kestrune.send("Text", "Util", ["uppercasestring", "tick " + idle]);
  Kestrune.send("Dict", "SetV", ["bench", "idle", idle]);
  Kestrune.send("Dict", "SetV", ["bench", "last", {word: word, at: [idle, idle * 2, "x"]}]);
  const sorted = Kestrune.send("Hndl", "List", [[3, 1, 2, idle % 7], "sort"]);
  Kestrune.send("Dict", "GetV", ["bench", "last"]);
  return {menuItemList: ["Idle " + idle, "---tag " + idle, "Sorted " + JSON.stringify(sorted),
                         "---submenu", "Inner " + (idle % 10), "---end submenu", "---separatorItem", "Quit"]};
}
)JS";

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double configuredSeconds() {
    const char* text = std::getenv("KESTRUNE_LONG_RUN_SECONDS");
    const double seconds = text ? std::atof(text) : 120.0;
    return seconds > 0 ? seconds : 120.0;
}

double idleEventsServed(kestrune::TarnwickAppDelegate& delegate) {
    const kestrune::Value* store = delegate.scriptVarDic.find("bench");
    const kestrune::Value* idle = store && store->dictionary() ? store->dictionary()->find("idle") : nullptr;
    return idle && idle->number() ? idle->number()->asDouble() : 0;
}

void BM_LongRun(benchmark::State& state) {
    kestrune::bench::BenchHost bench(kScript);
    kestrune::platform::RunLoop& runLoop = bench.host().platform().runLoop();
    const double total = configuredSeconds();
    const double warmUp = std::max(5.0, total / 10);
    for (auto _ : state) {
        runLoop.runFor(warmUp);
        const double warmResident = residentMegabytes();
        const double eventsAtWarm = idleEventsServed(bench.delegate());
        const auto start = std::chrono::steady_clock::now();
        runLoop.runFor(total - warmUp);
        const double measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double endResident = residentMegabytes();
        state.counters["rss_warm_MB"] = warmResident;
        state.counters["rss_end_MB"] = endResident;
        state.counters["rss_ratio"] = endResident / warmResident;
        state.counters["events_per_s"] = (idleEventsServed(bench.delegate()) - eventsAtWarm) / measured;
        state.counters["asked_per_s"] = 100;
    }
}
BENCHMARK(BM_LongRun)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
