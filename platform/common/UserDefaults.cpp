/*
 * Holds settings in memory as keys and values, backed by one property list file. The constructor
 * loads that file; from then on lookups and changes touch only memory, and changes reach the disk
 * when synchronize is called. The dirty_ flag joins the two sides: a change sets it and a
 * successful save clears it. A file that cannot be used is renamed where possible, so that a later
 * save does not overwrite it.
 */
#include "platform/api/UserDefaults.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "Library/Log.h"
#include "Library/files/SafeFile.h"
#include "platform/common/ConfigFolder.h"
#include "platform/common/PlistFile.h"
#include "platform/common/PlistValue.h"

namespace kestrune::platform {

namespace {

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// A free name beside the file: <file>.unreadable-<time>[-n].
std::filesystem::path asideName(const std::filesystem::path& file) {
    const std::string base = file.string() + ".unreadable-" + timestamp();
    std::filesystem::path candidate = base;
    // The stamp only resolves to seconds, so a second unreadable file within the same second finds
    // the name taken and gets "-1", the next "-2".
    for (int n = 1; std::filesystem::exists(candidate); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

void moveAside(const std::filesystem::path& file, const std::string& reason) {
    const auto aside = asideName(file);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec)
        log::write("UserDefaults: cannot read " + file.string() + " (" + reason + ") nor move it aside (" +
                   ec.message() + "); starting with empty defaults");
    else
        log::write("UserDefaults: cannot read " + file.string() + " (" + reason + "); moved it to " + aside.string() +
                   " and starting with empty defaults");
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

std::filesystem::path UserDefaults::fileForBundleIdentifier(std::string_view bundleIdentifier) {
    return configHome() / "kestrune" / (fileNameStemFor(bundleIdentifier) + ".plist");
}

void UserDefaults::load() {
    for (const auto& leftover : files::removeLeftoverTemporaries(file_))
        log::write("UserDefaults: removed " + leftover.string() + ", left by a write that did not finish");
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::string error;
    PlistPtr root = readPlistFile(file_, error);
    // Dropping the root sends a readable file of the wrong shape down the same path as one that
    // failed to parse.
    if (root && plist_get_node_type(root.get()) != PLIST_DICT) {
        root.reset();
        error = "the top level is not a dictionary";
    }
    if (!root) {
        moveAside(file_, error);
        return;
    }
    const Value all = valueFromPlist(root.get());
    if (!all.dictionary()) {  // a foreign file whose top level looks like one of our tagged values
        moveAside(file_, "the top level is not a defaults dictionary");
        return;
    }
    for (const auto& entry : all.dictionary()->entries()) {
        if (nestedDeeperThan(entry.value, maxValueDepthUnderKey)) {
            // Loading is all or nothing: entries taken before the too deep one are dropped too,
            // since the whole file is moved aside.
            values_.clear();
            moveAside(file_, "a value nested deeper than " + std::to_string(maxValueDepthUnderKey) + " levels");
            return;
        }
        // Entries whose key is not text are skipped, and so are absent from the next save.
        if (const std::string* key = entry.key.text()) values_.insert_or_assign(*key, entry.value);
    }
}

// The result points into values_, so don't keep it across a change to that key; null means the key
// is absent.
const Value* UserDefaults::objectForKey(std::string_view key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

void UserDefaults::setObject(std::string_view key, Value value) {
    // Kept out so that what is written can always be read back.
    if (nestedDeeperThan(value, maxValueDepthUnderKey)) {
        log::write("UserDefaults: the value for " + std::string(key) + " is nested deeper than " +
                   std::to_string(maxValueDepthUnderKey) + " levels; not kept");
        return;
    }
    values_.insert_or_assign(std::string(key), std::move(value));
    dirty_ = true;
}

void UserDefaults::removeObject(std::string_view key) {
    const auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    dirty_ = true;
}

bool UserDefaults::synchronize() {
    // Without changes no file is written, not even an empty one after a failed load.
    if (!dirty_) return true;
    Dictionary all;
    for (const auto& [key, value] : values_) all.set(Value(key), value);
    const PlistPtr root = plistFromValue(Value(std::move(all)));
    std::string error;
    if (!writePlistFileAtomically(file_, root.get(), error)) {
        log::write("UserDefaults: cannot save " + file_.string() + ": " + error);
        // dirty_ stays set here, so the next call tries the save again.
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace kestrune::platform
