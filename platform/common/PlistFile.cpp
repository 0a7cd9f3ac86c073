#include "platform/common/PlistFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/common/PlistDepth.h"

namespace kestrune::platform {

namespace {

bool isBinaryPlist(const std::string& bytes) { return bytes.rfind("bplist00", 0) == 0; }

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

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
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        error = "too large";
        return nullptr;
    }
    if (plistNestsDeeperThan(bytes, maxPlistDepth)) {
        error = "nested deeper than " + std::to_string(maxPlistDepth) + " levels";
        return nullptr;
    }
    // libplist writes its result only into an output pointer that is null on entry.
    plist_t root = nullptr;
    if (isBinaryPlist(bytes))
        plist_from_bin(bytes.data(), std::uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), std::uint32_t(bytes.size()), &root);
    if (!root) error = isBinaryPlist(bytes) ? "not a valid binary property list" : "not a valid XML property list";
    return PlistPtr(root);
}

bool writePlistFileAtomically(const std::filesystem::path& file, plist_t root, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot create " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    if (!bytes) {
        error = "cannot encode the property list";
        return false;
    }
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());  // private to the user (0600), like the defaults
    if (fd < 0) {
        error = "cannot create a temporary file: " + std::string(std::strerror(errno));
        plist_to_bin_free(bytes);
        return false;
    }
    const bool written = writeAll(fd, bytes, length) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    plist_to_bin_free(bytes);
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + temporary + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        error = "cannot replace the file: " + std::string(std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kestrune::platform
