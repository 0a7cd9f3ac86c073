// One host event through the gate and the runner to a handler that returns a small settings
// record, beside the bare handler call through the engine, on the headless desktop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Host.h"
#include "bench/support/RatioReporter.h"

namespace {

namespace fs = std::filesystem;

const char* const kScript = R"JS(
var clicks = 0;
function doInit() { return {menuBarItemTitle: "0"}; }
function doClickMenuBarItem() { clicks += 1; return {menuBarItemTitle: "n", menuBarItemToolTip: "t"}; }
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
        host = std::make_unique<kestrune::Host>(
            kestrune::HostOptions{bundle, kestrune::platform::Choice::Headless});
        host->launch();
    }
    ~BenchHost() {
        host.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

BenchHost& benchHost() {
    static BenchHost instance;
    return instance;
}

void BM_EventThroughGateAndRunner(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = benchHost().host->delegate();
    for (auto _ : state) benchmark::DoNotOptimize(delegate.doAppleScriptWithEvent("clickmenubaritem"));
}
BENCHMARK(BM_EventThroughGateAndRunner);

void BM_BareHandlerCall(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = benchHost().host->delegate();
    delegate.doAppleScriptWithEvent("clickmenubaritem");  // loads the script
    const kestrune::AppleEvent call = kestrune::makeSubroutineCall("doclickmenubaritem", std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(delegate.script.mainScript->execute(call));
}
BENCHMARK(BM_BareHandlerCall);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_EventThroughGateAndRunner", "BM_BareHandlerCall"}});
}
