// The settings record: value kinds, the order of the rows, and the rows whose work is done here.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/SettingsValueReading.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

// --- value kinds ---

struct KindCase {
    const char* what;
    Value value;
    // An empty optional means that the reader refuses this kind of value. That differs from false
    // or 0, which are readings a setting would take over.
    std::optional<bool> flag;
    std::optional<std::int32_t> integer;
    std::optional<float> seconds;
};

TEST(SettingsValueKinds, FlagsIntegersAndSecondsReadNumbersBooleansAndNumericText) {
    // In these rows the flag is on just when the integer is not 0, so 0.5 truncates to 0 and is
    // off, although its seconds stay 0.5. Text is read from its start up to the first character
    // that does not fit: " 12abc" gives 12, and "yes" gives 0 rather than a refusal. "1e-50" shows
    // the readers parting: the integer stops at 'e' and gives 1, while the float underflows to 0.
    const KindCase cases[] = {
        {"integer", Value::int32(3), true, 3, 3.0f},
        {"zero", Value::int32(0), false, 0, 0.0f},
        {"boolean true", Value::boolean(true), true, 1, 1.0f},
        {"real under one is off", Value::float64(0.5), false, 0, 0.5f},
        {"negative real truncates", Value::float64(-2.7), true, -2, -2.7f},
        {"numeric text", Value(" 12abc"), true, 12, 12.0f},
        {"signed text", Value("-3"), true, -3, -3.0f},
        {"real text", Value("1.5s"), true, 1, 1.5f},
        {"text without a number", Value("yes"), false, 0, 0.0f},
        {"empty text", Value(""), false, 0, 0.0f},
        {"text past 32 bits saturates", Value("99999999999"), true, 2147483647, 99999999999.0f},
        {"text too small for a real reads as zero", Value("1e-50"), true, 1, 0.0f},
        {"list", Value(List{Value::int32(1)}), std::nullopt, std::nullopt, std::nullopt},
        {"record", Value(Dictionary{}), std::nullopt, std::nullopt, std::nullopt},
        {"missing value", Value::missingValue(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const KindCase& c : cases) {
        // Names the row in a failure message, since the three checks look alike for all rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settings::readFlag(c.value), c.flag);
        EXPECT_EQ(settings::readInteger(c.value), c.integer);
        EXPECT_EQ(settings::readSeconds(c.value), c.seconds);
    }
}

TEST(SettingsValueKinds, SecondsThatAreNotFiniteAreNotUsable) {
    EXPECT_EQ(settings::readSeconds(Value("inf")), std::nullopt);
    EXPECT_EQ(settings::readSeconds(Value("nan")), std::nullopt);
    EXPECT_EQ(settings::readSeconds(Value::float64(INFINITY)), std::nullopt);
    // 1e300 is finite as a double but far above the largest float, about 3.4e38, so the range has
    // to be judged after narrowing. The text "1e60" meets the same limit, whereas a value too
    // small for a float is accepted as 0.
    EXPECT_EQ(settings::readSeconds(Value::float64(1e300)), std::nullopt);
    EXPECT_EQ(settings::readSeconds(Value("1e60")), std::nullopt);
}

TEST(SettingsValueKinds, TextTakesTextAndTheDecimalFormOfNumbers) {
    EXPECT_EQ(settings::readText(Value("Hi")), "Hi");
    EXPECT_EQ(settings::readText(Value::int32(5)), "5");
    EXPECT_EQ(settings::readText(Value::float64(1.5)), "1.5");
    EXPECT_EQ(settings::readText(Value(List{})), std::nullopt);
    EXPECT_EQ(settings::readText(Value::missingValue()), std::nullopt);
}

// --- rows, applied to a running host ---

class SettingsRecordTest : public HostFixture {
protected:
    // The empty record from doInit leaves the settings at their defaults, so each test starts from
    // a known state.
    void SetUp() override { startHost("function doInit() { return {}; }"); }
    // Hands the record straight to the delegate, with no script between. The pointer is good only
    // during the call, because the argument is usually a temporary.
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
};

TEST_F(SettingsRecordTest, ReplaceTextWinsOverReplaceString) {
    // replaceText stands first in the record and still wins, so the outcome is not that the later
    // key overwrites the earlier one.
    apply(record({{"replaceText", text("text")}, {"replaceString", text("string")}}));
    EXPECT_EQ(delegate().serviceReplaceString, "text");
}

TEST_F(SettingsRecordTest, QuitEndsTheRecordButEarlierRowsStayApplied) {
    // The rows are applied in the host's order, not the record's. saveDict stands last here but is
    // applied, because its row comes before quit; the title stands first but is dropped, because
    // its row comes after.
    apply(record({{"menuBarItemTitle", text("never")}, {"quit", integer(1)}, {"saveDict", integer(1)}}));
    EXPECT_TRUE(delegate().isTerminationRequested());
    EXPECT_EQ(delegate().save_scriptVarDic, 1);
    EXPECT_FALSE(desktop().statusItem());
}

TEST_F(SettingsRecordTest, QuitOffAppliesTheRest) {
    apply(record({{"quit", integer(0)}, {"menuBarItemTitle", text("shown")}}));
    EXPECT_FALSE(delegate().isTerminationRequested());
    ASSERT_TRUE(desktop().statusItem());
    EXPECT_EQ(desktop().statusItem()->title, "shown");
}

TEST_F(SettingsRecordTest, InitRunsTheInitScriptThenEndsTheRecord) {
    // The init script has to be on disk before the record is applied, since applying it runs the
    // script at once. The record holds no quit key, yet termination is requested all the same.
    bundle().writeInitScript("function doinit() { console.log('init script ran'); }");
    apply(record({{"init", text("1")}, {"menuBarItemTitle", text("never")}}));
    EXPECT_TRUE(logged("init script ran"));
    EXPECT_TRUE(delegate().isTerminationRequested());
    EXPECT_FALSE(desktop().statusItem());
}

TEST_F(SettingsRecordTest, KeysInAnyCaseActLikeTheirLowerCaseForm) {
    apply(record({{"DebugLog", integer(0)}, {"LOGAPPLESCRIPTERROR", text("0")}}));
    EXPECT_EQ(delegate().isDebugLog, 0);
    EXPECT_EQ(delegate().isLogAppleScriptError, 0);
}

TEST_F(SettingsRecordTest, EventListReplacesTheEnabledEventsWithLowerCaseNames) {
    // An empty list does not mean no events: the set then holds the entry "*".
    apply(record({{"eventList", list({})}}));
    EXPECT_TRUE(delegate().eventDic.contains(Value("*")));

    // A size of 1 shows that "*" is gone, so a list replaces the set instead of adding to it. Key
    // and value are both the lower-case name.
    apply(record({{"eventList", list({text("Run")})}}));
    EXPECT_EQ(delegate().eventDic.size(), 1u);
    EXPECT_EQ(*delegate().eventDic.find("run"), Value("run"));

    apply(record({{"eventList", list({text("Reopen")})}}));
    EXPECT_TRUE(delegate().isDoEvent("reopen"));
    EXPECT_FALSE(delegate().isDoEvent("quit"));
}

TEST_F(SettingsRecordTest, ASingleValueWhereAListIsExpectedIsAOneItemList) {
    apply(record({{"eventList", text("Run")}, {"sendActionOn", text("LeftMouseDown")}}));
    EXPECT_EQ(delegate().eventDic.size(), 1u);
    EXPECT_TRUE(delegate().eventDic.contains(Value("run")));
    EXPECT_EQ(delegate().sendActionOnFlag, 2u);
    // This has to be checked before the next record, which does log such a line.
    EXPECT_FALSE(logged("wants a list"));

    // Two ways of changing nothing: a missing value is passed over, while a record in place of a
    // list is refused with a log line. Both settings keep what the first record gave them.
    apply(record({{"eventList", missingValue()}, {"sendActionOn", record({{"a", text("Periodic")}})}}));
    EXPECT_TRUE(delegate().eventDic.contains(Value("run")));
    EXPECT_EQ(delegate().sendActionOnFlag, 2u);
    EXPECT_TRUE(logged("\"sendactionon\" wants a list, not a record"));
}

TEST_F(SettingsRecordTest, ResultIsStoredWithLowerCaseKeysAndClearedWhenAbsent) {
    // The keys inside the result are lowered too, so "Answer" is found as "answer".
    apply(record({{"result", record({{"Answer", integer(42)}})}}));
    ASSERT_TRUE(delegate().handlerResult());
    const Dictionary* stored = delegate().handlerResult()->dictionary();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->find("answer"), Value::int32(42));

    apply(text("not a record"));
    EXPECT_FALSE(delegate().handlerResult());
}

TEST_F(SettingsRecordTest, ANonEmptyListChangesNothing) {
    // A result is stored first so that there is something to lose. Plain text would clear it, but
    // a list with items in it does not.
    apply(record({{"result", integer(1)}}));
    apply(list({text("a")}));
    EXPECT_TRUE(delegate().handlerResult());
}

TEST_F(SettingsRecordTest, AValueOfTheWrongKindChangesNothingAndIsLogged) {
    apply(record({{"debugLog", list({integer(0)})}, {"menuBarItemTitle", record({{"a", integer(1)}})}}));
    EXPECT_EQ(delegate().isDebugLog, 1);
    EXPECT_FALSE(desktop().statusItem());
    // The log names the key in lower case, whatever case the record used.
    EXPECT_TRUE(logged("\"debuglog\" wants a flag, not a list"));
    EXPECT_TRUE(logged("\"menubaritemtitle\" wants text, not a record"));
}

TEST_F(SettingsRecordTest, MissingValueLeavesTheItemUnchangedQuietly) {
    apply(record({{"menuBarItemTitle", text("kept")}}));
    // Cleared so that the last check covers only the second record.
    clearLog();
    apply(record({{"menuBarItemTitle", missingValue()}, {"menuBarItemToolTip", missingValue()}}));
    EXPECT_EQ(desktop().statusItem()->title, "kept");
    EXPECT_EQ(desktop().statusItem()->toolTip, "");
    EXPECT_FALSE(logged("Settings record"));
}

TEST_F(SettingsRecordTest, SendActionOnBuildsTheMaskFromExactNames) {
    // Names work bare or in the NS...Mask form. LeftMouseDown is bit 1 and periodic is bit 16, so
    // the mask is 2 + 65536 = 65538.
    apply(record({{"sendActionOn", list({text("LeftMouseDown"), text("NSPeriodicMask")})}}));
    EXPECT_EQ(delegate().sendActionOnFlag, 65538u);
    // Left mouse up is 4 and left mouse dragged is 64, which makes 68; the bits of the previous
    // mask are not kept.
    apply(record({{"sendActionOn", list({text("NSLeftMouseUpMask"), text("LeftMouseDragged")})}}));
    EXPECT_EQ(delegate().sendActionOnFlag, 68u);
    // A name in the wrong case adds no bit, and neither does a number, even one that would be a
    // valid mask. The result is 0, not the earlier 68: the list still counts as given.
    apply(record({{"sendActionOn", list({text("leftmousedown"), integer(2)})}}));
    EXPECT_EQ(delegate().sendActionOnFlag, 0u);
}

TEST_F(SettingsRecordTest, ImageLimitsAreSet) {
    // The limits are read as integers, so the text "30" gives 30 and 50.9 is cut to 50, not
    // rounded to 51.
    apply(record({{"menuBarItemImageMaxWidth", integer(100)},
                  {"menuBarItemImageMaxHeight", text("30")},
                  {"menuBarItemAlternateImageMaxWidth", real(50.9)},
                  {"menuBarItemAlternateImageMaxHeight", integer(0)}}));
    EXPECT_EQ(delegate().menuBarItemImageMaxWidth, 100);
    EXPECT_EQ(delegate().menuBarItemImageMaxHeight, 30);
    EXPECT_EQ(delegate().menuBarItemAlternateImageMaxWidth, 50);
    EXPECT_EQ(delegate().menuBarItemAlternateImageMaxHeight, 0);
}

TEST_F(SettingsRecordTest, RecordsFromAHandlerAreApplied) {
    bundle().replaceScript("function doClickMenuBarItem() { return {MenuBarItemTitle: 'clicked', debuglog: false}; }");
    // Setting a title creates the status item, without which there would be nothing to click.
    apply(record({{"menuBarItemTitle", text("start")}}));
    desktop().clickStatusItem();
    EXPECT_EQ(desktop().statusItem()->title, "clicked");
    EXPECT_EQ(delegate().isDebugLog, 0);
}

TEST_F(SettingsRecordTest, CommandAndTerminateCommandReachTheShellRunner) {
    bundle().replaceScript(R"JS(
function doCommandResultEcho(out) { console.log("echo said " + out.trim()); }
)JS");
    // The handler name "Echo" is joined to doCommandResult. The command runs outside the main
    // thread and its result comes later, hence the wait.
    apply(record({{"Command", record({{"CommandPath", text("/bin/sh")},
                                      {"argvList", list({text("-c"), text("echo hi")})},
                                      {"handler", text("Echo")}})}}));
    EXPECT_TRUE(runUntil([&] { return logged("echo said hi"); }));

    // The long sleep keeps the command registered while the test looks at it. Its name, "nap", is
    // the key under which it is found and ended.
    apply(record({{"command", record({{"commandpath", text("/bin/sleep")},
                                      {"argvlist", list({text("30")})},
                                      {"name", text("nap")}})}}));
    // The command must be registered before it is told to end, or terminateCommand would find
    // nothing under that name.
    ASSERT_TRUE(runUntil([&] { return delegate().commandDicToTaskArrayDic.count(Value("nap")) == 1; }));
    apply(record({{"terminateCommand", text("nap")}}));
    // Checked without waiting: the entry is gone as soon as the record has been applied, not only
    // when the program has ended.
    EXPECT_EQ(delegate().commandDicToTaskArrayDic.count(Value("nap")), 0u);
}

}  // namespace
}  // namespace kestrune::testing
