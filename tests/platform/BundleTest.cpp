/*
 * Builds application folders on disk and checks what Bundle reads from them: identifier, name,
 * version, URL schemes and paths. makeBundle lays out the folder and plist wraps a body in the XML
 * around it, so that a test states just the keys it is about. The tests go from a full Info.plist
 * to one with a single key, then to none and to one that does not parse, where the folder's name
 * supplies the answers.
 */
#include "platform/api/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/api/SystemLog.h"

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;

// Removes what an earlier run left under the same name. An empty infoPlist writes no file at all,
// which is how the missing case is made. HOME has to be set, as the path is built from it.
fs::path makeBundle(const std::string& folderName, const std::string& infoPlist) {
    const fs::path bundle = fs::path(std::getenv("HOME")) / "bundles" / folderName;
    fs::remove_all(bundle);
    fs::create_directories(bundle / "Contents" / "Resources" / "Scripts");
    if (!infoPlist.empty()) std::ofstream(bundle / "Contents" / "Info.plist") << infoPlist;
    return bundle;
}

std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + body + "</dict></plist>";
}

TEST(Bundle, ReadsInfoPlistWithEveryUrlSchemeInOrder) {
    const auto path = makeBundle("Weather.app", plist(R"(
        <key>CFBundleIdentifier</key><string>org.example.weather</string>
        <key>CFBundleName</key><string>Weather Bar</string>
        <key>CFBundleShortVersionString</key><string>1.2</string>
        <key>CFBundleVersion</key><string>345</string>
        <key>CFBundleURLTypes</key><array>
          <dict><key>CFBundleURLName</key><string>one</string>
                <key>CFBundleURLSchemes</key><array><string>weather</string><string>wx</string></array></dict>
          <dict><key>CFBundleURLName</key><string>no schemes</string></dict>
          <dict><key>CFBundleURLSchemes</key><array><string>forecast</string></array></dict>
        </array>)"));
    const Bundle bundle(path);
    EXPECT_EQ(bundle.bundleIdentifier(), "org.example.weather");
    EXPECT_EQ(bundle.name(), "Weather Bar");
    // The short version wins over CFBundleVersion, here 345.
    EXPECT_EQ(bundle.version(), "1.2");
    EXPECT_EQ(bundle.urlSchemes(), (std::vector<std::string>{"weather", "wx", "forecast"}));
    EXPECT_EQ(bundle.mainScriptPath(), path / "Contents/Resources/Scripts/main.scpt");
    EXPECT_EQ(bundle.resourcesPath(), path / "Contents/Resources");
}

TEST(Bundle, FallsBackToTheFolderNameAndBundleVersion) {
    const Bundle bundle(makeBundle("My Tool.app", plist("<key>CFBundleVersion</key><string>7</string>")));
    // In the identifier the space becomes a hyphen; the name keeps it.
    EXPECT_EQ(bundle.bundleIdentifier(), "local.kestrune.My-Tool");
    EXPECT_EQ(bundle.name(), "My Tool");
    EXPECT_EQ(bundle.version(), "7");
    EXPECT_TRUE(bundle.urlSchemes().empty());
}

TEST(Bundle, NoOrBrokenInfoPlistGivesTheFallbacksAndABrokenOneIsLogged) {
    SystemLog log("kestrune-test", false);
    const Bundle without(makeBundle("Plain.app", ""));
    EXPECT_EQ(without.bundleIdentifier(), "local.kestrune.Plain");
    EXPECT_EQ(without.name(), "Plain");
    EXPECT_TRUE(without.version().empty());
    // This has to come before the broken bundle, whose complaint goes to the same log.
    EXPECT_FALSE(log.contains("Bundle"));

    const auto broken = makeBundle("Broken.app", "<plist><dict><key>");
    const Bundle withBroken(broken);
    EXPECT_EQ(withBroken.name(), "Broken");
    EXPECT_TRUE(log.contains((broken / "Contents" / "Info.plist").string()));
}

}  // namespace
}  // namespace kestrune::platform
