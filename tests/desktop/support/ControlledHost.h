#pragma once
// The kestrune program on the test's desktop (KESTRUNE_PLATFORM=linux, --control), driven line
// by line: the test writes a control line, reads the reply lines it expects, and can look at
// what the program logged on standard error. WebKit renders in software here.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

class ControlledHost {
public:
    // Makes a bundle holding the script and starts the program on it.
    explicit ControlledHost(const std::string& script);
    ~ControlledHost();

    void write(const std::string& line);
    // The next line of standard output, or nothing after the timeout.
    std::optional<std::string> readLine(double timeoutSeconds = 10);
    // Writes the line and gives its one reply line.
    std::string ask(const std::string& line);
    // Runs JavaScript in a window through WebV/JS__ and gives the reply (JSON text).
    std::string evaluate(const std::string& window, const std::string& script);
    // Asks again until the reply satisfies the predicate; the last reply.
    std::string askUntil(const std::string& line, const std::function<bool(const std::string&)>& done,
                         double timeoutSeconds = 10);
    std::string errorOutput() const;
    bool logged(const std::string& fragment) const { return errorOutput().find(fragment) != std::string::npos; }
    bool waitForLog(const std::string& fragment, double timeoutSeconds = 10) const;
    pid_t pid() const { return pid_; }
    // quit, and the exit status.
    int quit();

private:
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

// Runs a shell command; its exit status.
int shell(const std::string& command);

}  // namespace kestrune::testing
