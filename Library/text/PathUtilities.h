#pragma once
// Path manipulation of UTF-8 path texts with the platform's path-text rules: results carry no
// trailing "/" (except the root "/" itself), and "~" or "~user" at the start names a home folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The own home folder: $HOME, or the password database's entry when HOME is unset.
std::string homeDirectory();

std::string stringByExpandingTildeInPath(std::string_view path);
// Only a leading "~/" expanded: "~name" and a lone "~" are left as they are, as images and
// application names read them.
std::string stringByExpandingHomeFolderPrefix(std::string_view path);
std::string stringByAbbreviatingWithTildeInPath(std::string_view path);
std::string lastPathComponent(std::string_view path);
// The extension of the last component without its dot; "" when there is none (a leading dot, as
// in ".profile", starts a name, not an extension).
std::string pathExtension(std::string_view path);
std::string stringByDeletingLastPathComponent(std::string_view path);
std::string stringByDeletingPathExtension(std::string_view path);
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
// Nothing when there is no last component to extend ("" or "/") or the extension holds a "/".
std::optional<std::string> stringByAppendingPathExtension(std::string_view path, std::string_view extension);
// "/" first for an absolute path, then the non-empty components.
std::vector<std::string> pathComponents(std::string_view path);
bool isAbsolutePath(std::string_view path);
// "~" expanded, "//" and "." removed, and ".." removed with its parent in absolute paths (a
// relative path keeps its ".." components, having nothing to resolve them against).
std::string stringByStandardizingPath(std::string_view path);
// As standardizing, with the symbolic links of an absolute path resolved through the file system
// as far as the path exists.
std::string stringByResolvingSymlinksInPath(std::string_view path);

}  // namespace kestrune
