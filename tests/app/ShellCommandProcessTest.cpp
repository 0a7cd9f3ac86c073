// The command runner below the delegate: real programs, real pipes, a recording stand-in for the
// main thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/runner/ChildProcess.h"
#include "app/runner/CommandModes.h"
#include "app/runner/CommandRecord.h"
#include "app/runner/CommandRegistry.h"
#include "app/runner/Utf8Chunks.h"

namespace kestrune::runner {
namespace {

namespace fs = std::filesystem;

// Records what a command thread asks of the main thread.
class RecordingServices : public CommandThreadServices {
public:
    // The arguments are, in order, the standard output text, the standard error text, the exit
    // status and the command record. The status is a missing value while the program still runs.
    struct Call {
        std::string handlerName;
        List arguments;
    };

    // Keeps a share of the task, so that a test can still reach it after the program has ended and
    // ask it to terminate again.
    void addTask(const std::shared_ptr<ChildProcess>& task, const Value&) override {
        std::lock_guard lock(mutex_);
        registered_.push_back(task);
        changed_.notify_all();
    }
    void removeTask(const std::shared_ptr<ChildProcess>&, const Value&) override {
        std::lock_guard lock(mutex_);
        ++unregistered_;
        changed_.notify_all();
    }
    void callHandler(const std::string& handlerName, const List& arguments, ChildProcess*) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({handlerName, arguments});
        changed_.notify_all();
    }
    // Wakes nobody, because no test waits for a log line; they are read once doCommand has
    // returned.
    void log(const std::string& line) override {
        std::lock_guard lock(mutex_);
        logLines_.push_back(line);
    }

    // True as soon as at least this many tasks were registered, false if that has not happened
    // within a minute, so a stuck command fails a test instead of hanging it.
    bool waitForRegistered(std::size_t count) {
        return waitFor([&] { return registered_.size() >= count; });
    }
    bool waitForUnregistered(std::size_t count) {
        return waitFor([&] { return unregistered_ >= count; });
    }
    // Wait with waitForRegistered first: an index not yet filled makes at() throw.
    std::shared_ptr<ChildProcess> registered(std::size_t i) {
        std::lock_guard lock(mutex_);
        return registered_.at(i);
    }
    // Returns a copy made under the lock, so a test can walk through it while a command thread
    // adds further calls.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex_);
        return logLines_;
    }

private:
    // The condition is evaluated with the mutex held. It must read the fields directly and not go
    // through calls() or registered(), which would lock the same mutex again.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), condition);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<ChildProcess>> registered_;
    std::size_t unregistered_ = 0;
    std::vector<Call> calls_;
    std::vector<std::string> logLines_;
};

LaunchRequest shell(const std::string& script) { return {"/bin/sh", {"-c", script}, fs::temp_directory_path()}; }

// Keys are stored in the case given, which lets the tests check that reading them ignores case.
Dictionary fields(std::vector<std::pair<std::string, Value>> entries) {
    Dictionary record;
    for (auto& [key, value] : entries) record.set(Value(key), std::move(value));
    return record;
}

// No child of this test process is left unreaped.
bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Expects text at this place; use it for entries 0 and 1 of a result.
std::string textAt(const List& results, std::size_t i) { return *results.at(i).text(); }
// The status is a number only in a final result. Calls made while the program runs hold a missing
// value here, so they must not be passed in.
std::int32_t statusAt(const List& results) { return results.at(2).number()->asInt32(); }

TEST(ShellCommandProcess, SynchronousModeAnswersOutputErrorAndStatus) {
    RecordingServices services;
    // Without a handler and an interval, doCommand returns only when the program has ended, and
    // gives its results back directly instead of through callHandler.
    const List results = doCommand(shell("printf 'out'; printf 'err' >&2; exit 3"), Value("record"), services);
    EXPECT_EQ(textAt(results, 0), "out");
    EXPECT_EQ(textAt(results, 1), "err");
    EXPECT_EQ(statusAt(results), 3);
    EXPECT_TRUE(services.waitForUnregistered(1));
    EXPECT_TRUE(noChildLeft());
}

