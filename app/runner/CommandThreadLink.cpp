#include "app/runner/CommandThreadLink.h"

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/RunLoop.h"

namespace kestrune::runner {

namespace {

// A command thread's wait for its main-thread call.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
    }
    bool isDone() {
        std::lock_guard lock(mutex);
        return done;
    }
};

// Travels with the queued call and completes the wait when the run loop lets go of the call:
// after running it, or unrun when the loop is torn down first.
struct CompletionSignal {
    explicit CompletionSignal(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
    CompletionSignal(const CompletionSignal&) = delete;  // a copy's end would complete too early
    CompletionSignal& operator=(const CompletionSignal&) = delete;
    std::shared_ptr<Completion> completion;
    ~CompletionSignal() {
        std::lock_guard lock(completion->mutex);
        completion->done = true;
        completion->finished.notify_all();
    }
};

void reportDropped(const std::string& what) {
    // The system log may be gone with the host.
    std::fprintf(stderr, "Command : the host has shut down; dropped %s\n", what.c_str());
}

}  // namespace

struct CommandThreadLink::State {
    std::mutex mutex;
    TarnwickAppDelegate* delegate = nullptr;
    platform::RunLoop* runLoop = nullptr;
};

class CommandThreadLink::MainThreadServices : public CommandThreadServices {
public:
    explicit MainThreadServices(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void addTask(const std::shared_ptr<ChildProcess>& task, const Value& commandRecord) override {
        perform("a registration", [task, commandRecord](TarnwickAppDelegate& d) { d.addTaskToDic(task, commandRecord); },
                task.get());
    }
    void removeTask(const std::shared_ptr<ChildProcess>& task, const Value& commandRecord) override {
        perform("an unregistration",
                [task, commandRecord](TarnwickAppDelegate& d) { d.removeTaskFromDic(task, commandRecord); },
                task.get());
    }
    void callHandler(const std::string& handlerName, const List& arguments, ChildProcess* drainWhileWaiting) override {
        perform(
            "the result for " + handlerName,
            [handlerName, arguments](TarnwickAppDelegate& d) {
                d.doAppleScriptWithArray(List{Value(handlerName), Value(arguments)});
            },
            drainWhileWaiting);
    }
    void log(const std::string& line) override {
        perform("the log line \"" + line + "\"", [line](TarnwickAppDelegate&) { log::write(line); }, nullptr);
    }

private:
    // The run loop's call is queued without waiting and waited for here, so that the thread holds
    // the run loop only while queueing, under the lock that shutdown takes, and can drain the
    // program's pipes while it waits.
    void perform(const std::string& what, std::function<void(TarnwickAppDelegate&)> work, ChildProcess* drain) {
        auto completion = std::make_shared<Completion>();
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->runLoop) {
                reportDropped(what);
                return;
            }
            auto signal = std::make_shared<CompletionSignal>(completion);
            state_->runLoop->performOnMainThread(
                [state = state_, what, work = std::move(work), signal] {
                    TarnwickAppDelegate* delegate = nullptr;
                    {
                        std::lock_guard lock(state->mutex);
                        delegate = state->delegate;
                    }
                    if (delegate)
                        work(*delegate);
                    else
                        reportDropped(what);
                },
                false);
        }
        if (drain) drain->pumpUntil([&completion] { return completion->isDone(); });
        completion->wait();
    }

    std::shared_ptr<State> state_;
};

CommandThreadLink::CommandThreadLink()
    : state_(std::make_shared<State>()), services_(std::make_shared<MainThreadServices>(state_)) {}

CommandThreadLink::~CommandThreadLink() {
    std::lock_guard lock(state_->mutex);
    state_->delegate = nullptr;
    state_->runLoop = nullptr;
}

void CommandThreadLink::connect(TarnwickAppDelegate& delegate, platform::RunLoop& runLoop) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = &delegate;
    state_->runLoop = &runLoop;
}

std::shared_ptr<CommandThreadServices> CommandThreadLink::services() const { return services_; }

}  // namespace kestrune::runner
