// Shell commands sent by a real script on the headless desktop, with real programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "Library/value/Conversion.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Every result handler logs its arguments as JSON: "<name> [out, err, status, record, count]".
const char* const kResultScript = R"JS(
function doInit() { return {}; }
function note(name, args) {
    console.log(name + " " + JSON.stringify([args[0], args[1], args[2], args[3], args.length]));
}
function doCommandResultEcho() { note("echo", arguments); }
function doCommandResultTick() { note("tick", arguments); }
function doCommandResultJob() { note("job", arguments); }
function doCommandResultMany() { note("many", arguments); }
function doCommandResultHome() { note("home", arguments); }
function doCommandResult() { note("unnamed", arguments); }
function doHandlerStart() {
    return {Command: {CommandPath: "/bin/sh", ArgvList: ["-c", "exec sleep 30"], Handler: "Job", Name: "viaSettings"}};
}
function doHandlerStop() { return {TerminateCommand: {NAME: "viaSettings"}}; }
function doCommandResultSize(out, err, status) {
    console.log("size " + JSON.stringify([out.length, err.length, status]));
}
)JS";

// Each test sends commands to a fresh host and then turns its run loop until the log shows what
// the script's handlers were given. The handlers run inside the script, so the log is how their
// arguments get back to the test. The programs are children of the test process itself, which lets
// waitpid tell when they are gone.
class ShellCommandTest : public HostFixture {
protected:
    void SetUp() override { startHost(kResultScript); }

    // The fields go out in the order and spelling given, which matters to tests that compare the
    // record handed back to the handler.
    void run(std::vector<std::pair<std::string, Descriptor>> fields) { send("Cmd_", "Run_", record(std::move(fields))); }
    static Descriptor shell(const std::string& script) { return list({text("-c"), text(script)}); }

    // Returns what follows the prefix, in log order, so back() is the latest call. Callers include
    // the trailing space in the prefix, which keeps one handler's name from matching a longer one.
    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : logLines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
        return found;
    }
    // Turns the run loop until the condition holds. A ticking timer wakes the loop, since some
    // conditions (files, reaped children) change without any event of the loop.
    bool waitFor(const std::function<bool()>& condition) {
        // The timer's handle stays in scope until runUntil has returned, so the loop keeps waking
        // for the whole wait.
        platform::Handle tick = host().platform().runLoop().scheduleRepeating(0.01, [] {});
        return runUntil(condition, 60);
    }
    // Returns as soon as enough lines are there and would not notice extra ones. A test that needs
    // an exact number has to compare the size afterwards.
    bool waitForLines(const std::string& prefix, std::size_t count) {
        return waitFor([&] { return linesStartingWith(prefix).size() >= count; });
    }
    // Every program has been reaped, and the calls its thread made since have been served.
    bool waitUntilNoChildLeft() {
        // waitpid gives 0 while children are still running and -1 with ECHILD once the process has
        // none, neither running nor zombie. errno means something only after the negative result,
        // hence the order of the two checks.
        const bool reaped = waitFor([] { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; });
        // A thread may have queued work for the main thread just before its program vanished.
        // Without these turns of the loop, a check that nothing was called could pass too early.
        host().platform().runLoop().runFor(0.3);
        return reaped;
    }
    // The call that carries the exit status 0.
    bool waitForFinalCall(const std::string& prefix) {
        // The status is the third logged argument and the record the fourth, so status 0 shows up
        // as ",0,{", while a call made during the run has ",null,{". Only the last line is
        // examined, and a program ending with another status makes the wait run out.
        return waitFor([&] {
            const auto lines = linesStartingWith(prefix);
            return !lines.empty() && lines.back().find(",0,{") != std::string::npos;
        });
    }
    // The count can exceed one, because programs started under the same name each keep their own
    // entry.
    std::size_t registeredUnder(const Value& key) { return delegate().commandDicToTaskArrayDic.count(key); }
    // A file each program appends a line to once it has written its output.
    fs::path markFile() { return fs::temp_directory_path() / ("kestrune-marks-" + std::to_string(getpid())); }
    // Before the first mark the file does not exist; the stream then fails to open, getline fails
    // at once and the result is 0.
    std::size_t marks() {
        std::ifstream in(markFile());
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }
    // The file name depends only on the process id, so tests run in one process share it. Marks
    // left behind would be counted by the next test.
    void TearDown() override { fs::remove(markFile()); }
};