TEST(ShellCommandProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    RecordingServices services;
    const List results =
        doCommand({"/bin/echo", {"$HOME", "a b", "*"}, fs::temp_directory_path()}, Value("record"), services);
    // echo joins its arguments with single spaces. A shell in between would have expanded $HOME
    // and the star.
    EXPECT_EQ(textAt(results, 0), "$HOME a b *\n");
}

TEST(ShellCommandProcess, BothStreamsOfTensOfMegabytesAreCollectedInFull) {
    // Standard error first: a runner that read standard output to its end before touching
    // standard error would leave the program blocked on a full pipe for ever.
    RecordingServices services;
    const List results = doCommand(
        shell("head -c 20000000 /dev/zero | tr '\\0' e >&2; head -c 30000000 /dev/zero | tr '\\0' o"),
        Value("record"), services);
    EXPECT_EQ(textAt(results, 0).size(), 30000000u);
    EXPECT_EQ(textAt(results, 1).size(), 20000000u);
    // The error stream consists of 'e' only, so any other character than 'o' here would mean that
    // the two streams were mixed or damaged.
    EXPECT_EQ(textAt(results, 0).find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(statusAt(results), 0);
}

TEST(ShellCommandProcess, IntervalModeDiscardsTheUndeliveredStreamWhileReadingIt) {
    RecordingServices services;
    // Only standard output is wanted, but the 20 MB on standard error must still be read.
    // Otherwise the program would block on a full pipe and never reach "echo done".
    doCommand(shell("head -c 20000000 /dev/zero | tr '\\0' e >&2; echo done"), std::string("H"), 0.05f,
              OutputStream::Output, Value("record"), services);
    const auto calls = services.calls();
    ASSERT_FALSE(calls.empty());
    std::string delivered;
    for (const auto& call : calls) {
        delivered += textAt(call.arguments, 0);
        // The stream that is not delivered keeps its place as empty text, so the handler's
        // argument positions do not shift.
        EXPECT_EQ(textAt(call.arguments, 1), "");
    }
    EXPECT_EQ(delivered, "done\n");
    EXPECT_EQ(statusAt(calls.back().arguments), 0);
}

TEST(ShellCommandProcess, IntervalModeDeliversChunksWhileRunningAndTheStatusLast) {
    RecordingServices services;
    // The pause of 1 second spans several intervals of 0.2, so "one" is delivered while the
    // program still runs and "three" comes in a later call.
    doCommand(shell("echo one; sleep 1; echo two >&2; echo three"), std::string("Tick"), 0.2f, OutputStream::Output,
              Value("record"), services);
    const auto calls = services.calls();
    // How many calls there are depends on timing, so only a lower bound is checked here and the
    // joined text further down.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().handlerName, "doCommandResultTick");
    EXPECT_EQ(textAt(calls.front().arguments, 0), "one\n");
    EXPECT_TRUE(calls.front().arguments.at(2).isMissingValue());
    std::string delivered;
    for (const auto& call : calls) delivered += textAt(call.arguments, 0);
    // "two" went to standard error and is therefore not part of the delivery.
    EXPECT_EQ(delivered, "one\nthree\n");
    EXPECT_EQ(statusAt(calls.back().arguments), 0);
    EXPECT_EQ(calls.back().arguments.at(3), Value("record"));
    // Written as i + 1 < size() to leave out the last call, the only one with a status, without
    // subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_TRUE(calls[i].arguments.at(2).isMissingValue());
}

TEST(ShellCommandProcess, IntervalModeEndsWithAnEmptyCallWhenTheLastChunkWasAlreadyDelivered) {
    RecordingServices services;
    // Several intervals pass while the program sleeps, but with nothing new on the chosen stream
    // no call is made until the end.
    doCommand(shell("echo early; exec sleep 1"), std::string(""), 0.1f, OutputStream::Error, Value("record"),
              services);
    const auto calls = services.calls();
    // Standard output is not delivered, so the only call is the final one, to "doCommandResult".
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handlerName, "doCommandResult");
    EXPECT_EQ(textAt(calls[0].arguments, 0), "");
    EXPECT_EQ(textAt(calls[0].arguments, 1), "");
    EXPECT_EQ(statusAt(calls[0].arguments), 0);
}

