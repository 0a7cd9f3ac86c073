#pragma once
// Property list files read and written with libplist, which the rest of the host never sees.

#include <plist/plist.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Library/value/Nesting.h"

namespace kestrune::platform {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The values under a defaults key hold the script's values two levels down (a table of named
// stores), and every value level may take two levels of the file (a tagged dictionary and its
// pairs); one more for the root dictionary and one for a tagged leaf.
inline constexpr std::size_t maxValueDepthUnderKey = maxNestingDepth + 2;
inline constexpr std::size_t maxPlistDepth = 2 * maxValueDepthUnderKey + 2;

// Binary or XML. Null, with the reason in error, when the file cannot be read or parsed, when it
// nests deeper than maxPlistDepth, or when a binary one holds a text with a NUL character.
PlistPtr readPlistFile(const std::filesystem::path& file, std::string& error);

// Binary, through the host's one safe writer (files::writeFileSafely): a reader or a later start
// sees the old file or the new one, never a part. Creates the folder when needed.
bool writePlistFileAtomically(const std::filesystem::path& file, plist_t root, std::string& error);

}  // namespace kestrune::platform
