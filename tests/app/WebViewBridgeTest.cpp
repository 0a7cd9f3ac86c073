// Pages and the script: the host's URL prefixes, navigation answers, local
// files, finished loads with their on-load JavaScript, the window commands, the
// window events and Kestrune.runHandler with the rule of whose pages get it.
#include <gtest/gtest.h>

#include <fstream>

#include "support/WebViewFixture.h"

namespace kestrune::testing {
namespace {

// Drives web view windows through records, followed links, commands and simulated user actions,
// then checks what the host script did with them. These handlers write their calls and arguments
// to the log, so log text is the main evidence that a handler ran, with what, and how often. The
// fixture loads them before a test starts; showPage then opens a page and waits for its load, and
// evaluate reads state back out of that page. Links are followed and answered in separate steps,
// so log checks after followLink come behind a turn of the event loop.
const char* const kHandlers = R"JS(
function doURLAdd(query) { console.log('add ' + JSON.stringify(query)); }
function doURL(query) { console.log('bare ' + JSON.stringify(query)); }
function doRawURL(url) { console.log('raw ' + url); }
function doJavaScriptResultTitle(name, text) { console.log('title of ' + name + ': ' + text); }
function doJavaScriptResult(name, text) { console.log('result of ' + name + ': ' + text); }
function doWindowWillClose(name) { console.log('closing ' + name); }
function doWindowDidMove(name) { console.log('moved ' + name); }
function doWindowDidResize(name) { console.log('resized ' + name); }
function doHandlerFromJavaScriptEcho(value) { console.log('echo ' + JSON.stringify(value)); return {result: value}; }
function doHandlerFromJavaScriptNoResult() { return {}; }
function doHandlerFromJavaScriptThrow() { throw new Error('no'); }
function doHandlerFromJavaScriptNest(depth) {
  if (depth > 0) Kestrune.send('WebV', 'JS__', ['W', 'inner = Kestrune.runHandler("Nest", ' + (depth - 1) + ')']);
  return {result: 'depth ' + depth};
}
function doHandlerFromJavaScriptDelete() { return {webViewWindow: {name: 'W', delete: 1}, result: 'gone'}; }
)JS";

// Tests that need other handlers call startWithHandlers again in their body, which puts a new
// script in place of the one loaded by SetUp.
class WebViewBridgeTest : public WebViewFixture {
protected:
    // Runs before any window exists, so the first record of a test already meets the logging
    // handlers.
    void SetUp() override { startWithHandlers(kHandlers); }
    // A visible window showing the script's HTML.
    void showPage(const std::string& html, const std::string& name = "W") {
        // The count is read after the record is applied, so the load has to finish later, from the
        // event loop. Adding one to it lets a test show several pages under one name. A failed
        // ASSERT leaves this helper but not the calling test, which then goes on with an
        // unfinished page.
        applyRecord("{webViewWindow: {name: '" + name + "', html: " + quoted(html) + ", visible: 1}}");
        ASSERT_TRUE(loadFinished(name, loggedCount("finished " + name) + 1));
    }
    // Makes a single-quoted script literal: it's becomes 'it\'s'. Single quotes are the one thing
    // escaped, so the text must hold no backslashes or line breaks of its own.
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("\\'") : std::string(1, c);
        return out + "'";
    }
};

TEST_F(WebViewBridgeTest, HostLinksCallTheirHandlersAndDoNotNavigate) {
    showPage("<title>Start</title>");
    // A repeated key gathers its values in a list in their order, and %20 is decoded there, while
    // rawURL keeps the link as it was written.
    window("W").followLink("kestrune:Add?x=1&x=two%20words&y=3");
    turn();
    EXPECT_TRUE(logged(R"(add {"x":["1","two words"],"y":["3"],"rawURL":"kestrune:Add?x=1&x=two%20words&y=3"})"));
    EXPECT_EQ(window("W").url(), "about:blank");
    window("W").followLink("ktrn:Add?next=http://example.com/");
    // The upper-case prefix is accepted too. With nothing behind it there is no handler name, so
    // the call falls to doURL.
    window("W").followLink("KTRN:");
    window("W").followLink("rawktrn:anything:at:all");
    turn();
    EXPECT_EQ(loggedCount("add "), 1u) << "a second ':' is swallowed";
    EXPECT_TRUE(logged("holds a second \":\"; swallowed"));
    EXPECT_TRUE(logged(R"(bare {"rawURL":"KTRN:"})")) << "without a query, only rawURL";
    EXPECT_TRUE(logged("raw rawktrn:anything:at:all"));
    // A host link used as a page resource calls its handler as well, and false means that nothing
    // is loaded for it. No turn is needed before the log check, as the handler has run by the time
    // loadResource returns.
    EXPECT_FALSE(window("W").loadResource("kestrune:Add?z=9"));
    EXPECT_TRUE(logged(R"(add {"z":["9"])"));
    EXPECT_TRUE(window("W").loadResource("http://example.com/image.png"));
}

