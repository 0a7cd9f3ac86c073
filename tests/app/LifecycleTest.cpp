// Start-up, launch, reopen, quit, the init script, service requests and the shutdown sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Library/value/Description.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

class LifecycleTest : public HostFixture {};

// Counts in two places, so that a relaunch shows which one was kept: clicks in the script's own
// properties, launches in the host's store under "app". The last argument of GetV is the answer
// when nothing is stored, so a first launch shows 0 + 1 = 1. SAVE must be replaced before the
// script can run.
const char* const kCountingScript = R"JS(
var properties = {clicks: 0};
function doInit() {
  var launches = Kestrune.send("Dict", "GetV", ["app", "launches", 0]) + 1;
  Kestrune.send("Dict", "SetV", ["app", "launches", launches]);
  return {menuBarItemTitle: "launch " + launches + " clicks " + properties.clicks, saveDict: SAVE};
}
function doClickMenuBarItem() { properties.clicks += 1; }
)JS";

std::string countingScript(bool save) {
    std::string script = kCountingScript;
    // Replaces the first match only, four characters long. The search is case-sensitive, so the
    // label saveDict just before it is not touched.
    script.replace(script.find("SAVE"), 4, save ? "1" : "0");
    return script;
}

TEST_F(LifecycleTest, PropertiesAndTheStoreSurviveARelaunchWithSaveDict) {
    startHost(countingScript(true));
    EXPECT_EQ(desktop().statusItem()->title, "launch 1 clicks 0");
    desktop().clickStatusItem();
    desktop().clickStatusItem();
    relaunch();
    EXPECT_EQ(desktop().statusItem()->title, "launch 2 clicks 2");
}

TEST_F(LifecycleTest, AStoredDecimalKeepsItsDigitsAcrossARelaunch) {
    // The null check limits the arithmetic to the first launch. After the relaunch, x can only be
    // what was stored and read back.
    startHost(R"JS(
function doInit() {
  if (Kestrune.send("Dict", "GetV", ["app", "x"]) === null) {
    Kestrune.send("Dict", "Num_", ["app", "x", "+", 1]);
    Kestrune.send("Dict", "Num_", ["app", "x", "/", 3]);
    Kestrune.send("Dict", "Num_", ["app", "x", "*", 3]);
  }
  return {saveDict: 1};
}
)JS");
    relaunch();
    const Value* store = delegate().scriptVarDic.find("app");
    ASSERT_TRUE(store && store->dictionary() && store->dictionary()->find("x"));
    // With 38 digits, 1 / 3 is 0.33...3, and three times that is 38 nines rather than 1.
    // Subtracting 1 then leaves -1e-38, a difference that a stored floating-point number would
    // have lost.
    EXPECT_EQ(describe(*store->dictionary()->find("x")), "0." + std::string(38, '9'));
    // Had the real 1 been kept, this would be 0.
    EXPECT_EQ(send("Dict", "Num_", list({text("app"), text("x"), text("-"), integer(1)})), real(-1e-38));
}

TEST_F(LifecycleTest, StoreChangesAreLostWithoutSaveDictButPropertiesStay) {
    startHost(countingScript(false));
    desktop().clickStatusItem();
    relaunch();
    // The launch count starts again at 1 because the store was dropped, while the one click came
    // back with the properties.
    EXPECT_EQ(desktop().statusItem()->title, "launch 1 clicks 1");
}

TEST_F(LifecycleTest, QuitHandlerRunsAtShutdownAndAScriptWithoutOneStillStoresBack) {
    startHost(R"JS(
var properties = {quits: 0};
function doInit() { return {menuBarItemTitle: "quits " + properties.quits}; }
function doQuit() { properties.quits += 1; }
)JS");
    // The quit handler runs while the old host shuts down, and its change is stored before the
    // next doInit reads it.
    relaunch();
    EXPECT_EQ(desktop().statusItem()->title, "quits 1");

    bundle().replaceScript(R"JS(
var properties = {n: 0};
function doInit() { properties.n += 1; return {menuBarItemTitle: "n " + properties.n}; }
)JS");
    // The first relaunch shuts down the old script and starts the new one, which makes n 1. The
    // second stores that value and counts on to 2, without any quit handler.
    relaunch();
    relaunch();
    EXPECT_EQ(desktop().statusItem()->title, "n 2");
}

TEST_F(LifecycleTest, AFileReplacedAfterTheLastHandlerIsLeftUntouchedAtShutdown) {
    startHost("var properties = {n: 1}; function doInit() { properties.n = 2; return {}; }");
    const std::string replacement = "function doInit() { return {menuBarItemTitle: 'replaced'}; }\n";
    // The running script holds a property that doInit changed from 1 to 2, so the shutdown has
    // something to store. The new file must nevertheless remain exactly as written here.
    bundle().replaceScript(replacement);
    stopHost();
    EXPECT_EQ(bundle().readScript(), replacement);
}