TEST(ShellCommandProcess, IntervalModeWithoutHandlerDeliversNothingButStillRunsAndUnregisters) {
    RecordingServices services;
    // With no handler name there is nobody to deliver to, so "x" is read and dropped. The task
    // must still be unregistered, or the registry would go on listing a finished command.
    doCommand(shell("echo x"), std::nullopt, 0.05f, OutputStream::Output, Value("record"), services);
    EXPECT_TRUE(services.calls().empty());
    EXPECT_TRUE(services.waitForUnregistered(1));
}

TEST(ShellCommandProcess, AnIntervalOfCenturiesStillHoldsBackTheFirstDelivery) {
    // The thread sleeps for the whole interval, so it is left behind; the services outlive the test.
    auto services = std::make_shared<RecordingServices>();
    std::thread([services] {
        // 1e10 seconds is about 317 years, or 1e19 nanoseconds, more than a signed 64-bit count
        // can hold (about 9.2e18). A wait that overflowed could end at once and deliver early.
        doCommand(shell("echo now"), std::string("H"), 1e10f, OutputStream::Output, Value("r"), *services);
    }).detach();
    // Shows that the command was started, so that the absence of calls below comes from the
    // interval and not from a thread that has yet to run.
    ASSERT_TRUE(services->waitForRegistered(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(services->calls().empty());
}

TEST(ShellCommandProcess, ACharacterSplitAtAChunkBorderIsDeliveredWhole) {
    // "é" is C3 A9; the program writes its first byte, waits past a delivery, then the second.
    RecordingServices services;
    // The octal escapes 303 and 251 are the bytes C3 and A9. The pause of 0.6 seconds is longer
    // than the interval of 0.2, so a delivery falls between them and has to hold C3 back.
    doCommand(shell("printf 'a\\303'; sleep 0.6; printf '\\251b'"), std::string("H"), 0.2f, OutputStream::Output,
              Value("record"), services);
    std::string delivered;
    for (const auto& call : services.calls()) delivered += textAt(call.arguments, 0);
    // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
    // \xA9 escape.
    EXPECT_EQ(delivered, "a\xC3\xA9" "b");
}

// A file the program creates once it is ready to be signalled.
class ReadyMark {
public:
    // The process id keeps test processes running side by side apart. A file left from before is
    // removed, as it would report readiness too early.
    ReadyMark() : path_(fs::temp_directory_path() / ("kestrune-ready-" + std::to_string(getpid()))) {
        fs::remove(path_);
    }
    ~ReadyMark() { fs::remove(path_); }
    // A shell command for use inside a script; the quotes keep a path with spaces in one piece.
    std::string touch() const { return "touch '" + path_.string() + "'"; }
    bool wait() const {
        // Looks every 10 milliseconds, 6000 times at most, which makes about a minute before
        // giving up.
        for (int i = 0; i < 6000 && !fs::exists(path_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path_);
    }

private:
    fs::path path_;
};

TEST(ShellCommandProcess, TerminationEndsTheProgramAndTheOutputSoFarIsAnswered) {
    RecordingServices services;
    ReadyMark ready;
    List results;
    // doCommand blocks until the program ends, so it needs its own thread while this one sends the
    // request. The exec makes sleep take over the shell's process, so the signal hits the sleep
    // itself. The mark is touched after the echo, so "before" has been written by then.
    std::thread command(
        [&] { results = doCommand(shell("echo before; " + ready.touch() + "; exec sleep 30"), Value("r"), services); });
    ASSERT_TRUE(services.waitForRegistered(1));
    ASSERT_TRUE(ready.wait());
    services.registered(0)->terminate();
    // results is written by the other thread and may be read only after this join.
    command.join();
    EXPECT_EQ(textAt(results, 0), "before\n");
    // A program ended by a signal is reported the way shells do it, as 128 plus the signal number:
    // 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(statusAt(results), 128 + SIGTERM);
    // Once reaped, a further request signals nothing.
    services.registered(0)->terminate();
    EXPECT_TRUE(noChildLeft());
}

TEST(ShellCommandProcess, AProgramIgnoringTerminationKeepsRunning) {
    RecordingServices services;
    ReadyMark ready;
    List results;
    std::thread command([&] {
        results = doCommand(shell("trap '' TERM; echo ready; " + ready.touch() + "; sleep 1; echo survived"),
                            Value("r"), services);
    });
    ASSERT_TRUE(services.waitForRegistered(1));
    // The script sets its trap before it touches the mark. A signal sent earlier could still find
    // the default action in place and end the shell.
    ASSERT_TRUE(ready.wait());
    services.registered(0)->terminate();
    command.join();
    // The request is a plain SIGTERM with no stronger signal after it, so the program runs to its
    // own end and its status is 0.
    EXPECT_EQ(textAt(results, 0), "ready\nsurvived\n");
    EXPECT_EQ(statusAt(results), 0);
}

TEST(ShellCommandProcess, ABackgroundProgramHoldingThePipesDoesNotDelayTheResult) {
    RecordingServices services;
    // The background sleep inherits both pipes, so neither reaches its end for 30 seconds. The
    // result therefore has to follow the shell's exit and not wait for end of file. The shell
    // writes the sleep's process id to standard error for the clean-up below.
    const List results = doCommand(shell("sleep 30 & echo $! >&2; echo parent"),
                                   Value("r"), services);
    EXPECT_EQ(textAt(results, 0), "parent\n");
    EXPECT_EQ(statusAt(results), 0);
    // The background sleep outlives the shell, holding both pipes open.
    const pid_t sleeper = std::stoi(textAt(results, 1));
    kill(sleeper, SIGKILL);
}

TEST(ShellCommandProcess, HostDescriptorsWithoutCloseOnExecDoNotLeakIntoPrograms) {
    const int leaky = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(leaky, 0);
    RecordingServices services;
    const std::string fd = std::to_string(leaky);
    // $$ is the shell's own process id, so the script looks for the same descriptor number in its
    // own table under /proc. The descriptor must stay open here until the command has returned, or
    // there would be nothing to inherit.
    const List results =
        doCommand(shell("[ -e /proc/$$/fd/" + fd + " ] && echo leaked || echo closed"), Value("r"), services);
    close(leaky);
    EXPECT_EQ(textAt(results, 0), "closed\n");
}

TEST(ShellCommandProcess, ProgramsRunInTheirWorkingDirectoryAndAnExecutableWithoutInterpreterLineIsAShellScript) {
    const fs::path folder = fs::temp_directory_path() / ("kestrune-plain-script-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path script = folder / "plain";
    // The temporary stream is closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(script) << "echo \"$0 $1 $(pwd)\"\n";
    chmod(script.c_str(), 0755);
    RecordingServices services;
    // The file has no "#!" line, so the system cannot execute it directly and it has to be handed
    // to a shell, with its path as $0 and "arg" as $1.
    const List results = doCommand({script.string(), {"arg"}, folder.string()}, Value("r"), services);
    // pwd may print the folder with symbolic links resolved, so the expected path is made
    // canonical.
    EXPECT_EQ(textAt(results, 0), script.string() + " arg " + fs::canonical(folder).string() + "\n");
    EXPECT_EQ(statusAt(results), 0);
    fs::remove_all(folder);
}

TEST(ShellCommandProcess, ProgramsReadEndOfInputRatherThanTheHostsInput) {
    RecordingServices services;
    // cat copies its input until the end. With the host's input it could wait for ever or print
    // something; here it ends at once and only "end" appears.
    const List results = doCommand(shell("cat; echo end"), Value("r"), services);
    EXPECT_EQ(textAt(results, 0), "end\n");
}

class ShellCommandLaunchFailure : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kestrune-runner-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        // A valid script that merely lacks the execute permission, so the refusal can only come
        // from its mode.
        notExecutable_ = folder_ / "plain.sh";
        std::ofstream(notExecutable_) << "#!/bin/sh\necho hi\n";
        chmod(notExecutable_.c_str(), 0644);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    fs::path notExecutable_;
};

TEST_F(ShellCommandLaunchFailure, AnswersTheReasonOnStandardErrorWithTheShellsStatus) {
    struct Case {
        LaunchRequest launch;
        std::int32_t status;
    };
    // 127 stands for a program or working folder that is not found, 126 for something that exists
    // but cannot be executed, such as a folder. The bare name "echo" fails even with /bin as
    // working folder, so it is looked up neither in PATH nor there.
    const std::vector<Case> cases = {
        {{"/nonexistent/program", {}, folder_}, 127},
        {{notExecutable_, {}, folder_}, 126},
        {{folder_, {}, folder_}, 126},
        {{"/bin/echo", {}, folder_ / "missing-folder"}, 127},
        {{"echo", {}, "/bin"}, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launch.programPath + " in " + c.launch.workingDirectory);
        RecordingServices services;
        const List results = doCommand(c.launch, Value("r"), services);
        EXPECT_EQ(textAt(results, 0), "");
        EXPECT_FALSE(textAt(results, 1).empty());
        EXPECT_EQ(statusAt(results), c.status);
        const auto lines = services.logLines();
        // A failed launch writes one line, which has to hold both the program's path and the
        // reason given as standard error.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.launch.programPath), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(textAt(results, 1)), std::string::npos) << lines[0];
        EXPECT_TRUE(services.calls().empty());
    }
}

TEST_F(ShellCommandLaunchFailure, IntervalModeCallsTheHandlerOnceWithTheReason) {
    RecordingServices services;
    // Standard output is the chosen stream, yet the reason arrives in the standard error place: a
    // launch failure is passed on whichever stream was asked for.
    doCommand({"/nonexistent/program", {}, folder_}, std::string("H"), 0.05f, OutputStream::Output, Value("r"),
              services);
    const auto calls = services.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(textAt(calls[0].arguments, 0), "");
    EXPECT_NE(textAt(calls[0].arguments, 1).find("/nonexistent/program"), std::string::npos);
    EXPECT_EQ(statusAt(calls[0].arguments), 127);
    EXPECT_EQ(calls[0].arguments.at(3), Value("r"));
}

TEST(ShellCommandRecordReading, FieldsAreReadWhateverTheLabelCase) {
    // Labels are matched in any case, but values such as "ERROR" and "Echo" keep theirs. Numbers
    // in the argument list turn into their decimal text, so 5 and 0.5 become "5" and "0.5".
    const auto record = readCommandRecord(Value(fields({{"CommandPath", Value("/bin/echo")},
                                                        {"ARGVLIST", Value(List{Value("hi"), Value::int32(5),
                                                                                Value::float64(0.5)})},
                                                        {"Handler", Value("Echo")},
                                                        {"OutputType", Value("ERROR")},
                                                        {"currentDirectory", Value("/tmp")}})));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->commandPath, "/bin/echo");
    EXPECT_EQ(record->argvList, (std::vector<std::string>{"hi", "5", "0.5"}));
    EXPECT_EQ(record->handler, "Echo");
    EXPECT_EQ(record->outputType, "ERROR");
    EXPECT_EQ(record->currentDirectory, "/tmp");
    // A missing interval stays empty and does not become 1, unlike one that is present but
    // unusable.
    EXPECT_FALSE(record->interval);
}

TEST(ShellCommandRecordReading, DefaultsAndRefusals) {
    const auto bare = readCommandRecord(Value(fields({{"commandpath", Value("/bin/true")}})));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->argvList.empty());
    EXPECT_EQ(bare->currentDirectory, "~/");
    EXPECT_EQ(bare->outputType, "standard");
    EXPECT_FALSE(bare->handler);

    // A single text in place of the argument list counts as a list of one.
    const auto single = readCommandRecord(Value(fields({{"commandpath", Value("/bin/echo")}, {"argvlist", Value("x")}})));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->argvList, (std::vector<std::string>{"x"}));

    // Three refusals: no command path, a path that is a number, which is not converted as
    // arguments are, and a value that is not a record at all.
    EXPECT_FALSE(readCommandRecord(Value(fields({{"argvlist", Value(List{})}}))));
    EXPECT_FALSE(readCommandRecord(Value(fields({{"commandpath", Value::int32(1)}}))));
    EXPECT_FALSE(readCommandRecord(Value("/bin/echo")));
}

