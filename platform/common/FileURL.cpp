/*
 * Turns a path into a percent-encoded file URL, made absolute first because GLib refuses relative
 * paths.
 */
#include <glib.h>

#include <system_error>

#include "platform/api/Workspace.h"

namespace kestrune::platform {

std::optional<std::string> fileURLForPath(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    std::string url = uri;
    g_free(uri);
    if (std::filesystem::is_directory(absolute, ec) && !url.ends_with("/")) url += '/';
    return url;
}

}  // namespace kestrune::platform
