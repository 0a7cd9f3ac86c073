// The runner and the event gate, driven through a real script on the headless desktop.
#include <gtest/gtest.h>

#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

class RunnerTest : public HostFixture {};

// Put in front of a script so that its handlers can leave a "called ..." line in the log. It is a
// pointer, so the tests wrap it in std::string before joining a literal to it.
const char* const kCallLog = R"JS(
function note(what) { console.log("called " + what); }
)JS";

TEST_F(RunnerTest, DoInitRunsBeforeTheRunHandlerEvenWhenItRestrictsTheEvents) {
    startHost(std::string(kCallLog) + R"JS(
function doInit() { note("init"); return {eventList: ["run"]}; }
function doRun() { note("run"); }
)JS");
    // Both searches run over this one copy, so their iterators can be compared. The ASSERTs
    // matter: a run handler that was never called would give end(), which also lies behind init
    // and would pass the order check.
    const auto lines = logLines();
    const auto init = std::find(lines.begin(), lines.end(), "called init");
    const auto run = std::find(lines.begin(), lines.end(), "called run");
    ASSERT_NE(init, lines.end());
    ASSERT_NE(run, lines.end());
    EXPECT_LT(init, run);
}

TEST_F(RunnerTest, RunHandlerIsSkippedWhenTheEventListLeavesRunOut) {
    startHost(std::string(kCallLog) + R"JS(
function doInit() { return {eventList: ["reopen"]}; }
function doRun() { note("run"); }
)JS");
    EXPECT_FALSE(logged("called run"));
}

TEST_F(RunnerTest, MissingClickHandlerIsSwitchedOffSilentlyUnderTheDefaultGate) {
    startHost("function doInit() { return {menuBarItemTitle: 'x'}; }");
    // The click must really reach a status item, or the check for an empty log below would pass
    // without the handler ever being looked up.
    ASSERT_TRUE(desktop().clickStatusItem());
    EXPECT_FALSE(logged("AppleScript Error"));
    EXPECT_TRUE(delegate().disableEventDic.contains(Value("clickmenubaritem")));
    EXPECT_FALSE(delegate().isDoEvent("clickmenubaritem"));
}

TEST_F(RunnerTest, MissingHandlerOfAListedEventIsLoggedAtEveryCall) {
    startHost("function doInit() { return {menuBarItemTitle: 'x', eventList: ['clickmenubaritem']}; }");
    // The event is named in eventList, so the missing handler does not switch it off as it does
    // under the default gate. Two clicks therefore give two log lines, not one.
    desktop().clickStatusItem();
    desktop().clickStatusItem();
    EXPECT_EQ(loggedCount("AppleScript Error No.-1708 : AppName 'Fixture' : Hanlder 'doclickmenubaritem'"), 2u);
}

TEST_F(RunnerTest, ErrorLineNamesNumberApplicationHandlerAndMessage) {
    startHost(R"JS(
function doInit() { return {menuBarItemTitle: 'x'}; }
function doClickMenuBarItem() { var e = new Error("boom"); e.number = 42; throw e; }
)JS");
    desktop().clickStatusItem();
    // The script's own e.number takes the place after "No.", and the prefix is looked for apart
    // from the message, so whatever stands between them is left open.
    EXPECT_TRUE(logged("AppleScript Error No.42 : AppName 'Fixture' : Hanlder 'doclickmenubaritem' : "));
    EXPECT_TRUE(logged("boom"));
    // A failure other than a missing handler leaves the event on.
    EXPECT_TRUE(delegate().isDoEvent("clickmenubaritem"));
}

TEST_F(RunnerTest, LoggingSwitchSilencesHandlerErrors) {
    startHost(R"JS(
function doInit() { return {menuBarItemTitle: 'x', logAppleScriptError: 0}; }
function doClickMenuBarItem() { throw new Error("boom"); }
)JS");
    desktop().clickStatusItem();
    EXPECT_FALSE(logged("AppleScript Error"));
}

TEST_F(RunnerTest, DoubleClickFailureIsTracedToTheLongerEventName) {
    startHost(R"JS(
function doInit() { return {menuBarItemTitle: 'x'}; }
function doClickMenuBarItem() { console.log("single"); }
)JS");
    // The single click has a handler and stays on. "clickmenubaritem" is also the tail of
    // "doubleclickmenubaritem", so matching a failed call by the shorter name would switch off the
    // wrong event.
    desktop().clickStatusItem();
    desktop().doubleClickStatusItem();
    EXPECT_TRUE(delegate().disableEventDic.contains(Value("doubleclickmenubaritem")));
    EXPECT_FALSE(delegate().disableEventDic.contains(Value("clickmenubaritem")));
}

