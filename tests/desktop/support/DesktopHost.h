#pragma once
// The kestrune program on the desktop backend with --control, running a script of the test in a
// bundle of its own; its log lines and state come back through the Process.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/Process.h"

namespace kestrune::testing {

class DesktopHost {
public:
    // The script's doRun should log "ready"; start() waits for it.
    DesktopHost(const std::string& script, std::map<std::string, std::string> environment = {});
    ~DesktopHost();

    Process& process() { return *process_; }
    bool start();
    // The next state line as JSON text.
    std::string state();

private:
    std::filesystem::path root_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<Process> process_;
};

// The folder of the test's peers (tests/desktop/peers).
std::filesystem::path peersFolder();

}  // namespace kestrune::testing