TEST_F(ShellCommandTest, EchoCallsItsHandlerOnceWithOutputStatusRecordAndTheTwoInformationRecords) {
    run({{"commandpath", text("/bin/echo")}, {"argvlist", list({text("hi"), integer(5)})}, {"handler", text("Echo")}});
    ASSERT_TRUE(waitForLines("echo ", 1));
    // Waiting for the end of the program gives a wrongful second call time to reach the log before
    // the lines are counted.
    EXPECT_TRUE(waitUntilNoChildLeft());
    const auto lines = linesStartingWith("echo ");
    ASSERT_EQ(lines.size(), 1u);
    // The integer 5 reaches the program as the text "5" but comes back in the record as a number.
    // The closing 6 is the argument count; the handler logs just the first four.
    EXPECT_EQ(lines[0], R"(["hi 5\n","",0,{"commandpath":"/bin/echo","argvlist":["hi",5],"handler":"Echo"},6])");
}

// Handler "Echo" leads to doCommandResultEcho, so an empty name simply appended would lead to
// doCommandResult. The script defines that function to make such a call visible as "unnamed".
TEST_F(ShellCommandTest, WithoutHandlerOrWithAnEmptyOneTheProgramRunsAndNothingIsCalled) {
    run({{"commandpath", text("/bin/echo")}, {"argvlist", list({text("quiet")})}});
    run({{"commandpath", text("/bin/echo")}, {"handler", text("")}});
    ASSERT_TRUE(waitUntilNoChildLeft());
    EXPECT_TRUE(linesStartingWith("unnamed ").empty());
    EXPECT_TRUE(linesStartingWith("echo ").empty());
}

TEST_F(ShellCommandTest, ARecordWithoutCommandPathLogsAParameterErrorAndRunsNothing) {
    run({{"argvlist", list({text("x")})}, {"handler", text("Echo")}});
    send("Cmd_", "Run_", text("not a record"));
    // This one skips the event and hands the delegate a list directly, so the three malformed
    // requests are a record without a path, a plain text and a list. Each must log one error.
    delegate().doCommand(Value(List{Value("/bin/echo")}));
    ASSERT_TRUE(waitFor([&] { return loggedCount("Command : parameter error") == 3; }));
    EXPECT_TRUE(waitUntilNoChildLeft());
    EXPECT_TRUE(linesStartingWith("echo ").empty());
}

TEST_F(ShellCommandTest, IntervalModeDeliversEachLineWhileRunningAndEndsWithTheStatus) {
    run({{"commandpath", text("/bin/sh")},
         {"argvlist", shell("echo first; sleep 2; echo second")},
         {"handler", text("Tick")},
         {"interval", real(0.5)}});
    // Waiting for status 0 rather than for a number of lines is necessary because the chunk count
    // depends on timing.
    ASSERT_TRUE(waitForFinalCall("tick "));
    const auto lines = linesStartingWith("tick ");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines.front(), StartsWith(R"(["first\n","",null,{"comma)"));
    // The status is left open here: the second chunk may be delivered during the run or together
    // with the end of the program.
    EXPECT_THAT(lines[1], StartsWith(R"(["second\n","",)"));
    // Every call before the last must carry a null status, as the program was still running then.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i].find(",null,"), std::string::npos) << lines[i];
}

