/*
 * Resolves an application name to an existing path or a desktop entry's file, and a file to the
 * image that stands for it. A name search reads the installed entries afresh on each call, copies
 * them into plain structs and tries looser matches in turn over that one list. An icon search goes
 * from the path to a GIcon, from there to an image file and then to an Image; apart from the
 * fallback from entry icon to file type icon, a step that fails gives nothing. The icon theme is
 * the one object kept between calls.
 */
#include "platform/common/ApplicationLookup.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "Library/image/ImageUtilities.h"
#include "Library/text/CaseMapping.h"

namespace kestrune::platform {

namespace {

constexpr gint iconLookupPixels = 32;
constexpr ImageSize fileIconSize{32, 32};

struct InstalledEntry {
    std::string id;  // without ".desktop"
    std::string file;
    std::vector<std::string> names;  // as displayed in the user's language, and untranslated
    std::vector<std::string> lowercasedNames;
};

std::string withoutDesktopSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    // "foo.desktop" becomes "foo"; an id without the suffix comes back unchanged.
    if (id.ends_with(suffix)) id.resize(id.size() - suffix.size());
    return id;
}

std::optional<InstalledEntry> installedEntry(GAppInfo* info) {
    if (!G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
    GDesktopAppInfo* entry = G_DESKTOP_APP_INFO(info);
    const char* id = g_app_info_get_id(info);
    const char* file = g_desktop_app_info_get_filename(entry);
    if (!id || !file) return std::nullopt;
    InstalledEntry installed{withoutDesktopSuffix(id), file, {}, {}};
    if (const char* displayed = g_app_info_get_name(info)) installed.names.emplace_back(displayed);
    // This string is newly allocated and must be freed here, while the displayed name belongs to
    // info. When both are equal the name is kept once.
    g_autofree char* untranslated = g_desktop_app_info_get_string(entry, G_KEY_FILE_DESKTOP_KEY_NAME);
    if (untranslated && std::ranges::find(installed.names, untranslated) == installed.names.end())
        installed.names.emplace_back(untranslated);
    for (const std::string& name : installed.names) installed.lowercasedNames.push_back(lowercased(name));
    return installed;
}

// GIO's list honours XDG_DATA_HOME and XDG_DATA_DIRS, lets a user's entry shadow a system one of
// the same id, and includes NoDisplay entries.
std::vector<InstalledEntry> installedEntries() {
    // Frees the list and drops its reference to each item on return, so the entries hold copies of
    // the strings rather than pointers into GIO.
    g_autolist(GAppInfo) all = g_app_info_get_all();
    std::vector<InstalledEntry> entries;
    for (GList* item = all; item; item = item->next)
        if (std::optional<InstalledEntry> entry = installedEntry(G_APP_INFO(item->data))) entries.push_back(*entry);
    // The list comes in hash order: sorted, two entries of one name answer the same one each time.
    std::ranges::sort(entries, {}, &InstalledEntry::id);
    return entries;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::ranges::find(texts, text) != texts.end();
}

std::optional<std::filesystem::path> firstEntryFile(const std::vector<InstalledEntry>& entries,
                                                    const auto& matches) {
    const auto found = std::ranges::find_if(entries, matches);
    if (found == entries.end()) return std::nullopt;
    return found->file;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using OwnedIcon = std::unique_ptr<GIcon, ObjectUnref>;

// Both icon getters lend a reference owned by the entry or file info, which is released when the
// calling function returns. The extra reference keeps the icon alive beyond that.
OwnedIcon ownReference(GIcon* icon) { return OwnedIcon(icon ? G_ICON(g_object_ref(icon)) : nullptr); }

OwnedIcon desktopEntryIcon(const std::filesystem::path& path) {
    g_autoptr(GDesktopAppInfo) entry = g_desktop_app_info_new_from_filename(path.c_str());
    if (!entry) return nullptr;
    return ownReference(g_app_info_get_icon(G_APP_INFO(entry)));
}

OwnedIcon fileTypeIcon(const std::filesystem::path& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    // Links are followed, so a link shows its target's icon. A path that cannot be queried, such
    // as a missing file, gives no info.
    g_autoptr(GFileInfo) info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (!info) return nullptr;
    return ownReference(g_file_info_get_icon(info));
}

// One theme for the process: it keeps its index of the theme folders and rescans them when they
// change. It lives as long as the process.
GtkIconTheme* iconTheme() {
    static GtkIconTheme* const theme = gtk_icon_theme_new();
    return theme;
}

std::optional<std::string> iconFile(GIcon* icon) {
    if (G_IS_FILE_ICON(icon)) {
        // Null when the icon's file has no local path.
        g_autofree char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        if (!path) return std::nullopt;
        return std::string(path);
    }
    g_autoptr(GtkIconInfo) found =
        gtk_icon_theme_lookup_by_gicon(iconTheme(), icon, iconLookupPixels, GtkIconLookupFlags(0));
    const char* file = found ? gtk_icon_info_get_filename(found) : nullptr;
    if (!file) return std::nullopt;
    return std::string(file);
}

}  // namespace

std::optional<std::filesystem::path> findApplicationPath(const std::string& name) {
    const std::filesystem::path asPath(name);
    std::error_code error;
    // The error code overload keeps a failed check from throwing; the text is then looked up as a
    // name, as is a relative path.
    if (asPath.is_absolute() && std::filesystem::exists(asPath, error)) return asPath;

    const std::vector<InstalledEntry> entries = installedEntries();
    const std::string lowercasedName = lowercased(name);
    // Each pass covers all entries before the next one starts, so an exact name beats an earlier
    // entry that differs in case. With ids a (named "files") and b (named "Files"), "Files" finds
    // b, while "FILES" reaches the last pass and finds a.
    if (auto file = firstEntryFile(entries, [&](const InstalledEntry& e) { return contains(e.names, name); }))
        return file;
    if (auto file = firstEntryFile(entries, [&](const InstalledEntry& e) { return e.id == name; })) return file;
    return firstEntryFile(entries, [&](const InstalledEntry& e) { return contains(e.lowercasedNames, lowercasedName); });
}

std::optional<Image> iconForPath(const std::filesystem::path& path) {
    // An entry that does not load or names no icon shows as the file it is.
    OwnedIcon icon = path.extension() == ".desktop" ? desktopEntryIcon(path) : nullptr;
    if (!icon) icon = fileTypeIcon(path);
    if (!icon) return std::nullopt;
    const std::optional<std::string> file = iconFile(icon.get());
    if (!file) return std::nullopt;
    std::optional<Image> image = imageWithContentsOfFile(*file);
    // The file found may have other dimensions than those asked of the theme, so the size is set
    // here for every icon.
    if (image) image->setSize(fileIconSize);
    return image;
}

}  // namespace kestrune::platform
