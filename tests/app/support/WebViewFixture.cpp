/*
 * Drives web view windows through a script that turns record literals into handler results and
 * logs each finished load. Loads are counted from those log lines, so startWithHandlers comes
 * first and clearing the log restarts the count.
 */
#include "support/WebViewFixture.h"

#include "Library/value/Conversion.h"
#include "app/core/ScreenRecords.h"

namespace kestrune::testing {

void WebViewFixture::startWithHandlers(std::string_view extra) {
    startHost(std::string(R"JS(
function doInit() { return {didFinishLoadForFrameDelay: 0}; }
function doApply(code) { return eval('(' + code + ')'); }
function doDidFinishLoadForFrame(name) { console.log('finished ' + name); }
)JS") + std::string(extra));
}

// The literal travels as a string; the parentheses doApply adds make eval read the braces as an
// object, not a block.
void WebViewFixture::applyRecord(std::string_view recordLiteral) {
    delegate().doAppleScriptWithFunction("doApply", List{Value(std::string(recordLiteral))});
}

platform::headless::HeadlessWebViews& WebViewFixture::webViews() {
    return *platform::headless::headlessWebViews(host().platform());
}

platform::headless::HeadlessWebWindow& WebViewFixture::window(const std::string& name) {
    auto* found = webViews().windowNamed(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

bool WebViewFixture::loadFinished(const std::string& name, std::size_t count) {
    // Matches by fragment, so "finished W" also counts loads of a window named "W2".
    return runUntil([&] { return loggedCount("finished " + name) >= count; }, 5);
}

std::optional<std::string> WebViewFixture::evaluate(const std::string& name, const std::string& script) {
    auto reply = send("WebV", "JS__", list({text(name), text(script)}));
    // A missing reply and one that is not text both come back as nullopt.
    if (!reply || reply->type() != types::unicodeText) return std::nullopt;
    return *reply->textData();
}

void WebViewFixture::turn(double seconds) { host().platform().runLoop().runFor(seconds); }

platform::Rect WebViewFixture::globalFrame(const std::string& name) {
    return screen::carbonFrameRectFromCocoaFrameRect(window(name).frame(), delegate().screens);
}

}  // namespace kestrune::testing
