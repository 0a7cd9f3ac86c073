/*
 * Runs a child program with pipes on its standard streams and, on top of that, a dbus-daemon with
 * its own configuration. A reader thread splits the child's output into lines and wakes waiters
 * through a condition variable; the waiting and reading methods look at the same vector under the
 * same mutex. The reader sets ended_ when the output closes, which releases waiters early.
 * waitForExit stores the exit status once, and the destructor turns to signals for a child not yet
 * reaped.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

extern char** environ;

namespace kestrune::testing {

namespace {

// The map holds one value per name, so an override replaces the inherited entry instead of
// standing beside it: PATH=/a overridden with /b leaves just PATH=/b.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overrides) all[name] = value;
    std::vector<std::string> merged;
    for (const auto& [name, value] : all) merged.push_back(name + "=" + value);
    return merged;
}

// The pointers reach into the strings themselves, so texts must outlive the list and stay
// unchanged. The null at the end marks where the array stops for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> environment) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; a stray copy of the input's
    // write end would hide the end of input from it. The dup2 copies made below do not carry the
    // flag, so streams 0, 1 and 2 stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> env = mergedEnvironment(environment);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    if (posix_spawnp(&pid_, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. If it kept out[1], the reader would not see the end of
    // the output after the child exits.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { readOutput(fd); });
}

Process::~Process() {
    closeInput();
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGTERM);
        // On a timeout the child is still unreaped, so it gets SIGKILL, which it cannot ignore,
        // and a blocking waitpid then collects it.
        if (waitForExit(5) == -1 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Joined last: the reader's loop ends when the pipe's write side closes, and it uses the mutex
    // and the lines until then.
    if (reader_.joinable()) reader_.join();
}

void Process::readOutput(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, std::size_t(got));
        std::lock_guard lock(mutex_);
        // One read may bring several lines or a part of one: "ab\ncd" adds the line "ab" and
        // leaves "cd" pending for the next read.
        for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
            lines_.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
        }
        arrived_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    // Last text without a newline still becomes a line.
    if (!pending.empty()) lines_.push_back(pending);
    ended_ = true;
    arrived_.notify_all();
}

void Process::writeLine(std::string_view line) {
    if (input_ < 0) return;
    std::string text(line);
    text += '\n';
    const char* data = text.data();
    std::size_t left = text.size();
    // write may take just a part of the text, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t written = write(input_, data, left);
        if (written <= 0) return;
        data += written;
        left -= std::size_t(written);
    }
}

void Process::closeInput() {
    if (input_ >= 0) close(std::exchange(input_, -1));
}

bool Process::waitFor(std::string_view fragment, double timeoutSeconds, std::size_t occurrences) {
    std::unique_lock lock(mutex_);
    const auto enough = [&] {
        std::size_t seen = 0;
        for (const std::string& line : lines_)
            if (line.find(fragment) != std::string::npos) ++seen;
        return seen >= occurrences;
    };
    // The end of the output also stops the wait, so a program that died is noticed before the
    // timeout. enough() is asked again because the wait can end either way. It counts lines, so a
    // line with the fragment twice counts once.
    return arrived_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return enough() || ended_; }) &&
           enough();
}

std::size_t Process::count(std::string_view fragment) {
    std::lock_guard lock(mutex_);
    std::size_t seen = 0;
    for (const std::string& line : lines_)
        if (line.find(fragment) != std::string::npos) ++seen;
    return seen;
}

std::vector<std::string> Process::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string Process::output() {
    std::string all;
    for (const std::string& line : lines()) all += line + "\n";
    return all;
}

int Process::waitForExit(double timeoutSeconds) {
    if (pid_ <= 0) return -1;
    // A child can be reaped just once, so later calls answer from the stored status.
    if (reaped_) return exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // A death by signal is told as a shell does: SIGKILL, 9, gives 137.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // What it wrote last is read before its status is given.
            std::unique_lock lock(mutex_);
            arrived_.wait_for(lock, std::chrono::seconds(2), [this] { return ended_; });
            return exitStatus_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

PrivateBus::PrivateBus(const std::string& type, const std::string& extraPolicy) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kestrune-bus-XXXXXX").string();
    root_ = mkdtemp(pattern.data()) ? pattern : "";
    const std::string socket = root_ + "/bus";
    std::ofstream(root_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>" << type << "</type><listen>unix:path=" << socket << "</listen>\n"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/>" << extraPolicy << "</policy></busconfig>\n";
    // With --nofork the daemon stays the direct child, so the Process holds the right pid to end
    // it.
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + root_ + "/bus.conf", "--nofork", "--nopidfile"});
    // The socket's file shows that the daemon has come up; 200 polls of 25 ms wait at most about
    // five seconds.
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    address_ = "unix:path=" + socket;
}

PrivateBus::~PrivateBus() {
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace kestrune::testing
