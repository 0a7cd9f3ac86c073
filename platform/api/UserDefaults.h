#pragma once
// The application's own defaults domain: one property list file per bundle identifier,
// $XDG_CONFIG_HOME/kestrune/<bundle id>.plist (~/.config when XDG_CONFIG_HOME is unset).
//
// Values keep exactly what they were across a save and a load. Texts, 32-bit integers (and
// 64-bit ones outside the 32-bit range), 64-bit reals, booleans, lists and dictionaries with text
// keys are stored as their plain property list form; everything else (null, code values such as
// missing value, 16-bit, unsigned 32-bit and small 64-bit integers, 32-bit reals, dictionaries
// with other keys) is stored as a tagged dictionary that only this class reads.
//
// A file that cannot be read is moved aside (renamed, never deleted) with a log line, and the
// defaults start empty. Main thread only.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune::platform {

class UserDefaults {
public:
    // Reads the file at once; a missing file gives empty defaults.
    explicit UserDefaults(std::filesystem::path file);

    // The file for a bundle identifier; characters that could leave the folder are replaced.
    static std::filesystem::path fileForBundleIdentifier(std::string_view bundleIdentifier);

    const Value* objectForKey(std::string_view key) const;
    void setObject(std::string_view key, Value value);
    void removeObject(std::string_view key);

    // Writes the changes made since the last write, atomically (temporary file, then rename).
    // Returns false, and logs why, when the file could not be written; the changes stay pending.
    bool synchronize();

    const std::filesystem::path& file() const { return file_; }

private:
    void load();

    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
    bool dirty_ = false;
};

}  // namespace kestrune::platform
