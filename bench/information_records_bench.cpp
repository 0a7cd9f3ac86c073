// The two information records one handler call carries, as the runner makes them: on the Linux
// desktop (an Xvfb display with 20 client windows, each program its own process) against the
// headless desktop, with nothing changed in between, as for a burst of events. The desktop takes
// in what X has sent about the input (raw events, recorded warps) without asking the server
// anything; the records are built again only when something changed. Run inside
// tests/desktop/desktop-session.sh.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/Host.h"
#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"

namespace {

namespace fs = std::filesystem;

const char* const kScript = "function doInit() { return {menuBarItemTitle: \"0\"}; }";

// A host on the Linux desktop, beside 20 other programs' windows.
class DesktopHost {
public:
    DesktopHost() {
        for (int i = 0; i < 20; ++i) {
            const gchar* argv[] = {"xeyes", nullptr};
            GPid pid = 0;
            if (g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                              GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr))
                children_.push_back(pid);
        }
        bench_ = std::make_unique<kestrune::bench::BenchHost>(kScript, kestrune::platform::Choice::Linux);
        // Until the windows are mapped and the workspace has seen them.
        for (int turn = 0; turn < 40 && bench_->host().platform().workspace().runningApplications().size() < 21; ++turn)
            bench_->host().platform().runLoop().runFor(0.05);
        std::printf("desktop: %zu running applications\n", bench_->host().platform().workspace().runningApplications().size());
    }
    ~DesktopHost() {
        bench_.reset();
        for (GPid pid : children_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    kestrune::TarnwickAppDelegate& delegate() { return bench_->delegate(); }

private:
    std::vector<GPid> children_;
    std::unique_ptr<kestrune::bench::BenchHost> bench_;  // made once the windows are there
};

DesktopHost& desktopHost() {
    static DesktopHost host;
    return host;
}

kestrune::bench::BenchHost& headlessHost() {
    static kestrune::bench::BenchHost host(kScript);
    return host;
}

void BM_RecordsOnTheHeadlessDesktop(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = headlessHost().delegate();
    for (auto _ : state) benchmark::DoNotOptimize(delegate.makeArgv());
}
BENCHMARK(BM_RecordsOnTheHeadlessDesktop);

void BM_RecordsOnTheLinuxDesktop(benchmark::State& state) {
    kestrune::TarnwickAppDelegate& delegate = desktopHost().delegate();
    for (auto _ : state) benchmark::DoNotOptimize(delegate.makeArgv());
}
BENCHMARK(BM_RecordsOnTheLinuxDesktop);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "run inside tests/desktop/desktop-session.sh: the Linux desktop needs a display\n");
        return 2;
    }
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_RecordsOnTheLinuxDesktop", "BM_RecordsOnTheHeadlessDesktop"}});
}
