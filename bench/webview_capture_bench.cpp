// A capture of a 1000 x 3000 page to PNG and to PDF through the capture command, beside WebKit's
// bare full-document snapshot of the same page, on the desktop backend, one run each. Needs a
// display: run it inside a desktop session,
//   tests/desktop/desktop-session.sh build/bench/webview_capture_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/Host.h"
#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"

namespace {

namespace fs = std::filesystem;

// The 3000 px body is five times the 600 px window height, so a full capture must go beyond what
// is visible. Hues run from 0 to 354 in steps of 6, giving the 60 rows different colours. The
// title is what the constructor waits for.
const char* const kScript = R"JS(
function doInit() {
  var rows = '';
  for (var i = 0; i < 60; i++)
    rows += '<p style="height: 40px; background: hsl(' + (i * 6) + ', 70%, 60%)">row ' + i + ' of the report</p>';
  return {webViewWindow: {name: "Page", x: 0, y: 0, width: 1000, height: 600,
          html: '<title>bench</title><body style="margin: 0; height: 3000px">' + rows + '</body>'}};
}
)JS";

class CaptureBenchHost {
public:
    CaptureBenchHost() {
        // Set before the host exists, because WebKit reads the variable from the environment when
        // it starts.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        bench_ = std::make_unique<kestrune::bench::BenchHost>(kScript, kestrune::platform::Choice::Linux);
        auto& window = *bench_->host().delegate().nameToWindowDic.front().window;
        // The page loads asynchronously and makes progress while the run loop turns, so the title
        // is polled between slices of 0.05.
        while (bench_->host().delegate().stringByEvaluatingJavaScriptFromString(window, "document.title") != "bench")
            bench_->host().platform().runLoop().runFor(0.05);
        bareSnapshot();  // the first rendering lays the page out; none of the three pays for it
    }

    // PNG and PDF take the same path through savePdf and differ here just in the file name. The
    // returned text is empty on success and otherwise describes the error.
    std::string capture(const std::string& name) {
        const kestrune::Value path((bench_->folder() / name).string());
        return bench_->host().delegate().savePdf(&path);
    }
    // WebKit delivers the snapshot through a callback, so the run loop is turned until the flag is
    // set, making the call synchronous for the benchmark.
    void bareSnapshot() {
        bool done = false;
        webkit_web_view_get_snapshot(
            view(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer flag) {
                // The finished surface belongs to the caller and is destroyed unread, as only the
                // time to produce it counts. On failure it is null, and the flag is still set.
                if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                    cairo_surface_destroy(surface);
                *static_cast<bool*>(flag) = true;
            },
            &done);
        bench_->host().platform().runLoop().runUntil([&] { return done; }, 10);
    }

private:
    // Finds the web view through GTK, as the direct child of a top-level window, and returns null
    // when there is none. The list is the caller's to free, but the widgets in it are borrowed.
    static WebKitWebView* view() {
        WebKitWebView* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* each = toplevels; each && !found; each = each->next) {
            GtkWidget* child = GTK_IS_BIN(each->data) ? gtk_bin_get_child(GTK_BIN(each->data)) : nullptr;
            if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
        }
        g_list_free(toplevels);
        return found;
    }

    std::unique_ptr<kestrune::bench::BenchHost> bench_;  // made once the environment is set
};

CaptureBenchHost& benchHost() {
    static CaptureBenchHost instance;
    return instance;
}

void BM_CaptureToPng(benchmark::State& state) {
    // An error text marks the run as failed in the report, so a capture that went wrong is not
    // taken for a fast one.
    for (auto _ : state)
        if (const std::string error = benchHost().capture("page.png"); !error.empty()) state.SkipWithError(error.c_str());
}
// The fixed count adds "/iterations:1" to the registered name, which the ratio pairs in main
// repeat.
BENCHMARK(BM_CaptureToPng)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CaptureToPdf(benchmark::State& state) {
    for (auto _ : state)
        if (const std::string error = benchHost().capture("page.pdf"); !error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_CaptureToPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareFullDocumentSnapshot(benchmark::State& state) {
    for (auto _ : state) benchHost().bareSnapshot();
}
BENCHMARK(BM_BareFullDocumentSnapshot)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // Opens the window and does the first rendering ahead of the timed runs. With a single
    // iteration each, that cost would otherwise fall wholly on the first benchmark.
    benchHost();
    // The bare snapshot runs last yet divides both captures, which works because the reporter
    // computes ratios after all runs are in.
    return kestrune::bench::runWithRatios(argc, argv,
                                          {{"BM_CaptureToPng/iterations:1", "BM_BareFullDocumentSnapshot/iterations:1"},
                                           {"BM_CaptureToPdf/iterations:1", "BM_BareFullDocumentSnapshot/iterations:1"}});
}