TEST_F(WebViewBridgeTest, FindTextLinksAndTheFindCommandSearchThePage) {
    showPage("<p>alpha Beta alpha</p>");
    // The reply has three outcomes: 1 for a match, 0 for none, and a missing value when the window
    // is unknown or the search text is left out.
    EXPECT_EQ(send("WebV", "Find", list({text("W"), text("Beta")})), integer(1));
    EXPECT_EQ(send("WebV", "Find", list({text("W"), text("beta")})), integer(0)) << "case-sensitive";
    EXPECT_EQ(send("WebV", "Find", list({text("W"), text("title")})), integer(0)) << "markup is not text";
    EXPECT_EQ(send("WebV", "Find", list({text("nobody"), text("alpha")})), missingValue());
    EXPECT_EQ(send("WebV", "Find", list({text("W")})), missingValue());
    window("W").followLink("findtext:x?word=ALPHA&caseSensitive=no&direction=0");
    turn();
    EXPECT_TRUE(logged("queryComponents = "));
    // Without this the second check for "queryComponents = " would be met by the line that the
    // first link logged.
    clearLog();
    window("W").followLink("findtext:x?direction=1");
    turn();
    EXPECT_TRUE(logged("queryComponents = ")) << "without a word nothing is searched, but the URL is swallowed";
    EXPECT_EQ(window("W").url(), "about:blank");
}

TEST_F(WebViewBridgeTest, NavigationAnswersStopOrLetGo) {
    // Replaces the handlers from SetUp. While answer is null the function returns nothing, which
    // counts as no answer; setAnswer switches the reply between the steps below.
    startWithHandlers(R"JS(
var answer = null;
function doWebViewNavigationAction(url) {
  console.log('asked ' + url);
  if (answer !== null) return {webViewNavigationAction: {url: url, action: answer}};
}
function setAnswer(a) { answer = a; }
)JS");
    showPage("<title>Start</title>");
    EXPECT_FALSE(logged("asked about:blank")) << "about:blank is not asked about";
    const std::string next = "https://example.com/next";
    // An action of 0 refuses the navigation, so the window stays on about:blank and the URL
    // remains as a key in navigationActionResultDic.
    delegate().doAppleScriptWithFunction("setAnswer", List{Value::int32(0)});
    window("W").followLink(next);
    turn();
    EXPECT_TRUE(logged("asked " + next));
    EXPECT_EQ(window("W").url(), "about:blank");
    EXPECT_TRUE(delegate().navigationActionResultDic.contains(Value(next))) << "a refusal stays stored";
    // The refusal stored for this URL must not decide the second attempt: the handler's new answer
    // of 1 lets it load, and the stored entry is gone afterwards.
    delegate().doAppleScriptWithFunction("setAnswer", List{Value::int32(1)});
    window("W").followLink(next);
    ASSERT_TRUE(loadFinished("W", 2));
    EXPECT_EQ(window("W").url(), next);
    EXPECT_FALSE(delegate().navigationActionResultDic.contains(Value(next)));
    // A missing value arrives in the script as null, which brings back the case without an answer.
    delegate().doAppleScriptWithFunction("setAnswer", List{Value::missingValue()});
    window("W").followLink("https://example.com/third");
    ASSERT_TRUE(loadFinished("W", 3)) << "no answer lets it go on";
}

