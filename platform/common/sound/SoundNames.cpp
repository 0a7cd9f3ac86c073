/*
 * Turns a sound's name into the path of an existing regular file, or nothing. findSoundFile tries
 * the bundle, then the sound theme, then the theme name that stands for a classic name, and stops
 * at the first hit. The theme search goes through a list of ever shorter names, and each of them
 * is looked up in the selected theme, its parents and freedesktop before the next is tried.
 * Nothing is cached: the environment, the desktop's setting and the theme indexes are read again
 * for each theme search.
 */
#include "platform/common/sound/SoundNames.h"

#include <gio/gio.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrune::platform::sound {

namespace {

namespace fs = std::filesystem;

// The order is the preference: with both Ding.wav and Ding.mp3 in the bundle, the name Ding finds
// the .wav.
constexpr std::array<std::string_view, 9> kBundleExtensions = {".aiff", ".aif", ".wav", ".mp3", ".m4a",
                                                               ".ogg", ".oga", ".opus", ".flac"};
constexpr std::array<std::string_view, 3> kThemeExtensions = {".oga", ".ogg", ".wav"};

// The classic name is handed to a C function through data(), so it must be a whole string literal,
// which ends in a null character.
struct ClassicName {
    std::string_view classic;
    std::string_view themeName;
};

// The sounds scripts written for the classic desktop name, as the closest freedesktop sound.
constexpr ClassicName kClassicNames[] = {
    {"Basso", "dialog-error"},     {"Blow", "message"},
    {"Bottle", "message-new-instant"}, {"Frog", "window-question"},
    {"Funk", "suspend-error"},     {"Glass", "complete"},
    {"Hero", "service-login"},     {"Morse", "network-connectivity-lost"},
    {"Ping", "bell"},              {"Pop", "device-added"},
    {"Purr", "power-plug"},        {"Sosumi", "dialog-warning"},
    {"Submarine", "phone-incoming-call"}, {"Tink", "audio-volume-change"},
};

bool isRegularFile(const fs::path& path) {
    // The error_code overload makes a missing or unreachable path count as no file instead of
    // throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The comparison is case-sensitive, and a bare ".wav" does not count because something must
// precede the extension.
bool endsWithBundleExtension(std::string_view name) {
    for (std::string_view extension : kBundleExtensions)
        if (name.size() > extension.size() && name.ends_with(extension)) return true;
    return false;
}

std::optional<fs::path> findInBundle(const std::string& name, const fs::path& resources) {
    // A name that already carries a known extension is looked up exactly as written. Otherwise
    // each extension is appended, so "v1.2" is tried as v1.2.aiff, v1.2.aif and so on.
    if (endsWithBundleExtension(name)) {
        if (isRegularFile(resources / name)) return resources / name;
        return std::nullopt;
    }
    for (std::string_view extension : kBundleExtensions) {
        fs::path candidate = resources / (name + std::string(extension));
        if (isRegularFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string environmentOr(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

// $XDG_DATA_HOME/sounds, then each $XDG_DATA_DIRS entry's sounds, with the XDG base directory
// defaults when those are unset.
std::vector<fs::path> soundBaseFolders() {
    const char* home = std::getenv("HOME");
    std::vector<fs::path> folders{fs::path(environmentOr("XDG_DATA_HOME", std::string(home ? home : "") + "/.local/share")) /
                                  "sounds"};
    const std::string dirs = environmentOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    std::size_t at = 0;
    // Empty entries are skipped and the last one needs no colon. For "/a::/b" the loop takes "/a"
    // (0 to 2), skips the empty piece at 3, takes "/b" (4 to 6) and stops with at = 7.
    while (at <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        if (colon > at) folders.push_back(fs::path(dirs.substr(at, colon - at)) / "sounds");
        at = colon + 1;
    }
    return folders;
}

// The theme the desktop chose, when GNOME's sound settings are installed.
std::string selectedThemeName() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.sound", TRUE) : nullptr;
    // GSettings aborts the process when a schema or key does not exist, so both are checked before
    // the settings object is made.
    if (!schema || !g_settings_schema_has_key(schema, "theme-name")) {
        if (schema) g_settings_schema_unref(schema);
        return "freedesktop";
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* name = g_settings_get_string(settings, "theme-name");
    std::string theme = name && *name ? name : "freedesktop";
    g_free(name);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return theme;
}

struct Theme {
    std::vector<std::string> directories;  // the subfolders its index lists
    std::vector<std::string> inherits;
};

std::vector<std::string> listValue(GKeyFile* file, const char* key) {
    std::vector<std::string> values;
    gchar** list = g_key_file_get_string_list(file, "Sound Theme", key, nullptr, nullptr);
    // A missing key gives a null list and so an empty result. g_strstrip trims in place and
    // returns the same pointer, so the list still owns the text; " a, b ,," yields "a" and "b".
    for (gchar** item = list; item && *item; ++item) {
        std::string value = g_strstrip(*item);
        if (!value.empty()) values.push_back(value);
    }
    g_strfreev(list);
    return values;
}

// The first index.theme of the theme among the base folders. Without one, the theme is its own
// folder and inherits nothing.
Theme readTheme(const std::string& themeName, const std::vector<fs::path>& bases) {
    // Earlier base folders win, so a user's index.theme hides a system one of the same theme. An
    // index that cannot be parsed still ends the search, and is treated like one that lists
    // nothing.
    for (const fs::path& base : bases) {
        const fs::path index = base / themeName / "index.theme";
        if (!isRegularFile(index)) continue;
        GKeyFile* file = g_key_file_new();
        // GKeyFile splits lists at semicolons by default, but theme indexes use commas.
        g_key_file_set_list_separator(file, ',');
        Theme theme;
        if (g_key_file_load_from_file(file, index.c_str(), G_KEY_FILE_NONE, nullptr)) {
            theme.directories = listValue(file, "Directories");
            theme.inherits = listValue(file, "Inherits");
        }
        g_key_file_free(file);
        // "." stands for the theme's own folder, so the lookup always has at least one directory
        // to try.
        if (theme.directories.empty()) theme.directories.push_back(".");
        return theme;
    }
    return Theme{{"."}, {}};
}

// A theme may be spread over several base folders, so each subfolder is looked up in all of them.
std::optional<fs::path> findInTheme(const std::string& soundName, const std::string& themeName,
                                    const std::vector<fs::path>& bases, std::set<std::string>& visited) {
    // Themes that inherit each other in a circle would recurse for ever; the second visit to a
    // theme ends at once instead.
    if (!visited.insert(themeName).second) return std::nullopt;
    const Theme theme = readTheme(themeName, bases);
    // The subfolder outranks the base folder, which outranks the extension: a .wav in the first
    // listed subfolder beats an .oga in the second.
    for (const std::string& directory : theme.directories)
        for (const fs::path& base : bases)
            for (std::string_view extension : kThemeExtensions) {
                fs::path candidate = base / themeName / directory / (soundName + std::string(extension));
                if (isRegularFile(candidate)) return candidate.lexically_normal();
            }
    // Parents are searched depth first in the order listed, and only once the theme's own folders
    // have given nothing.
    for (const std::string& parent : theme.inherits)
        if (auto found = findInTheme(soundName, parent, bases, visited)) return found;
    return std::nullopt;
}

// "a-b-c", then "a-b", then "a": a more general sound stands in for a specific one.
std::vector<std::string> fallbackNames(const std::string& name) {
    std::vector<std::string> names{name};
    // The test dash > 0 keeps dash - 1 from wrapping round, and keeps an empty name out of the
    // list when the name begins with a dash.
    for (std::size_t dash = name.rfind('-'); dash != std::string::npos && dash > 0; dash = name.rfind('-', dash - 1))
        names.push_back(name.substr(0, dash));
    return names;
}

std::optional<fs::path> findInSoundTheme(const std::string& name) {
    const std::vector<fs::path> bases = soundBaseFolders();
    const std::string selected = selectedThemeName();
    for (const std::string& candidate : fallbackNames(name)) {
        // The set is new for each candidate, since a theme that lacks the longer name may hold the
        // shorter. The two lookups share it, so freedesktop is not searched twice when it was
        // selected or inherited.
        std::set<std::string> visited;
        if (auto found = findInTheme(candidate, selected, bases, visited)) return found;
        if (auto found = findInTheme(candidate, "freedesktop", bases, visited)) return found;
    }
    return std::nullopt;
}

// Letter case is ignored, so "basso" also gives "dialog-error".
std::optional<std::string_view> classicThemeName(const std::string& name) {
    for (const ClassicName& entry : kClassicNames)
        if (g_ascii_strcasecmp(entry.classic.data(), name.c_str()) == 0) return entry.themeName;
    return std::nullopt;
}

}  // namespace

// The classic table comes last, so a bundle or theme file named Glass beats the mapping to
// "complete". Mapped names get the shortening too: Submarine tries phone-incoming-call,
// phone-incoming, then phone.
std::optional<fs::path> findSoundFile(const std::string& name, const fs::path& resources) {
    // A name stays inside the folders it is looked up in.
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return std::nullopt;
    if (auto found = findInBundle(name, resources)) return found;
    if (auto found = findInSoundTheme(name)) return found;
    if (auto themeName = classicThemeName(name)) return findInSoundTheme(std::string(*themeName));
    return std::nullopt;
}

}  // namespace kestrune::platform::sound
