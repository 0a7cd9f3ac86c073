/*
 * Makes a throwaway app bundle in the temporary folder and runs a headless host on it for a gtest
 * case. startHost writes the bundle first and then builds the host on its path; relaunch keeps
 * that bundle and swaps only the host. Event sending, log reading and loop turning all go through
 * the current host without checking for one, so a test starts a host before it uses them. The
 * bundle's folder lives until the fixture or a new startHost drops it.
 */
#include "support/HostFixture.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrune::testing {

namespace fs = std::filesystem;

namespace {

// The process id keeps test programs running at the same time apart, the counter keeps calls
// within one program apart: process 4120 gets "4120-1", then "4120-2". One bundle takes two of
// them, the first for its folder and the second for its identifier.
std::string uniqueSuffix() {
    static std::atomic<int> counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void writeFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
}

// Both values go into the XML as they are, so neither may hold characters such as & or <.
std::string infoPlist(const std::string& identifier, std::string_view name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>\n"
           "<key>CFBundleIdentifier</key><string>" +
           identifier + "</string>\n<key>CFBundleName</key><string>" + std::string(name) +
           "</string>\n<key>CFBundleShortVersionString</key><string>1.0</string>\n"
           "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
           "<array><string>fixture</string></array></dict></array>\n"
           "</dict></plist>\n";
}

}  // namespace

TestBundle::TestBundle(std::string_view script, std::string_view name) {
    root_ = fs::temp_directory_path() / ("kestrune-bundle-" + uniqueSuffix());
    // The .app sits one level below root_, so removing root_ takes the bundle and everything
    // written into it.
    path_ = root_ / (std::string(name) + ".app");
    bundleIdentifier_ = "org.kestrune.test." + uniqueSuffix();
    writeFile(path_ / "Contents" / "Info.plist", infoPlist(bundleIdentifier_, name));
    writeFile(mainScriptPath(), script);
}

TestBundle::~TestBundle() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path TestBundle::mainScriptPath() const { return path_ / "Contents/Resources/Scripts/main.scpt"; }
fs::path TestBundle::initScriptPath() const { return path_ / "Contents/Resources/Scripts/init.scpt"; }

void TestBundle::replaceScript(std::string_view script) {
    std::error_code error;
    // Has to be read before the rewrite, which sets a new time. Each replacement moves on two
    // seconds from the last stamp, so quick ones give t, t+2, t+4. Without an earlier file, error
    // is set and the new file keeps its own time.
    const auto before = fs::last_write_time(mainScriptPath(), error);
    writeFile(mainScriptPath(), script);
    // File systems with coarse timestamps would otherwise hide the change.
    if (!error) fs::last_write_time(mainScriptPath(), before + std::chrono::seconds(2), error);
}

void TestBundle::writeInitScript(std::string_view script) { writeFile(initScriptPath(), script); }

// A missing script reads as an empty string, the same as an empty one.
std::string TestBundle::readScript() const {
    std::ifstream in(mainScriptPath(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The host goes while its bundle folder still exists; bundle_ is destroyed after this body. Unlike
// stopHost, this does not call terminate().
HostFixture::~HostFixture() { host_.reset(); }

void HostFixture::startHost(std::string_view script, bool launch) {
    bundle_ = std::make_unique<TestBundle>(script);
    host_ = std::make_unique<Host>(HostOptions{bundle_->path(), platform::Choice::Headless});
    if (launch) host_->launch();
}

// Needs an earlier startHost for the bundle. Scripts written since then stay in place, and the new
// host sees the same bundle identifier.
void HostFixture::relaunch(bool launch) {
    stopHost();
    host_ = std::make_unique<Host>(HostOptions{bundle_->path(), platform::Choice::Headless});
    if (launch) host_->launch();
}

void HostFixture::stopHost() {
    // Makes a second stop harmless, and lets relaunch follow a stopHost.
    if (!host_) return;
    host_->terminate();
    host_.reset();
}

platform::headless::Desktop& HostFixture::desktop() {
    platform::headless::Desktop* desktop = platform::headless::headlessDesktop(host_->platform());
    if (!desktop) throw std::logic_error("the fixture runs on the headless desktop");
    return *desktop;
}

std::optional<Descriptor> HostFixture::send(std::string_view eventClass, std::string_view eventID,
                                            std::optional<Descriptor> directParameter) {
    // The conversions are dereferenced unchecked, so both strings must be valid codes, such as
    // "Text" and "Util".
    return host_->eventManager().send(*fourCCFromString(eventClass), *fourCCFromString(eventID),
                                      std::move(directParameter));
}

bool HostFixture::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    return host_->platform().runLoop().runUntil(predicate, timeoutSeconds);
}

std::vector<std::string> HostFixture::logLines() { return host_->platform().systemLog().lines(); }
bool HostFixture::logged(std::string_view fragment) { return host_->platform().systemLog().contains(fragment); }
// Counts lines, not occurrences: a line holding the fragment twice adds one. Counting starts over
// after clearLog.
std::size_t HostFixture::loggedCount(std::string_view fragment) {
    std::size_t count = 0;
    for (const std::string& line : logLines())
        if (line.find(fragment) != std::string::npos) ++count;
    return count;
}
void HostFixture::clearLog() { host_->platform().systemLog().clear(); }

Descriptor text(std::string s) { return Descriptor::text(std::move(s)); }
Descriptor integer(std::int32_t i) { return Descriptor::int32(i); }
Descriptor real(double d) { return Descriptor::float64(d); }
Descriptor list(std::vector<Descriptor> items) { return Descriptor::list(std::move(items)); }
Descriptor record(std::vector<std::pair<std::string, Descriptor>> fields) {
    return Descriptor::userRecord(std::move(fields));
}
// A type code sent as a value, which is not the same as sending no direct parameter.
Descriptor missingValue() { return Descriptor::typeCode(codes::missingValue); }

}  // namespace kestrune::testing