TEST_F(LifecycleTest, ReopenCallsTheReopenHandlerAndAnswersYes) {
    startHost("function doInit() { return {}; } function doReopen() { console.log('reopened'); }");
    EXPECT_TRUE(delegate().applicationShouldHandleReopen());
    EXPECT_TRUE(logged("reopened"));
}

TEST_F(LifecycleTest, QuitSettingRequestsTermination) {
    startHost("function doInit() { return {quit: 1}; }");
    EXPECT_TRUE(delegate().isTerminationRequested());
}

TEST_F(LifecycleTest, InitSettingRunsTheInitScriptStoresItBackAndTerminates) {
    // The argument false leaves the launch to the test, so the init script is in place before the
    // host starts.
    startHost("function doInit() { return {}; } function doHandlerInit() { return {init: 1}; }", false);
    bundle().writeInitScript("var properties = {runs: 0}; function doinit() { properties.runs += 1; }");
    host().launch();
    // The handler name "Init" runs doHandlerInit, whose result carries the init setting.
    send("KtRn", "RunH", record({{"handler", text("Init")}}));
    EXPECT_TRUE(delegate().isTerminationRequested());
    // The host is still running here, so the init script has to be stored back by the time the
    // request returns and not at shutdown.
    std::ifstream in(bundle().initScriptPath());
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("runs"), std::string::npos);
    EXPECT_NE(stored.find('1'), std::string::npos);
}

TEST_F(LifecycleTest, AHandledRequestMakesTheInitSettingSkipTheScriptButStillTerminate) {
    startHost(R"JS(
function doInit() { return {}; }
function doOpenURL(url) { console.log("opened " + url); }
function doHandlerInit() { return {init: 1}; }
)JS");
    bundle().writeInitScript("function doinit() { console.log('init script ran'); }");
    // This request comes first and counts as handled, but does not end the host by itself. Only
    // the init setting afterwards asks for termination.
    send("GURL", "GURL", text("fixture://x"));
    EXPECT_TRUE(logged("opened fixture://x"));
    EXPECT_FALSE(delegate().isTerminationRequested());
    send("KtRn", "RunH", record({{"handler", text("Init")}}));
    EXPECT_TRUE(delegate().isTerminationRequested());
    EXPECT_FALSE(logged("init script ran"));
}

TEST_F(LifecycleTest, ServiceRequestsReceiveTheReplacementTextOnceItIsSet) {
    // The counter lives on between requests, so only the first call returns anything. Its result
    // holds both labels, and replaceText takes precedence over replaceString.
    startHost(R"JS(
var calls = 0;
function doInit() { return {}; }
function doTextService(text) { calls += 1; if (calls == 1) return {replaceString: "first", replaceText: "wins"}; }
)JS");
    desktop().setPasteboardText("one");
    delegate().doService();
    EXPECT_EQ(desktop().string(), "wins");
    // New text on the pasteboard makes the second reply visible. The handler returns nothing this
    // time, so "wins" must come from the text set by the first call.
    desktop().setPasteboardText("two");
    delegate().doService();
    EXPECT_EQ(desktop().string(), "wins");
}

TEST_F(LifecycleTest, ServiceOfferingNothingRunsNoHandlerButMarksAndWritesBack) {
    startHost(R"JS(
function doInit() { return {replaceText: "reply"}; }
function doTextService() { console.log("text"); }
function doFileService() { console.log("files"); }
function doOpenURL() { console.log("url"); }
)JS");
    // With an empty pasteboard there is nothing to choose a handler by. The reply was already set
    // by doInit, so it is written all the same, and the request is counted.
    desktop().clearPasteboard();
    delegate().doService();
    EXPECT_FALSE(logged("text") || logged("files") || logged("url"));
    EXPECT_EQ(delegate().runServiceCount, 1);
    EXPECT_EQ(desktop().string(), "reply");
}

TEST_F(LifecycleTest, FileServiceAndOpenFilesPassOnlyExistingPaths) {
    startHost(R"JS(
function doInit() { return {}; }
function doFileService(paths) { console.log("service " + paths.length); }
function doOpenFile(paths) { console.log("open " + paths.length); }
)JS");
    // The main script serves as a file that is known to exist. Of the two paths only this one may
    // reach the handler, by either route, which gives the length 1.
    const std::string existing = bundle().mainScriptPath().string();
    desktop().setPasteboardFileNames({existing, "/no/such/file"});
    delegate().doService();
    EXPECT_TRUE(logged("service 1"));
    delegate().applicationOpenFiles({existing, "/no/such/file"});
    EXPECT_TRUE(logged("open 1"));
}

}  // namespace
}  // namespace kestrune::testing
