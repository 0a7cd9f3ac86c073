// A watch over 10,000 folders set up and torn down, against the floor of walking the same tree
// with opendir, in one run, with the ratio of the two.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/api/FolderEvents.h"
#include "platform/api/RunLoop.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBranches = 100;  // 100 folders of 99 folders each, with the top: 10,000

// The tree, made once and removed at exit.
struct Tree {
    fs::path root;
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "kestrune-folders-XXXXXX").string();
        root = mkdtemp(pattern.data());
        for (int i = 0; i < kBranches; ++i)
            for (int j = 0; j < kBranches - 1; ++j)
                fs::create_directories(root / std::to_string(i) / std::to_string(j));
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Tree& tree() {
    static Tree instance;
    return instance;
}

kestrune::platform::RunLoop& runLoop() {
    static kestrune::platform::RunLoop loop;
    return loop;
}

std::size_t walk(const std::string& folder) {
    DIR* directory = opendir(folder.c_str());
    if (!directory) return 0;
    std::size_t folders = 1;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (entry->d_type == DT_DIR && name != "." && name != "..") folders += walk(folder + "/" + name);
    }
    closedir(directory);
    return folders;
}

void BM_WatchSetUpAndTearDown(benchmark::State& state) {
    const std::string root = tree().root.string();
    for (auto _ : state) {
        kestrune::platform::FolderEventStream stream(runLoop(), {root}, 1.0, [](const std::vector<std::string>&) {});
        benchmark::DoNotOptimize(stream.watchedFolderCount());
    }
}
BENCHMARK(BM_WatchSetUpAndTearDown)->Unit(benchmark::kMillisecond);

void BM_WalkWithOpendir(benchmark::State& state) {
    const std::string root = tree().root.string();
    for (auto _ : state) benchmark::DoNotOptimize(walk(root));
}
BENCHMARK(BM_WalkWithOpendir)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_WatchSetUpAndTearDown", "BM_WalkWithOpendir"}});
}
