#pragma once
// A program started for the script: launched by full path with its arguments (no shell, no
// search path), standard output and standard error each on a pipe of its own, standard input
// from /dev/null. The command's thread reads both pipes while the program runs, so a program
// never blocks on a full pipe, and reaps it; any thread may ask it to terminate.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace kestrune::runner {

struct LaunchRequest {
    std::string programPath;
    std::vector<std::string> arguments;
    std::string workingDirectory;  // "~" already expanded
};

// Why a program could not be started, with the exit status a shell reports for it.
struct LaunchFailure {
    std::string reason;
    std::int32_t exitStatus;  // 126: not executable; 127: anything else
};

enum class OutputStream { Output, Error };

// Kept output waiting to be taken stops here, per stream; bytes beyond it are read (the program
// never blocks) and discarded.
inline constexpr std::size_t maxKeptOutput = std::size_t(64) << 20;

class ChildProcess {
public:
    using Launched = std::variant<std::shared_ptr<ChildProcess>, LaunchFailure>;
    static Launched launch(const LaunchRequest& request);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Any thread. Sends SIGTERM, the polite request; a program that ignores it keeps running.
    // Does nothing once the program has been reaped, so a reused process id is never signalled.
    void terminate();

    // --- the command thread's side ---

    // Bytes of a stream that is not kept are read and discarded. Both are kept at first.
    void keep(OutputStream stream, bool kept);
    void pumpUntilEnded();
    void pumpFor(std::chrono::duration<double> duration);
    // Until kept bytes of the stream are waiting, the stream is closed, or the program ended.
    void pumpUntilDataOrClosed(OutputStream stream);
    // Until the condition, which changes outside this object, holds or the program ended; used
    // while the thread waits for the main thread.
    void pumpUntil(const std::function<bool()>& condition);

    bool hasEnded() const { return ended_; }
    // Once ended: the exit code, or 128 + the signal number that ended it.
    std::int32_t exitStatus() const { return exitStatus_; }
    bool isOpen(OutputStream stream) const { return pipe(stream).fd >= 0; }
    bool hasData(OutputStream stream) const { return !pipe(stream).kept.empty(); }
    // The kept bytes read so far; they are not handed out again.
    std::string take(OutputStream stream);
    // True once bytes of either stream were discarded for the cap; the first time only, so the
    // loss is logged once.
    bool takeDiscardNotice();

private:
    struct Pipe {
        int fd = -1;
        bool keep = true;
        std::string kept;
    };
    void keepBytes(Pipe& pipe, const char* bytes, std::size_t size);
    using Clock = std::chrono::steady_clock;

    ChildProcess(pid_t pid, int outputFd, int errorFd);
    Pipe& pipe(OutputStream stream) { return stream == OutputStream::Output ? output_ : error_; }
    const Pipe& pipe(OutputStream stream) const { return stream == OutputStream::Output ? output_ : error_; }
    // recheckEvery: how often done() is looked at when no pipe or the program's end wakes us.
    void pump(std::optional<Clock::time_point> deadline, const std::function<bool()>& done,
              std::optional<int> recheckEveryMilliseconds = std::nullopt);
    // True when bytes were read; false when none are waiting or the stream has ended.
    bool readOnce(Pipe& pipe);
    void tryReap();
    void drainAfterEnd();
    static void closePipe(Pipe& pipe);

    const pid_t pid_;
    int pidFd_ = -1;  // readable once the program has ended; -1 where the kernel has none
    Pipe output_;
    Pipe error_;
    bool ended_ = false;
    std::int32_t exitStatus_ = 0;
    bool discarded_ = false;
    bool discardNoticed_ = false;
    // Guards reaping against terminate(), which may run on another thread.
    std::mutex reapMutex_;
    bool reaped_ = false;
};

}  // namespace kestrune::runner
