#include "app/runner/ChildProcess.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <thread>
#include <utility>

extern char** environ;

namespace kestrune::runner {

namespace {

// Without a process descriptor the loop wakes this often to look for the program's end.
constexpr int kReapPollMilliseconds = 10;
// How often a condition that changes outside the loop is looked at.
constexpr int kOutsideConditionPollMilliseconds = 10;
// As good as for ever, and well within what the steady clock can count.
constexpr std::chrono::duration<double> kLongestPump = std::chrono::years(100);

std::int32_t exitStatusFor(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 0;
}

// The exit status a shell gives a program it cannot start: 126 when the file is there but cannot
// be run, 127 otherwise.
std::int32_t shellStatusFor(int error) {
    return error == EACCES || error == EPERM || error == ENOEXEC || error == EISDIR ? 126 : 127;
}

std::string quoted(const std::string& text) { return "“" + text + "”"; }

// posix_spawn gives one error for a failing chdir and a failing exec alike; the folder says which.
int folderError(const std::string& path) {
    struct stat folder {};
    if (stat(path.c_str(), &folder) != 0) return errno;
    if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
    return access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

LaunchFailure launchFailureFor(const LaunchRequest& request, int error) {
    if (const int folder = folderError(request.workingDirectory))
        return {"Failed to change to directory " + quoted(request.workingDirectory) + " (" + g_strerror(folder) + ")",
                127};
    return {"Failed to execute child process " + quoted(request.programPath) + " (" + g_strerror(error) + ")",
            shellStatusFor(error)};
}

// Pipe ends and file actions for one launch, released on every way out.
class SpawnPlumbing {
public:
    SpawnPlumbing() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnPlumbing() {
        posix_spawn_file_actions_destroy(&actions_);
        for (int fd : {output_[0], output_[1], error_[0], error_[1]})
            if (fd >= 0) close(fd);
    }
    SpawnPlumbing(const SpawnPlumbing&) = delete;
    SpawnPlumbing& operator=(const SpawnPlumbing&) = delete;

    // Standard input from /dev/null, the two pipes on standard output and error, every other
    // descriptor closed, then the working directory. The pipes are close-on-exec, so a program
    // another thread starts at the same moment does not inherit them.
    int prepare(const std::string& workingDirectory) {
        if (pipe2(output_, O_CLOEXEC) != 0 || pipe2(error_, O_CLOEXEC) != 0) return errno;
        int failed = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!failed) failed = posix_spawn_file_actions_adddup2(&actions_, output_[1], STDOUT_FILENO);
        if (!failed) failed = posix_spawn_file_actions_adddup2(&actions_, error_[1], STDERR_FILENO);
        if (!failed) failed = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        if (!failed) failed = posix_spawn_file_actions_addchdir_np(&actions_, workingDirectory.c_str());
        return failed;
    }

    int spawn(pid_t& pid, const char* path, const std::vector<char*>& argv) {
        return posix_spawn(&pid, path, &actions_, nullptr, argv.data(), environ);
    }

    // The read ends, now the caller's; the write ends stay with the child alone.
    std::pair<int, int> takeReadEnds() {
        close(output_[1]);
        close(error_[1]);
        output_[1] = error_[1] = -1;
        return {std::exchange(output_[0], -1), std::exchange(error_[0], -1)};
    }

private:
    posix_spawn_file_actions_t actions_;
    int output_[2] = {-1, -1};
    int error_[2] = {-1, -1};
};

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::clamp<long long>(left.count(), 0, INT_MAX));
}

}  // namespace

ChildProcess::Launched ChildProcess::launch(const LaunchRequest& request) {
    // The path is taken as it stands: a relative one would be looked up in the working directory
    // the child changes to, which is not what a script naming "echo" means.
    if (!g_path_is_absolute(request.programPath.c_str()))
        return LaunchFailure{"“" + request.programPath + "” is not a full path", 127};
    std::vector<std::string> words{request.programPath};
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    auto argvOf = [](std::vector<std::string>& strings) {
        std::vector<char*> argv;
        for (std::string& word : strings) argv.push_back(word.data());
        argv.push_back(nullptr);
        return argv;
    };

    // posix_spawn starts the program without copying the host's memory map, which a fork of a
    // process holding a script engine pays for on every launch.
    SpawnPlumbing plumbing;
    if (const int error = plumbing.prepare(request.workingDirectory))
        return LaunchFailure{std::string("Failed to set up the program's pipes (") + g_strerror(error) + ")", 127};
    pid_t pid = 0;
    int error = plumbing.spawn(pid, request.programPath.c_str(), argvOf(words));
    if (error == ENOEXEC) {
        // A file without "#!" that may be run is a shell script, as a shell would take it.
        std::vector<std::string> shellWords{"/bin/sh"};
        shellWords.insert(shellWords.end(), words.begin(), words.end());
        error = plumbing.spawn(pid, "/bin/sh", argvOf(shellWords));
    }
    if (error) return launchFailureFor(request, error);
    const auto [outputFd, errorFd] = plumbing.takeReadEnds();
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, outputFd, errorFd));
}

