/*
 * Takes file paths apart, joins them and normalises them as text, mostly without touching the
 * disk. The exceptions are the home directory, which comes from the environment or the password
 * database, and symbolic links, which are resolved by the file system. Most functions strip
 * trailing slashes before they look for a component or an extension, and many results pass through
 * collapsedSlashes. Standardizing and link resolution both expand a leading tilde first, since
 * later steps depend on whether the path begins with a slash.
 */
#include "Library/text/PathUtilities.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kestrune {

namespace {

// A path of slashes alone shrinks to "/", not to empty text, so the root stays recognisable.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string collapsedSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return std::string(withoutTrailingSlashes(out));
}

// A null name asks for the current user.
std::optional<std::string> passwordEntryHome(const char* userName) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no size to suggest, hence the fixed fallback.
    std::string buffer(size > 0 ? std::size_t(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    const int error = userName ? getpwnam_r(userName, &entry, buffer.data(), buffer.size(), &found)
                               : getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // A user without an entry is reported as success with a null result, so the error code alone
    // is not enough.
    if (error != 0 || !found || !found->pw_dir) return std::nullopt;
    // pw_dir points into the local buffer and has to be copied before the buffer goes away.
    return std::string(found->pw_dir);
}

// Where the extension's dot sits in the path, or npos: the last dot of the last component, not at
// the component's start; ".." is a parent reference, not a name with an extension.
std::size_t extensionDot(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    if (path.substr(nameStart) == "..") return std::string_view::npos;
    const std::size_t dot = path.rfind('.');
    // Rejects a dot in an earlier folder, as in "a.b/c", and one that starts the name, as in
    // ".profile". Callers strip trailing slashes first, or the last component would be empty.
    if (dot == std::string_view::npos || dot <= nameStart) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string homeDirectory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(withoutTrailingSlashes(home));
    return std::string(withoutTrailingSlashes(passwordEntryHome(nullptr).value_or("/")));
}

std::string stringByExpandingTildeInPath(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    const std::size_t slash = path.find('/');
    // The name lies between the tilde and the slash: in "~user/x" the slash is at 5, so 4
    // characters are taken.
    const std::string_view userName = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
    const std::optional<std::string> home =
        userName.empty() ? std::optional<std::string>(homeDirectory()) : passwordEntryHome(std::string(userName).c_str());
    if (!home) return std::string(path);  // an unknown user: nothing to expand to
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    // Collapsing matters when the home is "/": "/" + "/x" would otherwise keep two slashes.
    return collapsedSlashes(*home + std::string(rest));
}

// Narrower than the full expansion: "~" alone and "~user/x" are returned unchanged.
std::string stringByExpandingHomeFolderPrefix(std::string_view path) {
    return path.starts_with("~/") ? stringByExpandingTildeInPath(path) : std::string(path);
}

std::string stringByAbbreviatingWithTildeInPath(std::string_view path) {
    const std::string home = homeDirectory();
    // With the root as home there is no useful prefix to shorten.
    if (home == "/" || home.empty()) return std::string(path);
    if (path == home) return "~";
    // The character after the prefix must be a slash, so with the home "/home/ab" the path
    // "/home/abc" is left alone.
    if (path.size() > home.size() && path.substr(0, home.size()) == home && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

std::string lastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    // The root has no name after its slash, and the search below would return empty text for it.
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const std::size_t dot = extensionDot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

// "/a/b/" gives "/a", "/a" gives "/" and "a" gives empty text.
std::string stringByDeletingLastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return collapsedSlashes(path.substr(0, slash));
}

std::string stringByDeletingPathExtension(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const std::size_t dot = extensionDot(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    // Joining to an empty path would put a slash in front and make a relative component absolute.
    if (path.empty()) return collapsedSlashes(component);
    // Slashes at the seam may be doubled here: "/a/" and "/b" give "/a/b".
    return collapsedSlashes(std::string(path) + "/" + std::string(component));
}

std::optional<std::string> stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    path = withoutTrailingSlashes(path);
    // There must be a name to extend, and a slash in the extension would start a new component.
    if (path.empty() || path == "/" || extension.find('/') != std::string_view::npos) return std::nullopt;
    if (extension.empty()) return std::string(path);
    return std::string(path) + "." + std::string(extension);
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> components;
    // The leading slash is a component of its own; other slashes only separate, so "/a//b/" gives
    // "/", "a" and "b".
    if (!path.empty() && path.front() == '/') components.emplace_back("/");
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) components.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return components;
}

// A leading tilde counts as absolute, although it is not expanded here.
bool isAbsolutePath(std::string_view path) { return !path.empty() && (path.front() == '/' || path.front() == '~'); }

std::string stringByStandardizingPath(std::string_view path) {
    const std::string expanded = stringByExpandingTildeInPath(path);
    const bool absolute = !expanded.empty() && expanded.front() == '/';
    std::vector<std::string> kept;
    for (std::string& component : pathComponents(expanded)) {
        if (component == "/" || component == ".") continue;
        // In an absolute path ".." removes the component before it and stops at the root: "/../x"
        // gives "/x". In a relative path it is kept, so "a/../b" stays as it is.
        if (component == ".." && absolute) {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(component));
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
    // A path such as "./" loses all its components; "." keeps it from turning into empty text.
    if (out.empty() && !path.empty()) return ".";
    return out;
}

std::string stringByResolvingSymlinksInPath(std::string_view path) {
    // ".." is resolved by the file system, not lexically: the parent of a link is the parent of
    // its target.
    const std::string expanded = stringByExpandingTildeInPath(path);
    // A relative path is only tidied as text and not looked up from the working directory.
    if (expanded.empty() || expanded.front() != '/') return stringByStandardizingPath(expanded);
    std::error_code error;
    // The weak form accepts a path whose last components do not exist: links are resolved in the
    // part that does.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(expanded, error);
    // When the file system reports an error, the result falls back to the textual form, with links
    // left in place.
    if (error) return stringByStandardizingPath(expanded);
    return collapsedSlashes(resolved.string());
}

}  // namespace kestrune
