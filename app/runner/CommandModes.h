#pragma once
// The command's own thread: reading the command record, running the program in the synchronous
// or the interval mode, and handing registration and results to the main thread.

#include <memory>
#include <optional>
#include <string>

#include "Library/value/Value.h"
#include "app/runner/ChildProcess.h"

namespace kestrune::runner {

// What a command's thread asks of the main thread. Each call returns once the main thread has
// done it; meanwhile the pipes of the running program are kept drained (the task being
// registered, or the one named by drainWhileWaiting), however long the main thread takes.
class CommandThreadServices {
public:
    virtual ~CommandThreadServices() = default;
    virtual void addTask(const std::shared_ptr<ChildProcess>& task, const Value& commandRecord) = 0;
    virtual void removeTask(const std::shared_ptr<ChildProcess>& task, const Value& commandRecord) = 0;
    // Runs the handler through the runner with the arguments.
    virtual void callHandler(const std::string& handlerName, const List& arguments,
                             ChildProcess* drainWhileWaiting) = 0;
    virtual void log(const std::string& line) = 0;
};

// The thread's body: reads the record and runs its program in the record's mode.
void doCommand(const Value& commandRecord, CommandThreadServices& services);

// Synchronous mode: the list of standard output text, standard error text and exit status, each
// stream's text cut at maxKeptOutput (logged once, naming the handler).
List doCommand(const LaunchRequest& launch, const std::string& handlerName, const Value& commandDic,
               CommandThreadServices& services);

// Interval mode: a chunk of the chosen stream at most every interval seconds while the program
// runs; the last call carries the exit status. No handler: nothing is delivered.
void doCommand(const LaunchRequest& launch, const std::optional<std::string>& handler, float interval,
               OutputStream dataType, const Value& commandDic, CommandThreadServices& services);

}  // namespace kestrune::runner