ChildProcess::ChildProcess(pid_t pid, int outputFd, int errorFd) : pid_(pid) {
    output_.fd = outputFd;
    error_.fd = errorFd;
    setNonBlocking(outputFd);
    setNonBlocking(errorFd);
    // The child is not reaped yet, so the id cannot have been reused.
    // Through syscall(): this glibc's <sys/pidfd.h> declares pidfd_open without C linkage.
    pidFd_ = int(syscall(SYS_pidfd_open, pid, 0));
}

ChildProcess::~ChildProcess() {
    closePipe(output_);
    closePipe(error_);
    if (pidFd_ >= 0) close(pidFd_);
}

void ChildProcess::terminate() {
    std::lock_guard lock(reapMutex_);
    if (!reaped_) kill(pid_, SIGTERM);
}

void ChildProcess::keep(OutputStream stream, bool kept) {
    pipe(stream).keep = kept;
    if (!kept) pipe(stream).kept.clear();
}

void ChildProcess::pumpUntilEnded() { pump(std::nullopt, {}); }

void ChildProcess::pumpFor(std::chrono::duration<double> duration) {
    // Longer waits would overflow the clock into a deadline already past.
    duration = std::min(duration, kLongestPump);
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(duration);
    pump(deadline, {});
    // A program that ended early still takes the whole time, so deliveries keep their spacing.
    std::this_thread::sleep_until(deadline);
}

void ChildProcess::pumpUntilDataOrClosed(OutputStream stream) {
    pump(std::nullopt, [this, stream] { return hasData(stream) || !isOpen(stream); });
}

void ChildProcess::pumpUntil(const std::function<bool()>& condition) {
    pump(std::nullopt, condition, kOutsideConditionPollMilliseconds);
}

std::string ChildProcess::take(OutputStream stream) {
    std::string bytes;
    bytes.swap(pipe(stream).kept);
    return bytes;
}

void ChildProcess::pump(std::optional<Clock::time_point> deadline, const std::function<bool()>& done,
                        std::optional<int> recheckEveryMilliseconds) {
    auto capTimeout = [](int timeout, int cap) { return timeout < 0 ? cap : std::min(timeout, cap); };
    while (!ended_ && !(done && done())) {
        int timeout = deadline ? millisecondsUntil(*deadline) : -1;
        if (deadline && timeout == 0) return;
        if (pidFd_ < 0) timeout = capTimeout(timeout, kReapPollMilliseconds);
        if (recheckEveryMilliseconds) timeout = capTimeout(timeout, *recheckEveryMilliseconds);

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        for (int fd : {output_.fd, error_.fd, pidFd_})
            if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
        // A failing poll (out of kernel memory) is retried after a pause rather than spun on.
        if (poll(fds.data(), count, timeout) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(kReapPollMilliseconds));

        // One read per stream and turn, so that a program writing faster than we read cannot keep
        // the loop from its deadline or from the other stream.
        readOnce(output_);
        readOnce(error_);
        tryReap();
    }
    if (ended_) drainAfterEnd();
}

bool ChildProcess::readOnce(Pipe& pipe) {
    if (pipe.fd < 0) return false;
    std::array<char, 65536> buffer;
    ssize_t n = 0;
    do {
        n = read(pipe.fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        if (pipe.keep) pipe.kept.append(buffer.data(), std::size_t(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    closePipe(pipe);  // end of the stream, or a read error that will not go away
    return false;
}

void ChildProcess::tryReap() {
    std::lock_guard lock(reapMutex_);
    if (reaped_) return;
    int status = 0;
    const pid_t result = waitpid(pid_, &status, WNOHANG);
    if (result == 0 || (result < 0 && errno == EINTR)) return;
    // ECHILD: something else in the process collected it; it has ended either way.
    reaped_ = true;
    ended_ = true;
    exitStatus_ = result == pid_ ? exitStatusFor(status) : -1;
    // The registry may hold the task long after this (a key that never equals itself is never
    // found to be removed), so nothing of the host stays open with it.
    if (pidFd_ >= 0) close(pidFd_);
    pidFd_ = -1;
}

// Everything the program wrote is in the pipes by now. A program it started in the background may
// still hold them open; its later output is not waited for.
void ChildProcess::drainAfterEnd() {
    while (readOnce(output_)) {}
    while (readOnce(error_)) {}
    closePipe(output_);
    closePipe(error_);
}

void ChildProcess::closePipe(Pipe& pipe) {
    if (pipe.fd < 0) return;
    close(pipe.fd);
    pipe.fd = -1;
}

}  // namespace kestrune::runner
