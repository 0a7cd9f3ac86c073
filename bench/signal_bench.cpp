// A distributed notification from its D-Bus signal to the script's handler (the signal rule, the
// user-info filter and the runner), against the bare call of the same handler with the same
// arguments, in one run, with the ratio of the two; and against the runner alone.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include "Library/notifications/NotificationUserInfo.h"
#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"
#include "platform/api/SystemNotifications.h"
#include "platform/linux/common/SignalNotification.h"

namespace {

using kestrune::platform::linuxdesktop::distributedNotificationFromSignal;

kestrune::bench::BenchHost& benchHost() {
    static kestrune::bench::BenchHost host(
        "function doInit() { return {}; }\n"
        "var seen = 0;\n"
        "function docom_example_Sync_Done(name, object, info) { seen += info.arg1; }\n");
    return host;
}

GVariant* parameters() {
    static GVariant* tuple = g_variant_ref_sink(g_variant_new_parsed("('done', 42, {'files': <[1, 2, 3]>})"));
    return tuple;
}

void BM_SignalToHandler(benchmark::State& state) {
    auto& delegate = benchHost().delegate();
    for (auto _ : state) {
        auto signal = distributedNotificationFromSignal(":1.7", "/com/example/Sync", "com.example.Sync", "Done", parameters());
        delegate.distributedNotifications(kestrune::platform::PostedNotification{
            std::move(signal.name), std::move(signal.object), std::move(signal.userInfo), std::nullopt});
    }
}
BENCHMARK(BM_SignalToHandler)->Unit(benchmark::kMicrosecond);

void BM_BareHandlerCall(benchmark::State& state) {
    const auto signal = distributedNotificationFromSignal(":1.7", "/com/example/Sync", "com.example.Sync", "Done", parameters());
    const kestrune::List argv{kestrune::Value(signal.name), signal.object,
                              kestrune::Value(kestrune::notifications::distributedUserInfo(signal.userInfo))};
    const kestrune::AppleEvent call = benchHost().preparedCall("docom_example_Sync_Done", argv);
    for (auto _ : state) benchmark::DoNotOptimize(benchHost().call(call));
}
BENCHMARK(BM_BareHandlerCall)->Unit(benchmark::kMicrosecond);

// The runner with the same arguments: what every handler call costs beside the script itself
// (the information records, the script file's date, the result), so the rule's own share shows.
void BM_RunnerCall(benchmark::State& state) {
    const auto signal = distributedNotificationFromSignal(":1.7", "/com/example/Sync", "com.example.Sync", "Done", parameters());
    const kestrune::List argv{kestrune::Value(signal.name), signal.object,
                              kestrune::Value(kestrune::notifications::distributedUserInfo(signal.userInfo))};
    for (auto _ : state) benchHost().delegate().doAppleScriptWithFunction("docom_example_Sync_Done", argv);
}
BENCHMARK(BM_RunnerCall)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_SignalToHandler", "BM_BareHandlerCall"}, {"BM_SignalToHandler", "BM_RunnerCall"}});
}