TEST_F(WebViewBridgeTest, AFileURLHandlerTakesOverEveryLocalLoad) {
    const auto page = std::filesystem::path(std::getenv("HOME")) / "local.html";
    std::ofstream(page) << "<title>Local</title>";
    applyRecord("{webViewWindow: {name: 'W', url: 'file://" + page.string() + "'}}");
    ASSERT_TRUE(loadFinished("W"));
    // The handlers from SetUp hold no doFileURL, so local pages and local resources both load in
    // this first half.
    EXPECT_TRUE(window("W").loadResource("file:///tmp/picture.png")) << "no handler: loads after the first miss";
    startWithHandlers("function doFileURL(url) { console.log('file ' + url); }");
    applyRecord("{webViewWindow: {name: 'W', url: 'file://" + page.string() + "'}}");
    // Leaves time for a load to happen, so that the about:blank check below would notice one.
    turn(0.05);
    EXPECT_TRUE(logged("file file://" + page.string()));
    EXPECT_EQ(window("W").url(), "about:blank");
    // The count of one belongs to the loadResource call that follows; showing the page with its
    // image tag adds no handler call of its own.
    showPage("<img src='file:///tmp/picture.png'>");
    EXPECT_FALSE(window("W").loadResource("file:///tmp/picture.png"));
    EXPECT_EQ(loggedCount("file file:///tmp/picture.png"), 1u);
}

TEST_F(WebViewBridgeTest, OnLoadJavaScriptRunsOnceAfterTheNextLoad) {
    // The script's result goes to the handler named by javaScriptHandler, here
    // doJavaScriptResultTitle, once the load has finished and the delay of 0.05 seconds is over.
    applyRecord(
        "{webViewWindow: {name: 'W', html: '<title>First</title>', "
        "onLoadJavaScript: 'document.title', "
        "onLoadJavaScriptDelay: 0.05, javaScriptHandler: 'Title'}}");
    ASSERT_TRUE(runUntil([&] { return logged("title of W: First"); }, 2));
    applyRecord("{webViewWindow: {name: 'W', html: '<title>Second</title>'}}");
    ASSERT_TRUE(loadFinished("W", 2));
    // Waits longer than the default delay of half a second, so a script that was wrongly kept for
    // the second load would have logged its title by now.
    turn(0.7);
    EXPECT_FALSE(logged("title of W: Second"));
    // The script evaluates to an empty string, and the empty handler name leads back to plain
    // doJavaScriptResult. The record loads nothing, so the script waits for the third page.
    applyRecord(
        "{webViewWindow: {name: 'W', onLoadJavaScript: '\"\"', "
        "javaScriptHandler: ''}}");
    applyRecord("{webViewWindow: {name: 'W', html: '<title>Third</title>'}}");
    ASSERT_TRUE(loadFinished("W", 3));
    turn(0.6);  // the default delay is half a second
    // The entry is gone once the script has run, which is what keeps it from running again on
    // later loads.
    EXPECT_FALSE(delegate().nameToJavaScriptDic.contains(Value("W")));
    EXPECT_FALSE(logged("result of W")) << "an empty result calls nothing";
    applyRecord("{webViewWindow: {name: 'W', javaScript: '1 + 1'}}");
    EXPECT_TRUE(logged("result of W: 2")) << "the record's javascript answers through the same handler";
}

TEST_F(WebViewBridgeTest, TheJavaScriptCommandRepliesTextOrMissingValue) {
    showPage("<title>T</title>");
    EXPECT_EQ(evaluate("W", "1 + 2"), "3");
    EXPECT_EQ(evaluate("W", "'a' + 'b'"), "ab");
    EXPECT_EQ(evaluate("W", "1 < 2"), "true");
    // An object has no text form here, so it reads as an empty string, just like the thrown error
    // below; the log line tells the error apart.
    EXPECT_EQ(evaluate("W", "({a: 1})"), "");
    EXPECT_EQ(evaluate("W", "location.href"), "about:blank");
    EXPECT_EQ(evaluate("W", "throw new Error('bad')"), "");
    EXPECT_TRUE(logged("the JavaScript threw Error: bad"));
    EXPECT_EQ(send("WebV", "JS__", list({text("nobody"), text("1")})), missingValue());
    // The window name has to be text; a number is not converted, and the reply is the same as for
    // an unknown window.
    EXPECT_EQ(send("WebV", "JS__", list({integer(1), text("1")})), missingValue());
    EXPECT_FALSE(logged("result of W")) << "the command raises no result event";
}

