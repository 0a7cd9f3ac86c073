// The command runner below the delegate: starting and reaping a program, beside a bare
// posix_spawn and waitpid of the same program as the floor (their ratio prints at the end), and
// collecting large output from both pipes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "app/runner/CommandModes.h"
#include "bench/support/RatioReporter.h"

extern char** environ;

namespace {

using namespace kestrune;
using namespace kestrune::runner;

// The main thread's side done in place: the benchmark measures the runner, not the hop.
class InPlaceServices : public CommandThreadServices {
public:
    void addTask(const std::shared_ptr<ChildProcess>&, const Value&) override {}
    void removeTask(const std::shared_ptr<ChildProcess>&, const Value&) override {}
    void callHandler(const std::string&, const List&, ChildProcess*) override {}
    void log(const std::string&) override {}
};

void BM_LaunchAndReap(benchmark::State& state) {
    InPlaceServices services;
    const LaunchRequest launch{"/bin/true", {}, "/tmp"};
    for (auto _ : state) benchmark::DoNotOptimize(doCommand(launch, "result", Value("r"), services));
}
BENCHMARK(BM_LaunchAndReap)->Unit(benchmark::kMicrosecond);

void BM_BarePosixSpawnAndWait(benchmark::State& state) {
    char program[] = "/bin/true";
    char* const argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BarePosixSpawnAndWait)->Unit(benchmark::kMicrosecond);

// Megabytes on each stream, standard error written first.
void BM_CollectBothStreams(benchmark::State& state) {
    InPlaceServices services;
    const std::string bytes = std::to_string(state.range(0) * 1000000);
    const LaunchRequest launch{
        "/bin/sh", {"-c", "head -c " + bytes + " /dev/zero >&2; head -c " + bytes + " /dev/zero"}, "/tmp"};
    for (auto _ : state) benchmark::DoNotOptimize(doCommand(launch, "result", Value("r"), services));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2000000);
}
BENCHMARK(BM_CollectBothStreams)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_LaunchAndReap", "BM_BarePosixSpawnAndWait"}});
}
