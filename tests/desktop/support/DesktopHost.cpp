/*
 * Builds a throwaway bundle around a test's script, starts the program on it and talks to it by
 * lines on its standard input. start() comes first, since it waits for the script's own "ready"
 * line; state() then writes a request and picks the answer out of all the output so far. The
 * destructor asks for a quit and ends the process before the bundle's folder is removed.
 */
#include "support/DesktopHost.h"

#include <unistd.h>

#include <fstream>

namespace kestrune::testing {

namespace fs = std::filesystem;

DesktopHost::DesktopHost(const std::string& script, std::map<std::string, std::string> environment)
    : environment_(std::move(environment)) {
    std::string pattern = (fs::temp_directory_path() / "kestrune-host-XXXXXX").string();
    root_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
    const fs::path bundle = root_ / "Watcher.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    fs::copy_file(fs::path(KESTRUNE_SOURCE_DIR) / "examples/Counter.app/Contents/Info.plist", bundle / "Contents/Info.plist");
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << script;
    // emplace keeps a value the test passed in, so a test can still choose another platform.
    environment_.emplace("KESTRUNE_PLATFORM", "linux");
    process_ = std::make_unique<Process>(
        std::vector<std::string>{KESTRUNE_BINARY, "--bundle", bundle.string(), "--control"}, environment_);
}

DesktopHost::~DesktopHost() {
    process_->writeLine("quit");
    process_->waitForExit(5);
    process_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

bool DesktopHost::start() { return process_->waitFor("ready", 15); }

std::string DesktopHost::state() {
    // Counting first makes the wait look for a new line: with two state lines already received, it
    // waits for the third.
    const std::size_t before = process_->count("{\"statusItem\"");
    process_->writeLine("state");
    process_->waitFor("{\"statusItem\"", 5, before + 1);
    std::string last;
    for (const std::string& line : process_->lines())
        if (line.rfind("{\"statusItem\"", 0) == 0) last = line;
    return last;
}

fs::path peersFolder() { return fs::path(KESTRUNE_SOURCE_DIR) / "tests/desktop/peers"; }

}  // namespace kestrune::testing
