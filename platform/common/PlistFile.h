#pragma once
// Property list files read and written with libplist, which the rest of the host never sees.

#include <plist/plist.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kestrune::platform {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Binary or XML. Null, with the reason in error, when the file cannot be read or parsed.
PlistPtr readPlistFile(const std::filesystem::path& file, std::string& error);

// Binary, written to a temporary file in the same folder and renamed over the file, so a reader
// sees the old file or the new one and never a part. Creates the folder when needed.
bool writePlistFileAtomically(const std::filesystem::path& file, plist_t root, std::string& error);

}  // namespace kestrune::platform
