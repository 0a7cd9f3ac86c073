/*
 * Finds the per-user configuration folder and turns bundle identifiers into file names that can be
 * used in it.
 */
#include "platform/common/ConfigFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrune::platform {

std::filesystem::path configHome() {
    // The XDG rules ask for an absolute path, so a relative value is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    // Not a shared folder such as /tmp, where another user could plant or swap the file.
    const passwd* user = getpwuid(getuid());
    return std::filesystem::path(user && user->pw_dir ? user->pw_dir : "/") / ".config";
}

std::string fileNameStemFor(std::string_view bundleIdentifier) {
    std::string name;
    for (char c : bundleIdentifier) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        name += plain ? c : '_';
    }
    // An empty identifier gives "_" and ".." gives "_..", while "a/b" has already become "a_b".
    if (name.empty() || name.front() == '.') name = "_" + name;
    return name;
}

}  // namespace kestrune::platform
