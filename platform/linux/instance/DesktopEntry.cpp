/*
 * Writes a desktop entry for a bundle into the user's data directory and makes it known to GIO as
 * a handler for the bundle's URL schemes and document types. The entry's text is built in memory
 * and compared with the file in place, which is replaced only if it is ours and differs. The file
 * has to exist before the GIO steps, because they find the application by its desktop id. Failures
 * are logged and not returned, so the caller goes on without the entry.
 */
#include "platform/linux/instance/DesktopEntry.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Library/Log.h"
#include "platform/api/Bundle.h"
#include "platform/api/Instance.h"
#include "platform/common/PlistFile.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/instance/ApplicationId.h"

namespace kestrune::platform {

using namespace linuxdesktop;

namespace {

namespace fs = std::filesystem;

constexpr const char* kGroup = "Desktop Entry";
// Marks an entry as ours and names its bundle. With another key, entries already written would be
// taken for another program's and left alone.
constexpr const char* kBundleKey = "X-Kestrune-Bundle";

// CFBundleDocumentTypes' CFBundleTypeMIMETypes, in order.
std::vector<std::string> documentMimeTypes(const fs::path& infoPlist) {
    std::vector<std::string> types;
    std::string error;
    const PlistPtr root = readPlistFile(infoPlist, error);
    // A plist that cannot be read or has another shape gives an empty list, so the entry is still
    // written, just without document types.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return types;
    // Nodes fetched from here on belong to root and are not freed one by one; only the strings
    // copied out below are ours to free.
    plist_t documents = plist_dict_get_item(root.get(), "CFBundleDocumentTypes");
    if (!documents || plist_get_node_type(documents) != PLIST_ARRAY) return types;
    for (uint32_t i = 0; i < plist_array_get_size(documents); ++i) {
        plist_t mimeTypes = plist_dict_get_item(plist_array_get_item(documents, i), "CFBundleTypeMIMETypes");
        if (!mimeTypes || plist_get_node_type(mimeTypes) != PLIST_ARRAY) continue;
        for (uint32_t j = 0; j < plist_array_get_size(mimeTypes); ++j) {
            char* text = nullptr;
            plist_t item = plist_array_get_item(mimeTypes, j);
            if (plist_get_node_type(item) == PLIST_STRING) plist_get_string_val(item, &text);
            // Two document types that both name text/plain yield it once, at its first place.
            if (text && !std::count(types.begin(), types.end(), text)) types.emplace_back(text);
            if (text) free(text);  // libplist's allocation
        }
    }
    return types;
}

// A link named by the id, so the Exec line needs no quoting even when the bundle's path would.
std::string bundleArgument(const fs::path& bundle, const std::string& id) {
    if (needsNoQuoting(bundle.string())) return bundle.string();
    const fs::path link = fs::path(g_get_user_data_dir()) / "kestrune" / "bundles" / (id + ".app");
    std::error_code error;
    fs::create_directories(link.parent_path(), error);
    // A link that already points to the bundle is left alone. A missing one reads as an empty
    // path, which differs from the bundle, so it is made.
    if (fs::read_symlink(link, error) != bundle) {
        fs::remove(link, error);
        fs::create_directory_symlink(bundle, link, error);
    }
    // Each call overwrites error, so this sees the result of the last one. A directory that could
    // not be created shows up here as a link that could not be made.
    if (error) {
        log::write("Desktop entry: cannot link " + link.string() + " to the bundle: " + error.message());
        return execArgument(bundle.string());
    }
    // The id is plain, but the data directory in front of it may still need quotes.
    return execArgument(link.string());
}

std::string entryText(const Bundle& bundle, const std::string& id, const std::vector<std::string>& mimeTypes) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    GKeyFile* file = g_key_file_new();
    g_key_file_set_string(file, kGroup, "Type", "Application");
    g_key_file_set_string(file, kGroup, "Name", bundle.name().c_str());
    g_key_file_set_string(file, kGroup, "Exec",
                          (execArgument(program.string()) + " --bundle " + bundleArgument(bundle.bundlePath(), id) + " %U").c_str());
    // Keeps the entry out of application menus while it can still open URLs and files.
    g_key_file_set_boolean(file, kGroup, "NoDisplay", TRUE);
    std::string types;
    // Each item of a desktop entry list ends with a semicolon, the last one too:
    // "text/plain;image/png;".
    for (const auto& type : mimeTypes) types += type + ";";
    if (!types.empty()) g_key_file_set_string(file, kGroup, "MimeType", types.c_str());
    g_key_file_set_string(file, kGroup, kBundleKey, bundle.bundlePath().c_str());
    gchar* data = g_key_file_to_data(file, nullptr, nullptr);
    std::string text(data);
    g_free(data);
    g_key_file_free(file);
    return text;
}

// Nothing when the file there is not ours; else its bundle ("" when there is no file yet).
std::optional<std::string> existingBundle(const fs::path& path, std::string& contents) {
    gchar* data = nullptr;
    gsize length = 0;
    // Any failure to read counts as no file, and the caller then goes on to write one.
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return std::string();
    // Filled before ownership is known; the caller compares these bytes with the new text to
    // decide whether to write.
    contents.assign(data, length);
    g_free(data);
    GKeyFile* file = g_key_file_new();
    std::optional<std::string> bundle;
    // A file that does not parse or lacks the key leaves the result unset, which means it is not
    // ours.
    if (g_key_file_load_from_data(file, contents.data(), contents.size(), G_KEY_FILE_NONE, nullptr))
        if (gchar* value = g_key_file_get_string(file, kGroup, kBundleKey, nullptr)) {
            bundle = value;
            g_free(value);
        }
    g_key_file_free(file);
    return bundle;
}

void becomeSchemeHandler(const std::string& desktopId, const std::vector<std::string>& schemes) {
    // Looked up by desktop id, so this works only after the entry is in the applications
    // directory.
    auto ours = GObjectRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new(desktopId.c_str()));
    if (!ours) {
        log::write("Desktop entry: GIO does not find " + desktopId + "; its URL schemes stay unhandled");
        return;
    }
    for (const auto& scheme : schemes) {
        const std::string type = "x-scheme-handler/" + scheme;
        auto current = GObjectRef<GAppInfo>::adopt(g_app_info_get_default_for_type(type.c_str(), FALSE));
        GErrorHolder error;
        // Three cases: with no default we become it; if we are the default nothing is left to do;
        // if another program is, it keeps its place and we are added as a further choice.
        if (!current || desktopId == (g_app_info_get_id(current.get()) ? g_app_info_get_id(current.get()) : "")) {
            if (!current && !g_app_info_set_as_default_for_type(G_APP_INFO(ours.get()), type.c_str(), error.out()))
                log::write("Desktop entry: cannot handle " + scheme + ": URLs: " + error.message());
            continue;
        }
        g_app_info_add_supports_type(G_APP_INFO(ours.get()), type.c_str(), nullptr);
        log::write("Desktop entry: " + std::string(g_app_info_get_name(current.get())) + " stays the default for " +
                   scheme + ": URLs; " + desktopId + " is listed beside it");
    }
}

}  // namespace

}  // namespace kestrune::platform

