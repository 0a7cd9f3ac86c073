/*
 * Runs the program as a child process, with pipes on its standard input and output and a file for
 * its standard error. The constructor writes the bundle and forks; after that ask sends one line
 * and takes one line back, with bytes beyond that line kept in buffered_ for the next read.
 * Replies are matched to lines by order alone, so a line sent through ask must give exactly one
 * line of output. Log checks read the error file afresh each time. quit ends the program in order,
 * and the destructor kills it if it still runs.
 */
#include "support/ControlledHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrune::testing {

namespace fs = std::filesystem;

namespace {

// The steady clock keeps timeouts right when the system's time is changed.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ControlledHost::ControlledHost(const std::string& script) {
    std::string pattern = (fs::temp_directory_path() / "kestrune-webview-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string.
    root_ = mkdtemp(pattern.data());
    const fs::path bundle = root_ / "Web.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
    // The test's process id is part of the identifier, so tests running side by side do not share
    // one.
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>org.kestrune.tests.webview"
        << getpid() << "</string><key>CFBundleName</key><string>Web</string></dict></plist>\n";
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << script;
    int in[2], out[2];
    // On failure pid_ stays -1, so the destructor has no process to kill.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    const std::string errors = (root_ / "stderr").string();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        // If the child kept the writing end of its own input, it would not see the end of input
        // when the test closes its side.
        close(in[1]);
        close(out[0]);
        setenv("KESTRUNE_PLATFORM", "linux", 1);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        execl(KESTRUNE_BINARY, KESTRUNE_BINARY, "--control", "--bundle", bundle.c_str(), static_cast<char*>(nullptr));
        // Reached only if the program could not be started; 127 is the shell's status for that.
        _exit(127);
    }
    close(in[0]);
    // With this copy open, readLine could not notice that the program had gone, as its output
    // would never end.
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

ControlledHost::~ControlledHost() {
    // After a successful quit pid_ is -1 and this is skipped, so no signal goes to a number the
    // system may have given to another process.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    std::error_code ignored;
    // The overload with an error code does not throw, as a destructor must not.
    fs::remove_all(root_, ignored);
}

void ControlledHost::write(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(input_, text.data(), text.size());
}

std::optional<std::string> ControlledHost::readLine(double timeoutSeconds) {
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        // Complete lines already buffered come first: a chunk "a\nb\n" gives a now, and b on the
        // next call without a read.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const double left = timeoutSeconds - secondsSince(start);
        if (left <= 0) return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        // The added millisecond rounds up, so 0.4 milliseconds left waits 1 instead of spinning on
        // 0. A timeout or an interrupted poll goes back to the time check above.
        if (poll(&ready, 1, int(left * 1000) + 1) <= 0) continue;
        char chunk[4096];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, std::size_t(got));
    }
}

std::string ControlledHost::ask(const std::string& line) {
    write(line);
    return readLine().value_or("(no answer)");
}

std::string ControlledHost::evaluate(const std::string& window, const std::string& script) {
    std::string escaped;
    for (char c : script) {
        // Quotes and backslashes would end or alter the JSON string. Line breaks are not escaped,
        // so a script must be a single line.
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return ask("send WebV JS__ [\"" + window + "\", \"" + escaped + "\"]");
}

// Asks at least once. The time is checked only between questions, so a last ask that gets no
// answer can add its own timeout.
std::string ControlledHost::askUntil(const std::string& line, const std::function<bool(const std::string&)>& done,
                                     double timeoutSeconds) {
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    do {
        reply = ask(line);
        if (done(reply)) return reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (secondsSince(start) < timeoutSeconds);
    return reply;
}

std::string ControlledHost::errorOutput() const {
    std::ifstream in(root_ / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ControlledHost::waitForLog(const std::string& fragment, double timeoutSeconds) const {
    const auto start = std::chrono::steady_clock::now();
    while (!logged(fragment)) {
        if (secondsSince(start) > timeoutSeconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int ControlledHost::quit() {
    write("quit");
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < 20) {
        // Collects the exit status without blocking. Clearing pid_ then tells the destructor that
        // there is nothing left to kill.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Out of time: pid_ is kept, so the destructor still ends the program.
    return -1;
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // system returns a wait status, not an exit code: a command that exits with 1 gives 256 on
    // Linux, which this turns back into 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestrune::testing
