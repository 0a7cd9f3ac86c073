// The records that describe the desktop to every handler: the active application's, the host's
// own, and the pieces they hold (pointer, screens, held modifiers); and the folder marking of
// file lists.
#include "app/core/InformationRecords.h"

#include <array>
#include <string_view>
#include <system_error>

#include "Library/value/Conversion.h"
#include "app/core/ScreenRecords.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

struct NamedFlag {
    std::string_view name;
    std::uint64_t flag;
};
// The order of this table is the order of the names in the held-modifier list.
constexpr std::array kModifierFlags{
    NamedFlag{"control", platform::modifier::control}, NamedFlag{"command", platform::modifier::command},
    NamedFlag{"shift", platform::modifier::shift},     NamedFlag{"option", platform::modifier::option},
    NamedFlag{"fn", platform::modifier::function},     NamedFlag{"caps", platform::modifier::capsLock},
};
// The position in this table is the bit number in the pressed-button mask, so entries can't be
// reordered freely: a mask of 5, bits 0 and 2, gives "mouseButtonLeft" and "mouseButtonCenter".
constexpr std::array<std::string_view, 8> kMouseButtonNames{
    "mouseButtonLeft", "mouseButtonRight", "mouseButtonCenter", "mouseButton4",
    "mouseButton5",    "mouseButton6",     "mouseButton7",      "mouseButton8",
};

// What the records carry for an absent property.
Value textOrMissing(const std::optional<std::string>& text) { return text ? Value(*text) : Value::missingValue(); }

// A path that ends in a slash has an empty filename(), which would leave the name fields blank.
// The root "/" keeps its only character.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Without a bundle path the path and file name fields are all missing value, and localizedName has
// nothing to fall back on. For "/Apps/Tool.app/" the path becomes "/Apps/Tool.app", fileName
// "Tool.app", and both the extensionless field and "name" become "Tool".
void addApplicationFields(Dictionary& record, const platform::RunningApplication& application) {
    std::optional<std::string> path;
    std::optional<std::string> fileName;
    std::optional<std::string> fileNameWithoutExtension;
    if (application.bundlePath) {
        path = withoutTrailingSlashes(application.bundlePath->string());
        const std::filesystem::path asPath(*path);
        fileName = asPath.filename().string();
        fileNameWithoutExtension = asPath.stem().string();
    }
    record.set("localizedName", textOrMissing(application.localizedName ? application.localizedName
                                                                         : fileNameWithoutExtension));
    record.set("bundleIdentifier", textOrMissing(application.bundleIdentifier));
    record.set("processIdentifier", Value::int32(application.processIdentifier));
    record.set("path", textOrMissing(path));
    record.set("url", textOrMissing(application.bundleURL));
    record.set("fileName", textOrMissing(fileName));
    record.set("fileNameWithoutExtention", textOrMissing(fileNameWithoutExtension));
    record.set("name", textOrMissing(fileNameWithoutExtension));
}

}  // namespace

List heldModifierList(const platform::InputState& input) {
    List names;
    const std::uint64_t flags = input.modifierFlags();
    for (const NamedFlag& each : kModifierFlags)
        if (flags & each.flag) names.emplace_back(each.name);
    // These two are ordinary keys without a modifier flag in the table, so their key state is
    // asked instead.
    if (input.isKeyDown(platform::keycode::jisEisu)) names.emplace_back("eisuu");
    if (input.isKeyDown(platform::keycode::jisKana)) names.emplace_back("kana");
    const std::uint32_t buttons = input.pressedMouseButtons();
    for (std::size_t button = 0; button < kMouseButtonNames.size(); ++button)
        if (buttons & (1u << button)) names.emplace_back(kMouseButtonNames[button]);
    return names;
}

bool isPackage(const std::filesystem::path& path) {
    std::error_code error;
    // With a trailing slash, as in "Tool.app/", the last component is empty and the name is taken
    // from the parent path, which is "Tool.app".
    const std::string name = path.filename().empty() ? path.parent_path().filename().string() : path.filename().string();
    // The length test keeps a folder named just ".app" from counting. The error_code forms turn a
    // file system failure into false instead of an exception.
    return name.size() > 4 && name.ends_with(".app") && std::filesystem::is_directory(path, error) &&
           std::filesystem::is_directory(path / "Contents", error);
}

List TarnwickAppDelegate::getModsArray() { return heldModifierList(platform_.inputState()); }

List TarnwickAppDelegate::allScreenDicArrayForScreens(const std::vector<platform::Screen>& screenList) {
    return screen::allScreenDicArray(screenList);
}

// A null application leaves its eight fields out altogether, rather than setting them to missing
// value; the pointer, screen and modifier fields are filled either way. The screens and their
// record list are the copies held by didChangeScreenParameters, which must have run before.
Dictionary TarnwickAppDelegate::runAppDicWithNSRunningApplication(const platform::RunningApplication* application) {
    Dictionary record;
    if (application) addApplicationFields(record, *application);
    const platform::Point cursor =
        screen::globalPointFromFrameworkPoint(platform_.inputState().pointerLocation(), screens);
    record.set("cursorX", screen::wholeNumber(cursor.x));
    record.set("cursorY", screen::wholeNumber(cursor.y));
    record.set("mouseX", screen::wholeNumber(cursor.x));
    record.set("mouseY", screen::wholeNumber(cursor.y));
    record.set("screenList", Value(allScreenDicArray));
    record.set("modifierKeyList", Value(getModsArray()));
    return record;
}

