/*
 * Makes the one headless host a fuzz process works against and prepares input for it. The first
 * fuzzHost() call gets the scratch folder, points the home and XDG variables into it, writes a
 * small bundle there, then builds and launches the host; later calls return the same one, so state
 * carries over between inputs. The remaining functions turn raw input into a descriptor and strip
 * settings that would stop the host or start a program.
 */
#include "fuzz/support/FuzzHost.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "app/control/JsonValues.h"

namespace kestrune::fuzz {

namespace fs = std::filesystem;

namespace {

// Most handlers are empty, so a call finds a function and returns at once; doSelectMenuItem also
// changes a property, so script state can differ between inputs.
constexpr std::string_view fixtureScript = R"(var properties = {count: 0};
function doInit() { return {menuBarItemTitle: "Fuzz", menuItemList: ["One", "---submenu", "Two", "---end submenu"]}; }
function doRun() {}
function doSelectMenuItem(title, tag) { properties.count += 1; }
function doClickMenuBarItem() {}
function doOpenURL(url) {}
function doOpenFile(paths) {}
function doTextService(text) {}
function doFileService(paths) {}
function doIdle() {}
function doHandler(record) {}
)";

constexpr std::string_view infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.kestrune.fuzz</string>
<key>CFBundleName</key><string>Fuzz</string>
<key>CFBundleShortVersionString</key><string>1.0</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>fuzz</string></array></dict></array>
</dict></plist>
)";

void writeFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Keys whose effect the fuzzer must not have: quitting, programs.
bool isHostEndingSetting(const Value& key) {
    // A key that is not text cannot match a setting name and is kept. Lowercasing makes "Quit" and
    // "quitAfterSec" match as well.
    const std::string* text = key.text();
    if (!text) return false;
    const std::string lowered = lowercased(*text);
    return lowered == "quit" || lowered == "quitaftersec" || lowered == "command";
}

}  // namespace

const fs::path& scratchFolder() {
    static const fs::path folder = [] {
        // mkdtemp replaces the trailing X characters in place, so pattern then holds the name of
        // the folder it made.
        std::string pattern = (fs::temp_directory_path() / "kestrune-fuzz-XXXXXX").string();
        const fs::path made = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

Host& fuzzHost() {
    // Torn down at exit as a test tears down its host, so the leak check at exit sees only leaks.
    static const std::unique_ptr<Host> host = [] {
        // Everything the host writes (defaults, autostart entries) stays in the scratch folder.
        const fs::path home = scratchFolder() / "home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        const fs::path bundle = scratchFolder() / "Fuzz.app";
        writeFile(bundle / "Contents/Info.plist", infoPlist);
        writeFile(bundle / "Contents/Resources/Scripts/main.scpt", fixtureScript);
        // Comes after the environment and the bundle files, so the host finds both in place from
        // its start.
        auto made = std::make_unique<Host>(HostOptions{bundle, platform::Choice::Headless});
        made->launch();
        log::setSink([](std::string_view) {});
        return made;
    }();
    return *host;
}

// Copies the entries to keep into a new dictionary: "Quit" and "title" leave just "title". Only
// the record's own keys are tested, not those inside its values.
Value withoutHostEndingSettings(Value record) {
    Dictionary* dict = record.dictionary();
    if (!dict) return record;
    Dictionary kept;
    for (const DictionaryEntry& e : dict->entries())
        if (!isHostEndingSetting(e.key)) kept.set(e.key, e.value);
    return Value(std::move(kept));
}

// A parse error is no failure here: its message is dropped and the bytes become a text, so each
// input yields a descriptor.
Descriptor descriptorFromInput(std::string_view text) {
    std::string error;
    if (auto parsed = descriptorFromJson(text, error)) return *parsed;
    return Descriptor::text(std::string(text));
}

}  // namespace kestrune::fuzz
