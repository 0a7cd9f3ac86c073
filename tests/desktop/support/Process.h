#pragma once
// A program a desktop test starts and talks to: lines to its standard input, its standard output
// and error read as lines as they come. Killed and reaped when the object goes.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrune::testing {

class Process {
public:
    // environment adds to (or replaces in) the test's own environment.
    Process(std::vector<std::string> argv, std::map<std::string, std::string> environment = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void writeLine(std::string_view line);
    void closeInput();
    // Waits until a line holding the fragment came (counting from the first line), or the
    // timeout passed.
    bool waitFor(std::string_view fragment, double timeoutSeconds = 10, std::size_t occurrences = 1);
    std::size_t count(std::string_view fragment);
    std::vector<std::string> lines();
    std::string output();
    // Waits for the program to end by itself; -1 when it did not within the timeout (then killed).
    int waitForExit(double timeoutSeconds = 10);
    int pid() const { return pid_; }

private:
    void readOutput(int fd);

    int pid_ = -1;
    int input_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    int exitStatus_ = -1;
    bool reaped_ = false;
};

// A private D-Bus daemon of the given type ("system" or "session") with a socket in a temporary
// folder; extraPolicy goes into its default policy (a <deny .../>, say).
class PrivateBus {
public:
    explicit PrivateBus(const std::string& type, const std::string& extraPolicy = "");
    ~PrivateBus();
    const std::string& address() const { return address_; }

private:
    std::string root_;
    std::string address_;
    std::unique_ptr<Process> daemon_;
};

}  // namespace kestrune::testing