TEST_F(WebViewBridgeTest, HideAllAndRestoreVisible) {
    applyRecord(
        "{webViewWindowList: [{name: 'A', visible: 1}, {name: 'B', "
        "visible: 1}, {name: 'C'}]}");
    send("Win_", "Hide");
    EXPECT_FALSE(window("A").isVisible() || window("B").isVisible());
    // The record picks windows by name. A's key matches, while B's "Visible" with a capital does
    // not, so B stays hidden.
    send("Win_", "Show", record({{"A", record({{"visible", integer(1)}})}, {"B", record({{"Visible", integer(1)}})}}));
    EXPECT_TRUE(window("A").isVisible());
    EXPECT_FALSE(window("B").isVisible()) << "\"visible\" is read by its exact name";
    // Without a parameter Show brings up all three windows, including C, which was not visible
    // before Hide.
    send("Win_", "Show");
    EXPECT_TRUE(window("B").isVisible() && window("C").isVisible());
}

TEST_F(WebViewBridgeTest, TheUsersMovesResizesAndClosesRaiseTheWindowEvents) {
    showPage("<title>T</title>");
    auto& w = window("W");
    platform::Rect frame = w.frame();
    // The first change touches the position alone and the second the size alone, so exactly one
    // move and one resize are expected. A resize that also counted as a move would make "moved W"
    // appear twice.
    frame.x += 10;
    w.userSetFrame(frame);
    frame.width += 10;
    w.userSetFrame(frame);
    w.userClose();
    EXPECT_EQ(loggedCount("moved W"), 1u);
    EXPECT_EQ(loggedCount("resized W"), 1u);
    EXPECT_TRUE(logged("closing W"));
    EXPECT_FALSE(w.isVisible());
    // The reference w is still usable because closing hides the window without destroying it, and
    // its page survives with the title intact.
    applyRecord("{webViewWindow: {name: 'W', visible: 1}}");
    EXPECT_TRUE(w.isVisible()) << "closing only hid it";
    EXPECT_EQ(evaluate("W", "document.title"), "T");
}

TEST_F(WebViewBridgeTest, PagesCallHandlersAndGetTheirResult) {
    // The inline script calls the handler while the page is still loading, so the bridge has to be
    // in place before page scripts run.
    showPage("<script>var got = Kestrune.runHandler('Echo', {a: [1, 'x']});</script>");
    EXPECT_TRUE(logged(R"(echo {"a":[1,"x"]})"));
    EXPECT_EQ(evaluate("W", "JSON.stringify(got)"), R"({"a":[1,"x"]})");
    EXPECT_EQ(evaluate("W", "Kestrune.runHandler('Echo', 2.5)"), "2.5");
    EXPECT_EQ(evaluate("W", "'cursorx' in Kestrune.runHandler('Echo')"), "true")
        << "without a value the first argument is the active application's "
           "record (keys lower-cased on the way back)";
    // Leaves a real result behind, so that the undefined checks below would catch a handler call
    // that hands out the previous value.
    evaluate("W", "Kestrune.runHandler('Echo', 'stale')");
    EXPECT_EQ(evaluate("W", "typeof Kestrune.runHandler('NoResult')"), "undefined");
    EXPECT_EQ(evaluate("W", "typeof Kestrune.runHandler('Throw')"), "undefined") << "not the previous result";
    EXPECT_EQ(evaluate("W", "typeof Kestrune.runHandler('Missing')"), "undefined");
    // runHandler can be called but is not listed among the object's keys, and the send function
    // that the host script uses is absent in pages.
    EXPECT_EQ(evaluate("W", "Object.keys(Kestrune).join()"), "");
    EXPECT_EQ(evaluate("W", "typeof Kestrune.send"), "undefined");
}

TEST_F(WebViewBridgeTest, AHandlerRunsJavaScriptInItsCallingPageWhichCallsAgain) {
    showPage("<title>Nest</title>");
    // Depth 2 has the page run inner = runHandler("Nest", 1), which in turn has it run inner =
    // runHandler("Nest", 0). The innermost assignment stores "depth 0", then the outer one
    // overwrites it with "depth 1", and "depth 2" returns to this call.
    EXPECT_EQ(evaluate("W", "Kestrune.runHandler('Nest', 2)"), "depth 2");
    EXPECT_EQ(evaluate("W", "inner"), "depth 1") << "the outer assignment comes last";
}

