#pragma once
// A host on the headless desktop, running a small bundle made for the test.
//
//   class MyTest : public HostFixture {};
//   TEST_F(MyTest, Something) {
//       startHost("function doInit() { return {menuBarItemTitle: 'hi'}; }");
//       EXPECT_EQ(desktop().statusItem()->title, "hi");
//       auto reply = send("Text", "Util", list({text("uppercasestring"), text("abc")}));
//   }

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Library/value/Descriptor.h"
#include "app/Host.h"
#include "platform/headless/Desktop.h"

namespace kestrune::testing {

// A bundle folder in a fresh temporary folder: Contents/Info.plist with a bundle identifier of
// its own (so user defaults never mix between tests) and Contents/Resources/Scripts/main.scpt.
class TestBundle {
public:
    explicit TestBundle(std::string_view script, std::string_view name = "Fixture");
    ~TestBundle();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path mainScriptPath() const;
    std::filesystem::path initScriptPath() const;
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }

    // Rewrites main.scpt with a modification time that differs from the previous one.
    void replaceScript(std::string_view script);
    void writeInitScript(std::string_view script);
    std::string readScript() const;

private:
    std::filesystem::path root_;
    std::filesystem::path path_;
    std::string bundleIdentifier_;
};

class HostFixture : public ::testing::Test {
protected:
    ~HostFixture() override;

    // Makes the bundle and starts a host on it; launch runs start-up and both launch handlers.
    void startHost(std::string_view script, bool launch = true);
    // The normal shutdown, then a new host on the same bundle.
    void relaunch(bool launch = true);
    void stopHost();

    Host& host() { return *host_; }
    TarnwickAppDelegate& delegate() { return host_->delegate(); }
    platform::headless::Desktop& desktop();
    TestBundle& bundle() { return *bundle_; }

    // Sends a command as the script would and gives the reply's direct parameter.
    std::optional<Descriptor> send(std::string_view eventClass, std::string_view eventID,
                                   std::optional<Descriptor> directParameter = std::nullopt);
    // Turns the run loop until the predicate holds (false after the timeout).
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10);

    std::vector<std::string> logLines();
    bool logged(std::string_view fragment);
    // How many logged lines contain the fragment.
    std::size_t loggedCount(std::string_view fragment);
    void clearLog();

private:
    std::unique_ptr<TestBundle> bundle_;
    std::unique_ptr<Host> host_;
};

// Descriptor shorthands for tests.
Descriptor text(std::string s);
Descriptor integer(std::int32_t i);
Descriptor real(double d);
Descriptor list(std::vector<Descriptor> items);
Descriptor record(std::vector<std::pair<std::string, Descriptor>> fields);
Descriptor missingValue();

}  // namespace kestrune::testing