// Works in two parts. The window fields and the menu bar flag are compared at each call, while the
// paths, URL schemes and machine figures below are written once for the life of the dictionary.
void TarnwickAppDelegate::setValueTocurrentAppInfoDic() {
    // Unchanged fields are left alone, so that a record that did not change is not rebuilt.
    auto refresh = [this](const char* key, Value value) {
        // Only a real change drops the cached host record, which makes makeArgv convert the
        // dictionary again; an equal value returns before that.
        if (const Value* held = currentAppInfoDic.find(key); held && *held == value) return;
        currentAppInfoDic.set(key, std::move(value));
        informationRecordCache.host.reset();
    };
    // The focused web view window is both the key and the main window: the host has no other.
    Value focusedName = Value::missingValue();
    Dictionary windowRecords;
    List windowNames;
    for (const WebViewWindow& entry : nameToWindowDic) {
        const platform::Rect frame = screen::carbonFrameRectFromCocoaFrameRect(entry.window->frame(), screens);
        Dictionary record;
        record.set("x", screen::wholeNumber(frame.x));
        record.set("y", screen::wholeNumber(frame.y));
        record.set("width", screen::wholeNumber(frame.width));
        record.set("height", screen::wholeNumber(frame.height));
        record.set("visible", Value::truth(entry.window->isVisible()));
        record.set("name", Value(entry.name));
        windowRecords.set(entry.name, Value(std::move(record)));
        windowNames.emplace_back(entry.name);
        if (entry.window->isKey()) focusedName = Value(entry.name);
    }
    // Copied here and moved on the next line, so this order matters. With no key window both
    // fields are missing value.
    refresh("mainWindowName", focusedName);
    refresh("keyWindowName", std::move(focusedName));
    refresh("allWebViewWindowRecord", Value(std::move(windowRecords)));
    refresh("allWebViewWindowNameList", Value(std::move(windowNames)));
    refresh("menuBarItemVisible", Value::truth(statusItem != nullptr));
    // "scriptPath" doubles as the mark that the fixed fields are present. It must be written after
    // script.mainScriptPath is set, as awakeFromNib does, because the value is not refreshed
    // later.
    if (currentAppInfoDic.contains(Value("scriptPath"))) return;
    // The fields below are set directly instead of through refresh, so the cached record has to be
    // dropped by hand.
    informationRecordCache.host.reset();

    platform::Bundle& bundle = platform_.bundle();
    currentAppInfoDic.set("scriptPath", Value(script.mainScriptPath));
    currentAppInfoDic.set("resourcesFolderPath", Value(bundle.resourcesPath().string() + "/"));
    currentAppInfoDic.set("scriptsFolderPath", Value(bundlePath_.string() + "/Contents/Resources/Scripts/"));
    List schemes;
    for (const std::string& scheme : bundle.urlSchemes()) schemes.emplace_back(scheme);
    currentAppInfoDic.set("URLSchemeList", Value(std::move(schemes)));
    const platform::SystemInfo& system = platform_.systemInfo();
    currentAppInfoDic.set("processorCount", Value::int32(std::int32_t(system.processorCount())));
    currentAppInfoDic.set("physicalMemory", Value::int64(std::int64_t(system.physicalMemory())));
}

namespace {

// Records have text keys only, so they always convert.
SharedDescriptor sharedRecord(const Value& record) {
    // Shared ownership lets a handler call keep its records while a nested call replaces the
    // cached ones.
    return std::make_shared<const Descriptor>(*descriptorFromValue(record));
}

}  // namespace

// Builds the two records passed along with each call of doAppleScriptWithFunction: the active
// application's first, the host's second. Both are converted only when something they depend on
// has moved on.
std::vector<SharedDescriptor> TarnwickAppDelegate::makeArgv() {
    InformationRecordCache& cache = informationRecordCache;
    const std::uint64_t generation = platform_.desktopChanges().generation();
    // Besides a new desktop generation, an empty pointer forces a rebuild;
    // didChangeScreenParameters empties it because the record contains the screen list.
    if (!cache.activeApplication || cache.desktopGeneration != generation) {
        const auto active = platform_.workspace().frontmostApplication();
        cache.activeApplication = sharedRecord(Value(runAppDicWithNSRunningApplication(active ? &*active : nullptr)));
        cache.desktopGeneration = generation;
    }
    // Has to come before the test of cache.host, as it is what empties that pointer when a field
    // changed.
    setValueTocurrentAppInfoDic();
    if (!cache.host) cache.host = sharedRecord(Value(currentAppInfoDic));
    return {cache.activeApplication, cache.host};
}

// Keeps the order of the paths that exist and drops the others. A plain folder gets a slash,
// "/tmp/docs" becoming "/tmp/docs/", while files and packages such as "/Apps/Tool.app" stay as
// written.
List TarnwickAppDelegate::correctPath(const std::vector<std::string>& paths) {
    List existing;
    for (const std::string& path : paths) {
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status)) continue;
        // A folder already written with its slash keeps just the one.
        const bool markAsFolder = std::filesystem::is_directory(status) && !isPackage(path) && !path.ends_with('/');
        existing.emplace_back(markAsFolder ? path + "/" : path);
    }
    return existing;
}

}  // namespace kestrune
