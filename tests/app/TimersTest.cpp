// Idle, after-seconds and quit timers on the run loop, started and stopped by settings records.
#include <gtest/gtest.h>

#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

// Each test starts a host with a small script, arms timers through doInit's result or a settings
// record, then turns the run loop for real time and checks the log and the delegate's fields. The
// waits must outlast the delays they check.
class TimersTest : public HostFixture {
protected:
    // Hands the record straight to the delegate, so a test can change timers after startHost
    // without another script run.
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
    void turnFor(double seconds) { host().platform().runLoop().runFor(seconds); }
};

const char* const kAfterSecScript = R"JS(
function doInit() { return {}; }
function doAfterSecNap(info) { console.log("nap " + JSON.stringify(info)); }
function doAfterSecMy_timer(info) { console.log("my timer " + JSON.stringify(info)); }
)JS";

TEST_F(TimersTest, AfterSecondsRunsItsHandlerOnceWithTheUserInfoInLowerCaseKeys) {
    startHost(kAfterSecScript);
    // Keys are in mixed case here and in lower case in the next test, and both arm the timer. The
    // user info's "Key" reaches the script as "key", while the handler name keeps its case in the
    // tables.
    apply(record({{"DoAfterSec", record({{"Handler", text("Nap")},
                                         {"SEC", real(0.05)},
                                         {"UserInfo", record({{"Key", integer(1)}})}})}}));
    ASSERT_TRUE(runUntil([&] { return logged("nap"); }));
    // Three times the delay, so a timer that repeated would show in the count below.
    turnFor(0.15);
    EXPECT_EQ(loggedCount("nap {\"key\":1}"), 1u);
    EXPECT_FALSE(delegate().runAfterSecHandlerToTimerDic.contains("Nap"));
    // The seconds and user info stay in the table.
    EXPECT_TRUE(delegate().runAfterSecHandlerToSecDic.contains(Value("Nap")));
}

TEST_F(TimersTest, WithoutUserInfoTheHandlerReceivesMissingValue) {
    startHost(kAfterSecScript);
    // Handler "my-timer" runs doAfterSecMy_timer: the first letter goes to upper case and the
    // hyphen becomes an underscore. The seconds may be text.
    apply(record({{"doaftersec", record({{"handler", text("my-timer")}, {"sec", text("0.05")}})}}));
    EXPECT_TRUE(runUntil([&] { return logged("my timer null"); }));
}

TEST_F(TimersTest, RearmingRestartsTheDelayAndRunsOnce) {
    startHost(kAfterSecScript);
    auto arm = [&](double seconds) {
        apply(record({{"doaftersec", record({{"handler", text("Nap")}, {"sec", real(seconds)}})}}));
    };
    arm(0.2);
    turnFor(0.1);
    // Due about 0.5 s after the start (0.1 + 0.4). The next turn ends at about 0.3 s, after the
    // first timer's 0.2 s but before this one.
    arm(0.4);
    turnFor(0.2);  // past the first delay
    EXPECT_FALSE(logged("nap"));
    ASSERT_TRUE(runUntil([&] { return logged("nap"); }));
    turnFor(0.3);
    EXPECT_EQ(loggedCount("nap"), 1u);
}

TEST_F(TimersTest, ZeroSecondsCancelsAnArmedTimerAndLeavesOthersAlone) {
    startHost(kAfterSecScript);
    apply(record({{"doaftersec", record({{"handler", text("Nap")}, {"sec", real(0.1)}})}}));
    apply(record({{"doaftersec", record({{"handler", text("Nap")}, {"sec", integer(0)}})}}));
    apply(record({{"doaftersec", record({{"handler", text("never armed")}, {"sec", integer(0)}})}}));
    turnFor(0.3);
    EXPECT_FALSE(logged("nap"));
}

TEST_F(TimersTest, AfterSecondsWithoutHandlerOrSecondsDoesNothing) {
    startHost(kAfterSecScript);
    apply(record({{"doaftersec", record({{"handler", text("Nap")}})}}));
    apply(record({{"doaftersec", record({{"sec", real(0.05)}})}}));
    turnFor(0.2);
    EXPECT_FALSE(logged("nap"));
    EXPECT_TRUE(delegate().runAfterSecHandlerToSecDic.empty());
}

TEST_F(TimersTest, IdleTimerRepeatsUntilItsHandlerStopsIt) {
    startHost(R"JS(
var runs = 0;
function doInit() { return {idleSec: 0.03}; }
function doIdle() { runs += 1; console.log("idle " + runs); if (runs == 3) return {idleSec: 0}; }
)JS");
    ASSERT_TRUE(runUntil([&] { return logged("idle 3"); }));
    // More than six further periods of 0.03 s, enough for a fourth run if the zero from run 3 had
    // not stopped the timer.
    turnFor(0.2);
    EXPECT_FALSE(logged("idle 4"));
    EXPECT_FALSE(delegate().idleTimer);
}

TEST_F(TimersTest, IdleHandlerReturningZeroStopsAfterItsFirstRun) {
    startHost(R"JS(
function doInit() { return {idleSec: "0.03"}; }
function doIdle() { console.log("idle ran"); return {idleSec: 0}; }
)JS");
    ASSERT_TRUE(runUntil([&] { return logged("idle ran"); }));
    turnFor(0.2);
    EXPECT_EQ(loggedCount("idle ran"), 1u);
}

TEST_F(TimersTest, AMissingIdleHandlerIsLoggedAndTheTimerGoesOn) {
    startHost("function doInit() { return {idleSec: 0.03}; }");
    // Two messages are needed: one would also appear if the first failed call had stopped the
    // timer.
    ASSERT_TRUE(runUntil([&] { return loggedCount("Hanlder 'doIdle'") >= 2; }));
}

TEST_F(TimersTest, QuitAfterSecondsEndsTheApplicationAndZeroDoesNotCancelIt) {
    startHost("function doInit() { return {quitAfterSec: 0.1}; }");
    // Zero leaves the 0.1 s timer from doInit running, unlike zero for an after-seconds or idle
    // timer, which stops it.
    apply(record({{"quitAfterSec", integer(0)}}));
    EXPECT_FALSE(delegate().isTerminationRequested());
    EXPECT_TRUE(runUntil([&] { return delegate().isTerminationRequested(); }));
}

TEST_F(TimersTest, ANewQuitDelayRestartsTheQuitTimer) {
    startHost("function doInit() { return {quitAfterSec: 0.1}; }");
    apply(record({{"quitAfterSec", integer(30)}}));
    turnFor(0.3);
    EXPECT_FALSE(delegate().isTerminationRequested());
    EXPECT_FLOAT_EQ(delegate().quitAfterSec, 30.0f);
}

}  // namespace
}  // namespace kestrune::testing
