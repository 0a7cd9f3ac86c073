#include "app/runner/ChildProcess.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <thread>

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

LaunchFailure launchFailureFor(const GError& error) {
    const bool notExecutable = error.domain == G_SPAWN_ERROR &&
                               (error.code == G_SPAWN_ERROR_ACCES || error.code == G_SPAWN_ERROR_PERM ||
                                error.code == G_SPAWN_ERROR_NOEXEC || error.code == G_SPAWN_ERROR_ISDIR);
    return {error.message, notExecutable ? 126 : 127};
}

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
    std::vector<const char*> argv;
    argv.push_back(request.programPath.c_str());
    for (const std::string& argument : request.arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    // GLib closes every other descriptor in the child, reports exec and chdir failures with their
    // reasons, and its pipes are close-on-exec, so nothing of the host leaks into the program even
    // when another thread is starting one at the same moment.
    const auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL);
    GPid pid = 0;
    int outputFd = -1;
    int errorFd = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes_and_fds(request.workingDirectory.c_str(), argv.data(), nullptr, flags, nullptr,
                                          nullptr, -1, -1, -1, nullptr, nullptr, 0, &pid, nullptr, &outputFd,
                                          &errorFd, &error)) {
        LaunchFailure failure = launchFailureFor(*error);
        g_error_free(error);
        return failure;
    }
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
        if (pipe.keep) keepBytes(pipe, buffer.data(), std::size_t(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    closePipe(pipe);  // end of the stream, or a read error that will not go away
    return false;
}

void ChildProcess::keepBytes(Pipe& pipe, const char* bytes, std::size_t size) {
    const std::size_t room = maxKeptOutput - std::min(pipe.kept.size(), maxKeptOutput);
    pipe.kept.append(bytes, std::min(size, room));
    if (size > room) discarded_ = true;
}

bool ChildProcess::takeDiscardNotice() {
    if (!discarded_ || discardNoticed_) return false;
    discardNoticed_ = true;
    return true;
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