TEST_F(WebViewBridgeTest, AHandlerDeletingTheWindowOfItsPageCrashesNothing) {
    showPage("<title>Doomed</title>");
    // The returned record both deletes the window and carries a result, and the result still
    // reaches the page whose window is going away.
    EXPECT_EQ(evaluate("W", "Kestrune.runHandler('Delete')"), "gone");
    EXPECT_EQ(webViews().windowNamed("W"), nullptr);
    // Here the deletion comes from an inline script in the middle of a load, with a further
    // statement behind the call. The test waits for the name to disappear, since no finished load
    // can be counted on.
    applyRecord(
        "{webViewWindow: {name: 'W', html: "
        "\"<script>Kestrune.runHandler('Delete'); var after = 1;</script>\"}}");
    ASSERT_TRUE(runUntil([&] { return webViews().windowNamed("W") == nullptr; }, 2));
    // The deleted name can be used again for a new window.
    showPage("<title>Back</title>");
    EXPECT_EQ(evaluate("W", "document.title"), "Back");
}

TEST_F(WebViewBridgeTest, OnlyTheScriptsOwnPagesAreBridged) {
    showPage("<title>Mine</title>");
    EXPECT_EQ(evaluate("W", "typeof Kestrune"), "object");
    window("W").followLink("https://elsewhere.example/");
    ASSERT_TRUE(loadFinished("W", 2));
    EXPECT_EQ(evaluate("W", "typeof Kestrune"), "undefined");
    // The same host link is tried as a navigation and as a resource; from a foreign page neither
    // reaches doURLAdd, and the resource load is answered with false.
    window("W").followLink("kestrune:Add?from=remote");
    EXPECT_FALSE(window("W").loadResource("kestrune:Add?from=remote-image"));
    turn();
    EXPECT_FALSE(logged("add ")) << "host links of other pages are refused";
    EXPECT_TRUE(logged("not the script's own; refused"));
    EXPECT_TRUE(logged("not the script's own; cancelled"));

    applyRecord("{webViewWindow: {name: 'Site', url: 'https://Mine.example:443/start'}}");
    ASSERT_TRUE(loadFinished("Site"));
    EXPECT_EQ(evaluate("Site", "typeof Kestrune"), "object");
    window("Site").followLink("https://mine.example/other");
    ASSERT_TRUE(loadFinished("Site", 2));
    EXPECT_EQ(evaluate("Site", "typeof Kestrune"), "object") << "the same origin stays bridged";
    window("Site").followLink("http://mine.example/plain");
    ASSERT_TRUE(loadFinished("Site", 3));
    EXPECT_EQ(evaluate("Site", "typeof Kestrune"), "undefined") << "another scheme is another origin";
}

TEST_F(WebViewBridgeTest, ADyingPageIsReloadedOnceWithinThirtySeconds) {
    showPage("<title>Alive</title>");
    // The first crash leads to a reload by itself, which shows as a second finished load with the
    // title back.
    window("W").crashPage();
    ASSERT_TRUE(loadFinished("W", 2));
    EXPECT_EQ(evaluate("W", "document.title"), "Alive");
    EXPECT_TRUE(logged("web view W: the page's process ended"));
    window("W").crashPage();
    // Gives a second reload the time to show up; the count staying at two and the empty title
    // prove that the page was left dead.
    turn(0.05);
    EXPECT_EQ(loggedCount("finished W"), 2u);
    EXPECT_EQ(evaluate("W", "document.title"), "");
    EXPECT_TRUE(logged("the page died twice within 30 seconds"));
}

TEST_F(WebViewBridgeTest, ClearingTheCacheReachesTheWebViews) {
    // A value of 1 clears the cache and 0 does not, so two records add up to one clearing.
    applyRecord("{clearWebViewCache: 1}");
    applyRecord("{clearWebViewCache: 0}");
    EXPECT_EQ(webViews().cacheClearCount(), 1);
}

}  // namespace
}  // namespace kestrune::testing