TEST(ShellCommandRecordReading, IntervalsThatAreNotAboveZeroMeanOneSecond) {
    // "soon" holds no number and a list cannot be read as one; like 0 and -1, both fall back to 1
    // second instead of making the record unusable.
    const std::vector<std::pair<Value, float>> cases = {
        {Value::float64(0.5), 0.5f}, {Value::int32(2), 2.0f},  {Value::int32(0), 1.0f},    {Value::int32(-1), 1.0f},
        {Value("0.25"), 0.25f},      {Value("soon"), 1.0f},    {Value(List{}), 1.0f},
    };
    for (const auto& [interval, seconds] : cases) {
        const auto record =
            readCommandRecord(Value(fields({{"commandpath", Value("/bin/true")}, {"interval", interval}})));
        ASSERT_TRUE(record && record->interval);
        EXPECT_FLOAT_EQ(*record->interval, seconds);
    }
}

TEST(ShellCommandRegistryKey, NameFieldInAnyCaseElseTheRecordItself) {
    EXPECT_EQ(CommandRegistry::registryKeyFor(Value(fields({{"NaMe", Value("job1")}, {"commandpath", Value("/x")}}))),
              Value("job1"));
    const Value unnamed(fields({{"commandpath", Value("/x")}, {"argvlist", Value(List{Value::int32(1)})}}));
    EXPECT_EQ(CommandRegistry::registryKeyFor(unnamed), unnamed);
    // An equal record in another field order is the same key.
    CommandRegistry registry;
    // Only the key is of interest here, so no task is attached.
    registry.add(CommandRegistry::registryKeyFor(unnamed), nullptr);
    // Besides the order of the fields, the argument differs in kind: 1 as an integer and 1.0 as a
    // real compare equal, so both records give one key.
    const Value reordered(fields({{"argvlist", Value(List{Value::float64(1.0)})}, {"commandpath", Value("/x")}}));
    EXPECT_EQ(registry.count(CommandRegistry::registryKeyFor(reordered)), 1u);
    // A plain text is its own key, so a command named "job1" can be found by its name alone.
    EXPECT_EQ(CommandRegistry::registryKeyFor(Value("job1")), Value("job1"));
}

