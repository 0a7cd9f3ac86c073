// The delegate's side of the shell command runner: the two commands, starting a command's
// thread, and the registry, which only the main thread touches.
#include <exception>
#include <system_error>
#include <thread>

#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"
#include "app/runner/ChildProcess.h"
#include "app/runner/CommandModes.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

// The text that ends every registered task at once; it is compared exactly, so any other text goes
// on to be looked up as a key.
const std::string kAllCommands = "*";

// Runs on the detached thread. The failure line goes through the services, which carry it to the
// main thread and wait until it is written there.
void runCommandThread(const Value& commandRecord, runner::CommandThreadServices& services) {
    // An exception must not end the process from a detached thread.
    try {
        runner::doCommand(commandRecord, services);
    } catch (const std::exception& e) {
        services.log(std::string("Command : failed: ") + e.what());
    }
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_doCommand(const CommandRequest& request, CommandReply&) {
    if (const Dictionary* record = request.record()) doCommand(Value(*record));
}

void TarnwickAppDelegate::handleAppleEvent_terminateCommand(const CommandRequest& request, CommandReply&) {
    if (const Value* value = request.value()) terminateCommand(*value);
}

// Connecting on each command stores the same two pointers again, and does so before the thread
// exists, so its first call finds a run loop. The thread gets its own copy of the record and a
// share of the services, since nothing joins it and it may outlive the delegate.
void TarnwickAppDelegate::doCommand(const Value& commandRecord) {
    commandThreadLink.connect(*this, platform_.runLoop());
    std::shared_ptr<runner::CommandThreadServices> services = commandThreadLink.services();
    try {
        std::thread([commandRecord, services] { runCommandThread(commandRecord, *services); }).detach();
    } catch (const std::system_error& e) {
        // Logged directly: this is the main thread, and the services would make it wait for a call
        // that only it can run.
        log::write(std::string("Command : cannot start a thread: ") + e.what());
    }
}

void TarnwickAppDelegate::terminateCommand(const Value& commandRecordOrAll) {
    if (const std::string* text = commandRecordOrAll.text(); text && *text == kAllCommands) {
        commandDicToTaskArrayDic.terminateAll();
        return;
    }
    // The key comes from the same function that addTaskToDic and removeTaskFromDic use, so the
    // value given here must yield the key the command was registered under.
    commandDicToTaskArrayDic.terminate(runner::CommandRegistry::registryKeyFor(commandRecordOrAll));
}

void TarnwickAppDelegate::addTaskToDic(const std::shared_ptr<runner::ChildProcess>& task, const Value& commandRecord) {
    commandDicToTaskArrayDic.add(runner::CommandRegistry::registryKeyFor(commandRecord), task);
}

void TarnwickAppDelegate::removeTaskFromDic(const std::shared_ptr<runner::ChildProcess>& task,
                                            const Value& commandRecord) {
    commandDicToTaskArrayDic.remove(runner::CommandRegistry::registryKeyFor(commandRecord), task);
}

}  // namespace kestrune
