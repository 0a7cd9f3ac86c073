// A page's Kestrune.runHandler round trip (page to a script handler returning {result: n + 1}
// and back) beside a bare script-message round trip (postMessage answered by the UI process at
// once), on the desktop backend. Needs a display: run it inside a desktop session,
//   tests/desktop/desktop-session.sh build/bench/webview_bridge_bench
// Each iteration times 200 calls inside the page and reports the time of one.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Library/value/Conversion.h"
#include "app/Host.h"
#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCallsPerIteration = 200;

const char* const kScript = R"JS(
function doInit() {
  return {webViewWindow: {name: "Bench", x: 0, y: 0, width: 200, height: 100, visible: 1, html: "<title>bench</title>"}};
}
function doHandlerFromJavaScriptInc(n) { return {result: n + 1}; }
)JS";

class DesktopBenchHost {
public:
    DesktopBenchHost() {
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        bench_ = std::make_unique<kestrune::bench::BenchHost>(kScript, kestrune::platform::Choice::Linux);
        while (evaluate("document.title") != "bench") bench_->host().platform().runLoop().runFor(0.05);
        registerEchoHandler();
    }

    std::string evaluate(const std::string& script) {
        auto& windows = bench_->host().delegate().nameToWindowDic;
        if (windows.empty()) return {};
        return bench_->host().delegate().stringByEvaluatingJavaScriptFromString(*windows.front().window, script).value_or("");
    }
    // Runs the page's timing loop and waits for its result: milliseconds for all the calls.
    double timeInPage(const std::string& loop) {
        evaluate("window.benchDone = null; (" + loop + ")(); 0");
        std::string done;
        while ((done = evaluate("window.benchDone === null ? '' : String(window.benchDone)")).empty())
            bench_->host().platform().runLoop().runFor(0.001);
        return std::stod(done);
    }

private:
    // The bare channel: a script message handler of the UI process that answers at once.
    static void registerEchoHandler() {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* each = toplevels; each; each = each->next) {
            GtkWidget* child = GTK_IS_BIN(each->data) ? gtk_bin_get_child(GTK_BIN(each->data)) : nullptr;
            if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
            WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child));
            g_signal_connect(
                content, "script-message-with-reply-received::echo",
                G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
                    JSCValue* answer =
                        jsc_value_new_number(jsc_value_get_context(value), jsc_value_to_double(value) + 1);
                    webkit_script_message_reply_return_value(reply, answer);
                    g_object_unref(answer);
                    return TRUE;
                }),
                nullptr);
            webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
        }
        g_list_free(toplevels);
    }

    std::unique_ptr<kestrune::bench::BenchHost> bench_;  // made once the environment is set
};

DesktopBenchHost& benchHost() {
    static DesktopBenchHost instance;
    return instance;
}

const std::string kCalls = std::to_string(kCallsPerIteration);

void BM_RunHandlerRoundTrip(benchmark::State& state) {
    const std::string loop = "function () { var t = performance.now(), n = 0; for (var i = 0; i < " + kCalls +
                             "; i++) n = Kestrune.runHandler('Inc', n); window.benchDone = performance.now() - t; }";
    for (auto _ : state) state.SetIterationTime(benchHost().timeInPage(loop) / 1000 / kCallsPerIteration);
}
BENCHMARK(BM_RunHandlerRoundTrip)->UseManualTime()->Iterations(20);

void BM_BareScriptMessageRoundTrip(benchmark::State& state) {
    const std::string loop = "async function () { var t = performance.now(), n = 0; for (var i = 0; i < " + kCalls +
                             "; i++) n = await window.webkit.messageHandlers.echo.postMessage(n);"
                             " window.benchDone = performance.now() - t; }";
    for (auto _ : state) state.SetIterationTime(benchHost().timeInPage(loop) / 1000 / kCallsPerIteration);
}
BENCHMARK(BM_BareScriptMessageRoundTrip)->UseManualTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    return kestrune::bench::runWithRatios(argc, argv,
                                          {{"BM_RunHandlerRoundTrip/iterations:20/manual_time",
                                            "BM_BareScriptMessageRoundTrip/iterations:20/manual_time"}});
}
