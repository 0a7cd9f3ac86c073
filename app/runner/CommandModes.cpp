/*
 * Runs one command from start to finish on its own thread and passes what the program wrote, with
 * its exit status, to a script handler. The record decides the mode: with an interval, the handler
 * is called repeatedly during the run, otherwise once after it. Both modes launch, register the
 * task, pump its pipes and unregister it, in that order. A failed launch skips registration and
 * yields results of the usual shape.
 */
#include "app/runner/CommandModes.h"

#include <chrono>

#include "Library/text/CaseMapping.h"
#include "Library/text/PathUtilities.h"
#include "app/runner/CommandRecord.h"
#include "app/runner/Utf8Chunks.h"

namespace kestrune::runner {

namespace {

// Put before the record's handler name, so "Done" calls "doCommandResultDone".
const std::string kResultHandlerPrefix = "doCommandResult";

LaunchRequest launchRequestFor(const CommandRecord& record) {
    return {record.commandPath, record.argvList, stringByExpandingTildeInPath(record.currentDirectory)};
}

OutputStream otherStream(OutputStream stream) {
    return stream == OutputStream::Output ? OutputStream::Error : OutputStream::Output;
}

// A program that cannot start answers as a shell would: nothing on standard output, the reason on
// standard error, and the shell's exit status for it, so the script learns that it failed.
List launchFailureResults(const LaunchRequest& launch, const LaunchFailure& failure, CommandThreadServices& services) {
    services.log("Command : cannot run " + launch.programPath + " : " + failure.reason);
    // The same three places as a finished run, so a handler needs no separate case: a path that
    // does not exist gives "", the reason and 127.
    return {Value(""), Value(failure.reason), Value::int32(failure.exitStatus)};
}

void logDiscardedOutput(ChildProcess& task, const std::string& handlerName, CommandThreadServices& services) {
    if (task.takeDiscardNotice()) services.log("Command: output of " + handlerName + " beyond 64 MiB discarded");
}

// The exit status field holds 0 until the program is reaped, which would read as success, so a
// running program reports a missing value instead.
Value statusOf(const ChildProcess& task) {
    return task.hasEnded() ? Value::int32(task.exitStatus()) : Value::missingValue();
}

}  // namespace

void doCommand(const Value& commandRecord, CommandThreadServices& services) {
    const std::optional<CommandRecord> record = readCommandRecord(commandRecord);
    if (!record) {
        services.log("Command : parameter error");
        return;
    }
    const LaunchRequest launch = launchRequestFor(*record);
    if (record->interval) {
        // Any text but "error", in whatever case, selects standard output.
        const OutputStream dataType = lowercased(record->outputType) == "error" ? OutputStream::Error
                                                                                 : OutputStream::Output;
        doCommand(launch, record->handler, *record->interval, dataType, commandRecord, services);
        return;
    }
    const std::string handlerName = kResultHandlerPrefix + record->handler.value_or("");
    List results = doCommand(launch, handlerName, commandRecord, services);
    // The program has run by now even when nobody receives its results.
    if (!record->handler || record->handler->empty()) return;
    results.push_back(commandRecord);
    // No task is named for draining, as the program has ended and its pipes are closed.
    services.callHandler(handlerName, results, nullptr);
}

List doCommand(const LaunchRequest& launch, const std::string& handlerName, const Value& commandDic,
               CommandThreadServices& services) {
    ChildProcess::Launched launched = ChildProcess::launch(launch);
    if (const auto* failure = std::get_if<LaunchFailure>(&launched))
        return launchFailureResults(launch, *failure, services);
    const std::shared_ptr<ChildProcess> task = std::get<std::shared_ptr<ChildProcess>>(std::move(launched));
    // Registering before pumping lets the script terminate the program while this thread waits for
    // its end.
    services.addTask(task, commandDic);
    task->pumpUntilEnded();
    logDiscardedOutput(*task, handlerName, services);
    services.removeTask(task, commandDic);
    return {Value(decodeUtf8(task->take(OutputStream::Output))), Value(decodeUtf8(task->take(OutputStream::Error))),
            Value::int32(task->exitStatus())};
}

void doCommand(const LaunchRequest& launch, const std::optional<std::string>& handler, float interval,
               OutputStream dataType, const Value& commandDic, CommandThreadServices& services) {
    const std::string handlerName = kResultHandlerPrefix + handler.value_or("");
    // Declared ahead of the lambdas, which capture it by reference: it is still null when a launch
    // failure is delivered, and set for later chunks.
    std::shared_ptr<ChildProcess> task;
    auto deliver = [&](List results) {
        if (!handler) return;
        results.push_back(commandDic);
        services.callHandler(handlerName, results, task.get());
    };
    auto deliverChunk = [&](std::string chunk, Value status) {
        List results{Value(""), Value(""), std::move(status)};
        results[dataType == OutputStream::Output ? 0 : 1] = Value(std::move(chunk));
        deliver(std::move(results));
    };

    ChildProcess::Launched launched = ChildProcess::launch(launch);
    if (const auto* failure = std::get_if<LaunchFailure>(&launched)) {
        deliver(launchFailureResults(launch, *failure, services));
        return;
    }
    task = std::get<std::shared_ptr<ChildProcess>>(std::move(launched));
    // Set before addTask, which may already read the pipes. The other stream is still read, so the
    // program cannot block on it.
    task->keep(otherStream(dataType), false);
    services.addTask(task, commandDic);
    // One decoder serves the whole run, because a read may end in the middle of a multi-byte
    // character.
    Utf8ChunkDecoder decoder;
    for (;;) {
        task->pumpFor(std::chrono::duration<double>(interval));
        // A quiet program causes no empty calls: the wait goes on past the interval until data
        // arrives. Once the stream is closed this wait would return at once, so the interval alone
        // paces the loop.
        if (!task->hasData(dataType) && task->isOpen(dataType)) task->pumpUntilDataOrClosed(dataType);
        // Read once, before delivering. The program may end while callHandler drains it; the loop
        // then takes another turn to collect the last bytes and report the status.
        const bool ended = task->hasEnded();
        logDiscardedOutput(*task, handlerName, services);
        std::string chunk = decoder.decode(task->take(dataType), ended);
        if (!chunk.empty())
            deliverChunk(std::move(chunk), statusOf(*task));
        else if (ended)
            deliverChunk("", statusOf(*task));
        if (ended) break;
    }
    services.removeTask(task, commandDic);
}

}  // namespace kestrune::runner
