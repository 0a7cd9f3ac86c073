/*
 * Gives a bundle its identifier, name, version and URL schemes from its Info.plist, with the
 * folder name filling in for a missing identifier or name. The constructor stores the path, reads
 * the plist and only then fills those gaps, so a plist that is absent or unreadable still leaves a
 * usable bundle. The version and the schemes get no such substitute.
 */
#include "platform/api/Bundle.h"

#include <system_error>

#include "Library/Log.h"
#include "platform/common/PlistFile.h"
#include "platform/common/PlistValue.h"

namespace kestrune::platform {

namespace {

// "/Apps/Foo.app" gives "Foo". A folder called just ".app" keeps its name, as cutting the suffix
// would leave nothing.
std::string folderNameWithoutApp(const std::filesystem::path& bundlePath) {
    std::string name = bundlePath.filename().string();
    if (name.empty()) name = bundlePath.parent_path().filename().string();  // "Foo.app/"
    if (name.size() > 4 && name.ends_with(".app")) name.resize(name.size() - 4);
    return name;
}

// "My App" gives "local.kestrune.My-App". The test is per byte, so a two-byte UTF-8 letter becomes
// two hyphens.
std::string identifierFromFolderName(const std::string& name) {
    std::string id = "local.kestrune.";
    for (char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        id += plain ? c : '-';
    }
    return id;
}

// A missing key and a value that is not text both give an empty string, which callers treat as not
// set.
std::string nonEmptyText(const Dictionary& info, const char* key) {
    const Value* v = info.find(key);
    return v && v->text() ? *v->text() : std::string();
}

// Entries of the wrong type are skipped one by one, so a malformed one does not cost the others;
// order and duplicates stay.
std::vector<std::string> urlSchemesOf(const Dictionary& info) {
    std::vector<std::string> schemes;
    const Value* types = info.find("CFBundleURLTypes");
    if (!types || !types->list()) return schemes;
    for (const Value& type : *types->list()) {
        const Value* list = type.dictionary() ? type.dictionary()->find("CFBundleURLSchemes") : nullptr;
        if (!list || !list->list()) continue;
        for (const Value& scheme : *list->list())
            if (scheme.text()) schemes.push_back(*scheme.text());
    }
    return schemes;
}

}  // namespace

Bundle::Bundle(std::filesystem::path bundlePath) : bundlePath_(std::move(bundlePath)) {
    readInfoPlist();
    const std::string folderName = folderNameWithoutApp(bundlePath_);
    if (bundleIdentifier_.empty()) bundleIdentifier_ = identifierFromFolderName(folderName);
    if (name_.empty()) name_ = folderName;
}

void Bundle::readInfoPlist() {
    std::error_code ec;
    // Having no plist is an ordinary case and is not logged, unlike one that cannot be read.
    if (!std::filesystem::exists(infoPlistPath(), ec)) return;
    std::string error;
    const PlistPtr root = readPlistFile(infoPlistPath(), error);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        log::write("Bundle: cannot read " + infoPlistPath().string() + " (" +
                   (root ? "the top level is not a dictionary" : error) + "); using the folder name");
        return;
    }
    const Value info = valueFromPlist(root.get());
    const Dictionary* dict = info.dictionary();
    if (!dict) return;
    bundleIdentifier_ = nonEmptyText(*dict, "CFBundleIdentifier");
    name_ = nonEmptyText(*dict, "CFBundleName");
    version_ = nonEmptyText(*dict, "CFBundleShortVersionString");
    if (version_.empty()) version_ = nonEmptyText(*dict, "CFBundleVersion");
    urlSchemes_ = urlSchemesOf(*dict);
}

}  // namespace kestrune::platform
