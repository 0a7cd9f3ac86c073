// "Dict"/"List" "push" into one stored list from a script through Kestrune.send, then "count".
// The list is changed in place inside the store, so the time per push must stay the same from
// 1,000 to 100,000 items; the "per_push" counter shows it for both sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Library/value/Conversion.h"
#include "app/Host.h"

namespace {

namespace fs = std::filesystem;

const char* const kScript = R"JS(
function doInit() { return {}; }
function doPushItems(count) {
    Kestrune.send("Dict", "DelV", ["bench", "items"]);
    for (var i = 0; i < count; i++) Kestrune.send("Dict", "List", ["bench", "items", "push", "item " + i]);
    if (Kestrune.send("Dict", "List", ["bench", "items", "count"]) !== count) throw new Error("lost pushes");
    return {};
}
)JS";

struct BenchHost {
    fs::path root;
    std::unique_ptr<kestrune::Host> host;

    BenchHost() {
        std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        const fs::path bundle = root / "Bench.app";
        fs::create_directories(bundle / "Contents/Resources/Scripts");
        std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << kScript;
        host = std::make_unique<kestrune::Host>(kestrune::HostOptions{bundle, kestrune::platform::Choice::Headless});
        host->launch();
    }
    ~BenchHost() {
        host.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void BM_PushIntoStoredList(benchmark::State& state) {
    static BenchHost bench;
    kestrune::TarnwickAppDelegate& delegate = bench.host->delegate();
    const std::int32_t pushes = std::int32_t(state.range(0));
    const kestrune::List argv{kestrune::Value::int32(pushes)};
    delegate.doAppleScriptWithFunction("doPushItems", kestrune::List{kestrune::Value::int32(1)});  // loads the script
    const kestrune::AppleEvent call =
        kestrune::makeSubroutineCall("dopushitems", kestrune::descriptorFromValue(kestrune::Value(argv)));
    for (auto _ : state) {
        const kestrune::ScriptCallResult result = delegate.script.mainScript->execute(call);
        if (result.error) state.SkipWithError(result.error->message.c_str());
    }
    state.SetItemsProcessed(state.iterations() * pushes);
    state.counters["per_push"] = benchmark::Counter(
        double(pushes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PushIntoStoredList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