TEST(ShellCommandUtf8, ChunksAreDecodedWithSplitCharactersHeldBack) {
    struct Case {
        std::vector<std::string> chunks;  // the last one ends the stream
        std::vector<std::string> texts;
    };
    // In the second case C3 is held back after "a" and joined to A9 in the next chunk. A byte that
    // can never be valid, such as FF, empties its whole chunk, "bad" included, but the chunk after
    // it is decoded normally. The NUL case passes its length, 8, because a plain literal would end
    // at the NUL.
    const std::vector<Case> cases = {
        {{"plain", ""}, {"plain", ""}},
        {{"a\xC3", "\xA9z", ""}, {"a", "\xC3\xA9z", ""}},
        {{"\xF0\x9F", "\x98", "\x80!"}, {"", "", "\xF0\x9F\x98\x80!"}},
        {{"ok", "bad\xFF", "fine"}, {"ok", "", "fine"}},
        {{"cut\xE2\x82"}, {""}},
        {{std::string("nul\0byte", 8)}, {std::string("nul\0byte", 8)}},
        {{"\xED\xA0\x80"}, {""}},  // an encoded surrogate is not UTF-8
    };
    for (const Case& c : cases) {
        // A fresh decoder for each case, since it carries held-back bytes from one chunk to the
        // next.
        Utf8ChunkDecoder decoder;
        for (std::size_t i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ(decoder.decode(c.chunks[i], i + 1 == c.chunks.size()), c.texts[i]) << "chunk " << i;
    }
    EXPECT_EQ(decodeUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // Decoding in one go has no later chunk to wait for, so a character cut off at the end empties
    // the whole text and not just its last byte.
    EXPECT_EQ(decodeUtf8("caf\xC3"), "");
}

}  // namespace
}  // namespace kestrune::runner