TEST_F(ShellCommandTest, OutputTypeErrorDeliversStandardErrorInSecondPlaceOnly) {
    run({{"commandpath", text("/bin/sh")},
         {"argvlist", shell("echo out; echo err >&2; sleep 0.5; echo more >&2")},
         {"handler", text("Tick")},
         {"interval", real(0.2)},
         {"OutputType", text("ERROR")}});
    ASSERT_TRUE(waitForFinalCall("tick "));
    std::string delivered;
    for (const std::string& line : linesStartingWith("tick ")) {
        // An empty first argument in each call shows that "out", written to standard output, is
        // never delivered.
        ASSERT_THAT(line, StartsWith(R"(["",")"));
        // The prefix [""," is five characters long, so the second string begins at index 5 and
        // runs to the next quote. An empty string yields a length of 0. The pieces are joined
        // because the split into chunks is a matter of timing.
        delivered += line.substr(5, line.find('"', 5) - 5);
    }
    // In a raw string \n is a backslash and an n, which is how JSON writes the line break in the
    // log.
    EXPECT_EQ(delivered, R"(err\nmore\n)");
}

TEST_F(ShellCommandTest, TerminationByNameEndsEveryProgramSharingItAndTheirOutputStillArrives) {
    // exec replaces the shell with sleep, so the termination hits the process that holds the
    // pipes. Had the shell started sleep as a child, that child could survive and keep them open.
    const std::string script = "echo before; echo x >> '" + markFile().string() + "'; exec sleep 30";
    for (const char* label : {"Name", "NAME"})
        run({{"commandpath", text("/bin/sh")}, {"argvlist", shell(script)}, {"handler", text("Job")}, {label, text("job1")}});
    // Both conditions are needed: the registration lets the name be found, and the mark proves
    // that "before" has been written. Terminating earlier could lose either program or its output.
    ASSERT_TRUE(waitFor([&] { return registeredUnder(Value("job1")) == 2 && marks() == 2; }));

    send("Cmd_", "Quit", record({{"name", text("job1")}}));
    // The entries must be gone by the time send returns, before the handlers' results are waited
    // for.
    EXPECT_EQ(registeredUnder(Value("job1")), 0u);
    ASSERT_TRUE(waitForLines("job ", 2));
    for (const std::string& line : linesStartingWith("job "))
        EXPECT_THAT(line, StartsWith(R"(["before\n","",143,{)"));
    EXPECT_TRUE(waitUntilNoChildLeft());
}

TEST_F(ShellCommandTest, TerminatingAllEndsEveryRegisteredProgramAndEmptiesTheRegistry) {
    const std::string script = "echo x >> '" + markFile().string() + "'; exec sleep 30";
    run({{"commandpath", text("/bin/sh")}, {"argvlist", shell(script)}, {"handler", text("Job")}, {"name", text("a")}});
    run({{"commandpath", text("/bin/sh")}, {"argvlist", shell(script)}, {"handler", text("Job")}, {"name", text("b")}});
    // Without a name the program is registered under its whole record, so the descriptor is kept
    // to build the same key below.
    const Descriptor unnamed = record({{"commandpath", text("/bin/sh")}, {"argvlist", shell(script)}, {"handler", text("Job")}});
    send("Cmd_", "Run_", unnamed);
    ASSERT_TRUE(waitFor([&] { return marks() == 3; }));
    // A program's registration reaches the main thread after it has started, so possibly after its mark.
    ASSERT_TRUE(waitFor([&] {
        return registeredUnder(Value("a")) == 1 && registeredUnder(Value("b")) == 1 &&
               registeredUnder(*valueFromDescriptor(unnamed)) == 1;
    }));

    // The text "*" in place of a record selects all registered programs, named or not.
    send("Cmd_", "Quit", text("*"));
    EXPECT_TRUE(delegate().commandDicToTaskArrayDic.empty());
    ASSERT_TRUE(waitForLines("job ", 3));
    // 143 is 128 plus 15, the usual way to report an end by SIGTERM. The three programs may finish
    // in any order, so each line is checked for the status alone.
    for (const std::string& line : linesStartingWith("job ")) EXPECT_NE(line.find(",143,"), std::string::npos) << line;
    EXPECT_TRUE(waitUntilNoChildLeft());
}

TEST_F(ShellCommandTest, TheSettingsRecordStartsAndTerminatesCommandsToo) {
    // This runs doHandlerStart, whose returned record carries the command. The later "Stop"
    // returns a TerminateCommand with the label in capitals, which must still match the name
    // registered here.
    send("KtRn", "RunH", record({{"handler", text("Start")}}));
    ASSERT_TRUE(waitFor([&] { return registeredUnder(Value("viaSettings")) == 1; }));
    send("KtRn", "RunH", record({{"handler", text("Stop")}}));
    ASSERT_TRUE(waitForLines("job ", 1));
    // The settings record hands the command record on with its labels lower-cased.
    EXPECT_THAT(linesStartingWith("job ")[0], StartsWith(R"(["","",143,{"commandpath":"/bin/sh",)"));
}

TEST_F(ShellCommandTest, TerminatingAnUnknownNameDoesNothing) {
    send("Cmd_", "Quit", record({{"name", text("nobody")}}));
    // An integer is neither a record with a name nor "*", so it must select nothing.
    send("Cmd_", "Quit", integer(3));
    EXPECT_TRUE(delegate().commandDicToTaskArrayDic.empty());
}

TEST_F(ShellCommandTest, WithoutCurrentDirectoryTheProgramRunsInTheHomeFolder) {
    run({{"commandpath", text("/bin/pwd")}, {"handler", text("Home")}});
    ASSERT_TRUE(waitForLines("home ", 1));
    // pwd prints the path with symbolic links resolved, so HOME is resolved too before comparing.
    // The test needs HOME to be set.
    const std::string home = fs::canonical(std::getenv("HOME")).string();
    EXPECT_THAT(linesStartingWith("home ")[0], StartsWith("[\"" + home + "\\n\","));
}

TEST_F(ShellCommandTest, AProgramThatCannotStartReportsTheReasonToItsHandler) {
    run({{"commandpath", text("/nonexistent/tool")}, {"handler", text("Echo")}});
    ASSERT_TRUE(waitForLines("echo ", 1));
    const std::string line = linesStartingWith("echo ")[0];
    EXPECT_THAT(line, StartsWith(R"(["",")"));
    // 127 is the status a shell gives for a command it cannot find. A failed start thus reaches
    // the handler like an ordinary end, and the log gets one line as well.
    EXPECT_NE(line.find(",127,{"), std::string::npos) << line;
    EXPECT_EQ(loggedCount("Command : cannot run /nonexistent/tool"), 1u);
}

// The test holds the main thread without turning the run loop, as a long handler would, until
// the program has written everything: its pipes must be drained meanwhile.
TEST_F(ShellCommandTest, AProgramIsNotHeldUpWhileItsRegistrationWaitsForTheMainThread) {
    // Five million bytes far exceed what a pipe buffers, so the first head blocks unless standard
    // error is being read. The mark is written only after both streams have been taken in full.
    const std::string script = "head -c 5000000 /dev/zero >&2; head -c 5000000 /dev/zero; echo x > '" +
                               markFile().string() + "'";
    run({{"commandpath", text("/bin/sh")}, {"argvlist", shell(script)}, {"handler", text("Size")}});
    // Up to 6000 pauses of 10 ms, about a minute, with the mark file read directly. Using waitFor
    // here would turn the loop and defeat the test.
    for (int i = 0; i < 6000 && marks() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(marks(), 1u);
    ASSERT_TRUE(waitForLines("size ", 1));
    // Zero bytes count towards the length like others, so the output is not cut at the first one.
    EXPECT_EQ(linesStartingWith("size ")[0], "[5000000,5000000,0]");
}

TEST_F(ShellCommandTest, AProgramIsNotHeldUpWhileItsChunkWaitsForTheMainThread) {
    // The 0.3 pause exceeds the interval of 0.1, so the chunk with "first" falls due and waits for
    // the main thread before the large output begins.
    const std::string script = "echo first; sleep 0.3; head -c 5000000 /dev/zero >&2; head -c 5000000 /dev/zero | "
                               "tr '\\0' x; echo x > '" + markFile().string() + "'";
    run({{"commandpath", text("/bin/sh")}, {"argvlist", shell(script)}, {"handler", text("Size")},
         {"interval", real(0.1)}, {"name", text("chunks")}});
    // The loop turns until the registration has been served; from then on the main thread is held,
    // so what waits is a chunk.
    ASSERT_TRUE(waitFor([&] { return registeredUnder(Value("chunks")) == 1; }));
    for (int i = 0; i < 6000 && marks() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(marks(), 1u);
    ASSERT_TRUE(waitFor([&] {
        const auto lines = linesStartingWith("size ");
        return !lines.empty() && lines.back().find(",0]") != std::string::npos;
    }));
    std::size_t delivered = 0;
    // Each line looks like [6,0,null]; skipping the bracket lets stoul read the output length and
    // stop at the comma.
    for (const std::string& line : linesStartingWith("size ")) delivered += std::stoul(line.substr(1));
    // "first" and its line break make 6 bytes, followed by the five million x.
    EXPECT_EQ(delivered, 6u + 5000000u);
}

// NaN is not equal to itself, so such a record's registration is never found to be removed.
TEST_F(ShellCommandTest, AProgramThatStaysRegisteredAfterItEndedHoldsNoDescriptor) {
    // Reading the folder opens a descriptor of its own, but it is counted both before and after
    // and cancels out.
    auto openDescriptors = [] {
        return std::size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    };
    constexpr std::size_t kPrograms = 20;
    const std::size_t before = openDescriptors();
    for (std::size_t i = 0; i < kPrograms; ++i) run({{"commandpath", text("/bin/true")}, {"odd", real(std::nan(""))}});
    ASSERT_TRUE(waitUntilNoChildLeft());
    // If each of the 20 programs kept even one descriptor, the count would rise by 20. The limit
    // of 10 leaves room for a few unrelated ones.
    EXPECT_LT(openDescriptors(), before + kPrograms / 2);
}

std::size_t entriesIn(const char* folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Three rounds, so that anything a round leaves behind (descriptors, threads, zombies) shows as
// growth from one round to the next.
TEST_F(ShellCommandTest, AHundredProgramsAtOnceAllDeliverAndAreReapedRoundAfterRound) {
    constexpr int kPrograms = 100;
    std::size_t descriptorsAfterFirstRound = 0;
    std::size_t threadsAfterFirstRound = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Lines from the previous round would otherwise satisfy the wait below at once.
        clearLog();
        for (int i = 0; i < kPrograms; ++i)
            run({{"commandpath", text("/bin/echo")}, {"argvlist", list({integer(i)})}, {"handler", text("Many")}});
        ASSERT_TRUE(waitForLines("many ", kPrograms));
        std::set<std::string> outputs;
        // Cutting at the escaped line break turns a line such as ["42\n","",0 into ["42. The set
        // drops repeats, so 100 entries mean that each program's own number arrived.
        for (const std::string& line : linesStartingWith("many ")) outputs.insert(line.substr(0, line.find("\\n")));
        EXPECT_EQ(outputs.size(), std::size_t(kPrograms));
        EXPECT_TRUE(waitUntilNoChildLeft());  // no zombie
        // The command threads end once their handler has run.
        host().platform().runLoop().runFor(0.2);
        if (round > 0) EXPECT_TRUE(waitFor([&] { return entriesIn("/proc/self/task") <= threadsAfterFirstRound; }));
        // The first round sets the baseline, so whatever is opened once on first use is not
        // mistaken for growth.
        if (round == 0) {
            descriptorsAfterFirstRound = entriesIn("/proc/self/fd");
            threadsAfterFirstRound = entriesIn("/proc/self/task");
        } else {
            EXPECT_LE(entriesIn("/proc/self/fd"), descriptorsAfterFirstRound);
            EXPECT_LE(entriesIn("/proc/self/task"), threadsAfterFirstRound);
        }
    }
}

TEST_F(ShellCommandTest, ACommandThatOutlivesTheHostIsDroppedWithoutReachingIt) {
    run({{"commandpath", text("/bin/sh")}, {"argvlist", shell("sleep 0.5; echo late")}, {"handler", text("Echo")}});
    // The registration must have been served before the host stops; the program is then still in
    // its sleep and outlives it.
    ASSERT_TRUE(waitFor([&] { return !delegate().commandDicToTaskArrayDic.empty(); }));
    stopHost();
    // The thread reaps its program and finds the host gone; a new host hears nothing of it.
    for (int i = 0; i < 600 && !(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The new host runs the same script, so a late result that reached it would appear in the log
    // as an "echo" line.
    startHost(kResultScript);
    host().platform().runLoop().runFor(0.5);
    EXPECT_TRUE(linesStartingWith("echo ").empty());
}

}  // namespace
}  // namespace kestrune::testing
