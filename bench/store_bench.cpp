// "Dict"/"SetV" plus "Dict"/"GetV" round trips from a script through Kestrune.send, on the
// headless desktop: the whole road of a store command (engine bridge, event manager, command
// conventions, store) as a script pays for it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Library/value/Conversion.h"
#include "app/Host.h"

namespace {

namespace fs = std::filesystem;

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

void BM_StoreSetAndGetThroughSend(benchmark::State& state) {
    static BenchHost bench;
    kestrune::TarnwickAppDelegate& delegate = bench.host->delegate();
    const kestrune::List argv{kestrune::Value::int32(kRoundTripsPerCall)};
    delegate.doAppleScriptWithFunction("doStoreRoundTrips", argv);  // loads the script
    const kestrune::AppleEvent call =
        kestrune::makeSubroutineCall("dostoreroundtrips", kestrune::descriptorFromValue(kestrune::Value(argv)));
    for (auto _ : state) benchmark::DoNotOptimize(delegate.script.mainScript->execute(call));
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerCall);
    state.counters["round_trip"] = benchmark::Counter(double(kRoundTripsPerCall),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreSetAndGetThroughSend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