TEST_F(RunnerTest, HandlerNamesAreSanitisedAndCaseInsensitive) {
    startHost(R"JS(
function doInit() { return {}; }
function dohandlera_b_c(record) { console.log("reached " + record.handler); }
)JS");
    // "A-b.c" becomes dohandlera_b_c: the prefix, then the name in lower case with '-' and '.'
    // turned into '_'. The record itself is untouched, so the handler still reads "A-b.c".
    send("KtRn", "RunH", record({{"handler", text("A-b.c")}}));
    EXPECT_TRUE(logged("reached A-b.c"));
}

TEST_F(RunnerTest, RunHandlerCommandPassesTheRecordInTheSendersCase) {
    startHost(R"JS(
function doInit() { return {}; }
function doHandlerX(record, active, host) {
  console.log("keys " + Object.keys(record).join(",") + " host " + typeof host.processorCount);
}
)JS");
    // The host finds the handler name under "Handler" as well as "handler", but the script sees
    // the keys as they were sent.
    send("KTRN", "RunH", record({{"Handler", text("X")}, {"Second", integer(2)}}));
    EXPECT_TRUE(logged("keys Handler,Second host number"));
    // The first call already logged a "keys" line, so without clearing it the check that a record
    // with no handler key calls nothing would fail.
    clearLog();
    send("KtRn", "RunH", record({{"other", text("X")}}));
    EXPECT_FALSE(logged("keys"));
}

TEST_F(RunnerTest, ArgumentsCarryTheTwoInformationRecords) {
    startHost(R"JS(
function doInit() { return {}; }
function doHandlerArgs(record, active, host) {
  console.log("count " + arguments.length + " cursor " + typeof active.cursorX + " script " + host.scriptPath);
}
)JS");
    send("KtRn", "RunH", record({{"handler", text("Args")}}));
    EXPECT_TRUE(logged("count 3 cursor number script " + bundle().mainScriptPath().string()));
}

TEST_F(RunnerTest, ReplacingTheScriptOnDiskRunsTheNewOneFromItsStoredProperties) {
    startHost(R"JS(
var properties = {n: 1};
function doInit() { return {menuBarItemTitle: 'old'}; }
function doClickMenuBarItem() { return {menuBarItemTitle: 'old ' + properties.n}; }
)JS");
    desktop().clickStatusItem();
    EXPECT_EQ(desktop().statusItem()->title, "old 1");
    // The new script has no doInit, so the title can only come from its click handler. Had the old
    // n of 1 been carried over, the title would be "new 1" instead of "new 7".
    bundle().replaceScript(R"JS(
var properties = {n: 7};
function doClickMenuBarItem() { return {menuBarItemTitle: 'new ' + properties.n}; }
)JS");
    desktop().clickStatusItem();
    EXPECT_EQ(desktop().statusItem()->title, "new 7");
}

TEST_F(RunnerTest, HandleResultCommandAppliesASettingsRecordMidHandler) {
    startHost(R"JS(
function doInit() { return {}; }
function doHandlerTitle() {
  Kestrune.send("KtRn", "Hndl", {menuBarItemTitle: "pushed"});
  console.log("after push");
}
)JS");
    // The command sent by the script comes back into the host while the handler is still running.
    // "after push" shows that the handler goes on once the settings have been applied.
    send("KtRn", "RunH", record({{"handler", text("Title")}}));
    ASSERT_TRUE(desktop().statusItem());
    EXPECT_EQ(desktop().statusItem()->title, "pushed");
    EXPECT_TRUE(logged("after push"));
}

TEST_F(RunnerTest, DebugLogWritesTheDescriptionWhileSwitchedOn) {
    startHost("function doInit() { return {}; }");
    send("Debu", "gLog", list({text("a"), integer(1)}));
    EXPECT_TRUE(logged("(\"a\", 1)"));
    send("Debu", "gLog", text("plain"));
    EXPECT_TRUE(logged("plain"));
    send("KtRn", "Hndl", record({{"debuglog", integer(0)}}));
    clearLog();
    send("Debu", "gLog", text("silent"));
    EXPECT_FALSE(logged("silent"));
}

TEST_F(RunnerTest, DebugLogOfAValueWithoutHostFormWritesUnknownValue) {
    startHost("function doInit() { return {}; }");
    send("Debu", "gLog", Descriptor::other(fourCC("abcd"), std::nullopt));
    EXPECT_TRUE(logged("Unknown Value"));
}

TEST_F(RunnerTest, AnUnloadableScriptMakesEveryCallASilentNoOp) {
    startHost("function doInit( { syntax error");
    // Clearing after the start limits the check to the call itself, whatever loading the broken
    // script has logged.
    clearLog();
    send("KtRn", "RunH", record({{"handler", text("X")}}));
    EXPECT_FALSE(logged("AppleScript Error"));
    EXPECT_FALSE(desktop().statusItem());
}

}  // namespace
}  // namespace kestrune::testing