namespace kestrune::platform::linuxdesktop {

// Bytes from 0x80 up are parts of UTF-8 characters and pass, so accented names need no quotes. A
// space, a quote or a percent sign makes the answer false.
bool needsNoQuoting(const std::string& path) {
    return std::all_of(path.begin(), path.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
               c == ':' || c == '@' || (unsigned char)c >= 0x80;
    });
}

std::string execArgument(const std::string& path) {
    if (needsNoQuoting(path)) return path;
    std::string quoted = "\"";
    for (char c : path) {
        // Inside double quotes these four characters need a backslash: /a b/$x becomes "/a b/\$x".
        // Escaping for the key file itself is added later by g_key_file_set_string.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace kestrune::platform::linuxdesktop

namespace kestrune::platform {

void registerDesktopEntry(const std::filesystem::path& bundlePath) {
    const Bundle bundle(bundlePath);
    const std::string id = applicationIdFor(bundle.bundleIdentifier());
    const fs::path path = fs::path(g_get_user_data_dir()) / "applications" / (id + ".desktop");
    std::vector<std::string> types;
    // Schemes come before document types; the order has to be stable, since a changed order would
    // change the text and cause a rewrite.
    for (const auto& scheme : bundle.urlSchemes()) types.push_back("x-scheme-handler/" + scheme);
    const auto documents = documentMimeTypes(bundle.infoPlistPath());
    types.insert(types.end(), documents.begin(), documents.end());

    std::string contents;
    const auto owner = existingBundle(path, contents);
    if (!owner) {
        log::write("Desktop entry: " + path.string() + " belongs to another program; left as it is");
        return;
    }
    // Only a notice: the entry is then rewritten for the present bundle, so the last one
    // registered holds the id.
    if (!owner->empty() && *owner != bundlePath.string())
        log::write("Desktop entry: " + id + " was " + *owner + "; two bundles with one identifier share one instance");
    const std::string text = entryText(bundle, id, types);
    // A new file has empty contents and is therefore written. On an unchanged entry the write is
    // skipped, but the registration below still runs.
    if (text != contents) {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        GErrorHolder failure;
        // GLib writes a temporary file and renames it over the old one, so readers do not meet a
        // half-written entry. A directory that could not be created above is reported by this
        // failure.
        if (!g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), failure.out())) {
            log::write("Desktop entry: cannot write " + path.string() + ": " + failure.message());
            return;
        }
    }
    becomeSchemeHandler(id + ".desktop", bundle.urlSchemes());
    // GIO reads a user entry's MimeType only through mimeapps.list: listed, never the default.
    if (auto ours = GObjectRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new((id + ".desktop").c_str())))
        for (const auto& type : documents) g_app_info_add_supports_type(G_APP_INFO(ours.get()), type.c_str(), nullptr);
}

}  // namespace kestrune::platform
