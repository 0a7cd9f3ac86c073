// A kill -9 at any moment of a large store-back leaves the script file and the defaults each
// with their old content or their new one, and the next start removes what the killed write
// left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each start counts a generation in the script's properties and in the store; both are written
// back at quit, each megabytes long, so the writes take long enough to be cut.
const std::string kScript = R"(var properties = {generation: 0, ballast: ""};
function doInit() {
  const stored = Kestrune.send("Dict", "GetV", ["s", "generation", -1]);
  properties.generation += 1;
  properties.ballast = "p".repeat(8000000);
  Kestrune.send("Dict", "SetV", ["s", "generation", properties.generation]);
  Kestrune.send("Dict", "SetV", ["s", "ballast", "d".repeat(8000000)]);
  return {saveDict: true, menuBarItemTitle: properties.generation + " " + stored};
}
)";

class KilledStoreBack : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = copyBundle(fs::path(KESTRUNE_SOURCE_DIR) / "examples" / "Counter.app");
        std::ofstream(scriptPath(), std::ios::trunc) << kScript;
    }

    fs::path scriptPath() const { return bundle / "Contents/Resources/Scripts/main.scpt"; }
    fs::path defaultsFolder() const { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "kestrune"; }
    std::vector<std::string> arguments() const { return {"--headless", "--bundle", bundle.string()}; }

    // The title a clean start shows: "<properties' generation> <store's generation>".
    std::string titleAtStart() {
        const ProgramRun run = runKestrune(arguments(), {"state", "quit"});
        if (run.outputLines.empty()) return "(no state) " + run.errorOutput;
        const std::string& state = run.outputLines[0];
        const auto at = state.find("\"title\":\"");
        return at == std::string::npos ? state : state.substr(at + 9, state.find('"', at + 9) - at - 9);
    }

    bool temporaryFileBesideTheScript() const {
        for (const auto& entry : fs::directory_iterator(scriptPath().parent_path()))
            if (entry.path().filename().string().starts_with(".main.scpt.kestrune-")) return true;
        return false;
    }

    std::vector<std::string> namesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Starts the program, waits for its first state line, asks it to quit and kills it when
    // the moment comes: after the delay, or once a temporary file stands beside the script.
    void killDuringQuit(std::optional<std::chrono::milliseconds> delay) {
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::vector<std::string> args = arguments();
            std::vector<char*> argv{const_cast<char*>(KESTRUNE_BINARY)};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KESTRUNE_BINARY, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        ASSERT_EQ(write(in[1], "state\n", 6), 6);
        pollfd started{out[0], POLLIN, 0};
        ASSERT_EQ(poll(&started, 1, 60000), 1);
        ASSERT_EQ(write(in[1], "quit\n", 5), 5);
        if (delay) {
            std::this_thread::sleep_for(*delay);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!temporaryFileBesideTheScript() && std::chrono::steady_clock::now() < deadline) {}
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(in[1]);
        close(out[0]);
    }

    fs::path bundle;
};

TEST_F(KilledStoreBack, EachFileIsOldOrNewAndTheNextStartRemovesTheLeftovers) {
    ASSERT_EQ(titleAtStart(), "1 -1");  // generation 1 written back cleanly
    int generation = 1;
    const std::optional<std::chrono::milliseconds> moments[] = {std::nullopt, 0ms, 30ms, 100ms, 300ms};
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment ? std::to_string(moment->count()) + " ms after quit" : "when the temporary file appears");
        killDuringQuit(moment);
        if (!moment) EXPECT_TRUE(temporaryFileBesideTheScript());  // the kill did cut a write
        // The killed run counted generation + 1; each file holds it or the one before.
        const std::string title = titleAtStart();
        const int script = std::atoi(title.c_str()) - 1;
        const int stored = std::atoi(title.substr(title.find(' ') + 1).c_str());
        EXPECT_TRUE(script == generation || script == generation + 1) << title;
        EXPECT_TRUE(stored == generation || stored == generation + 1) << title;
        // That start stored back cleanly, after taking away what the killed one left.
        EXPECT_EQ(namesIn(scriptPath().parent_path()), std::vector<std::string>{"main.scpt"});
        EXPECT_EQ(namesIn(defaultsFolder()), std::vector<std::string>{"org.kestrune.example.counter.plist"});
        generation = script + 1;
    }
}

}  // namespace
}  // namespace kestrune::testing
