/*
 * Loads property list files into libplist trees and saves trees as binary files. Reading takes in
 * the whole file and runs the size check and the precheck before either parser gets the bytes.
 * Writing encodes in memory first, so a failed encoding leaves the file on disk untouched.
 */
#include "platform/common/PlistFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "Library/files/SafeFile.h"
#include "platform/common/PlistPrecheck.h"

namespace kestrune::platform {

namespace {

bool isBinaryPlist(const std::string& bytes) { return bytes.rfind("bplist00", 0) == 0; }

}  // namespace

PlistPtr readPlistFile(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read error";
        return nullptr;
    }
    // The parsers take a 32-bit length, and the casts below would cut a larger size down to its
    // low bits.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        error = "too large";
        return nullptr;
    }
    if (auto reason = reasonNotToParse(bytes, maxPlistDepth)) {
        error = *reason;
        return nullptr;
    }
    // libplist writes its result only into an output pointer that is null on entry.
    plist_t root = nullptr;
    // Whatever lacks the binary header goes to the XML parser, an empty file included.
    if (isBinaryPlist(bytes))
        plist_from_bin(bytes.data(), std::uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), std::uint32_t(bytes.size()), &root);
    if (!root) error = isBinaryPlist(bytes) ? "not a valid binary property list" : "not a valid XML property list";
    return PlistPtr(root);
}

// The caller keeps ownership of root.
bool writePlistFileAtomically(const std::filesystem::path& file, plist_t root, std::string& error) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    if (!bytes) {
        error = "cannot encode the property list";
        return false;
    }
    // The encoded buffer belongs to libplist, so its bytes are copied before it is given back.
    const std::string content(bytes, length);
    plist_to_bin_free(bytes);
    // Private to the user, like the defaults it holds.
    return files::writeFileSafely(file, content, error, {.newFileMode = 0600, .createFolder = true});
}

}  // namespace kestrune::platform
