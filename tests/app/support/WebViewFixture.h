#pragma once
// A host on the headless desktop with web view windows. Records are written as
// JavaScript object literals and returned by the script, so they arrive as a
// handler's result does:
//
//   applyRecord("{webViewWindow: {name: 'W', html: '<title>T</title>', visible:
//   1}}"); loadFinished("W");  // the script below logs every finished load

#include <string>
#include <string_view>

#include "platform/headless/WebPages.h"
#include "support/HostFixture.h"

namespace kestrune::testing {

class WebViewFixture : public HostFixture {
protected:
    // The script gets doApply (returns the record) and logs finished loads; extra
    // adds handlers.
    void startWithHandlers(std::string_view extra = "");
    void applyRecord(std::string_view recordLiteral);
    platform::headless::HeadlessWebViews& webViews();
    platform::headless::HeadlessWebWindow& window(const std::string& name);
    // Turns the run loop until the script has heard of that many finished loads
    // of the window.
    bool loadFinished(const std::string& name, std::size_t count = 1);
    // Runs JavaScript in the window's page through the command, as the script
    // would.
    std::optional<std::string> evaluate(const std::string& name, const std::string& script);
    void turn(double seconds = 0.01);
    // The window's frame as the script sees it: top-left corner in global
    // coordinates.
    platform::Rect globalFrame(const std::string& name);
};

}  // namespace kestrune::testing
