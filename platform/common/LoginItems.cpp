// Login items as XDG autostart entries. Our entries carry the bundle they start in a key of
// their own, which is how a foreign entry of the same name is told apart and left alone.
#include "platform/api/LoginItems.h"

#include <glib.h>

#include <memory>
#include <system_error>

#include "Library/Log.h"
#include "Library/files/SafeFile.h"
#include "platform/common/ConfigFolder.h"

namespace kestrune::platform {

namespace {

namespace fs = std::filesystem;

// The group that every key is read from and written to.
constexpr const char* kEntryGroup = "Desktop Entry";
constexpr const char* kBundleKey = "X-Kestrune-Bundle";

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Gives null alike for a file that is missing, unreadable or not in key file format; callers that
// must tell these apart check for existence first.
KeyFile readEntry(const fs::path& path) {
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return nullptr;
    return file;
}

// A missing key reads as empty text.
std::string stringValue(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, kEntryGroup, key, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// GLib returns false both for a stored false and for a missing or malformed key; only the error
// tells them apart and brings in the fallback.
bool booleanValue(GKeyFile* file, const char* key, bool fallback) {
    GError* error = nullptr;
    const bool value = g_key_file_get_boolean(file, kEntryGroup, key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value;
}

// Paths compare as the folders they name, whether given with a trailing "/" or through a link.
std::string comparable(const fs::path& path) {
    std::error_code error;
    // The weak form accepts paths whose last parts do not exist, so an entry can still be matched
    // after its bundle has been deleted.
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) resolved = path.lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// An entry without our key yields empty text, which does not match a bundle's path, so it counts
// as foreign.
bool startsBundle(GKeyFile* entry, const fs::path& bundlePath) {
    return comparable(stringValue(entry, kBundleKey)) == comparable(bundlePath);
}

// An argument of an Exec line, quoted by the desktop entry rules: reserved characters need
// double quotes, inside which '"', '`', '$' and '\' are escaped; '%' starts a field code.
std::string execArgument(const std::string& argument) {
    // "/opt/my app" becomes "/opt/my app" within double quotes, and "50%" becomes "50%%" without
    // them. Each character that gets a backslash also forces the quotes, so no escape ends up
    // outside them.
    std::string escaped;
    bool needsQuotes = argument.empty();
    for (char c : argument) {
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) needsQuotes = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return needsQuotes ? '"' + escaped + '"' : escaped;
}

// The link in /proc names the executable of this process. If it cannot be read, the bare name is
// left to be found through PATH.
std::string runningProgram() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? "kestrune" : program.string();
}

}  // namespace

LoginItems::LoginItems(std::string bundleIdentifier, std::string displayName)
    : bundleIdentifier_(std::move(bundleIdentifier)), displayName_(std::move(displayName)) {
    for (const auto& leftover : files::removeLeftoverTemporaries(entryPath()))
        log::write("Login items: removed " + leftover.string() + ", left by a write that did not finish");
}

// Worked out anew on each call. The identifier "com.example.app" gives
// "autostart/com.example.app.desktop" below the configuration folder.
fs::path LoginItems::entryPath() const {
    return configHome() / "autostart" / (fileNameStemFor(bundleIdentifier_) + ".desktop");
}

// True only for an entry that is ours and switched on. Desktops can switch an entry off by a key
// and leave the file in place, so its existence is not enough; with neither key present it counts
// as on.
bool LoginItems::contains(const fs::path& bundlePath) const {
    const KeyFile entry = readEntry(entryPath());
    if (!entry || !startsBundle(entry.get(), bundlePath)) return false;
    return !booleanValue(entry.get(), "Hidden", false) && booleanValue(entry.get(), "X-GNOME-Autostart-enabled", true);
}

// Writes when there is no entry, or when ours is switched off. An existing file that cannot be
// parsed is treated as foreign and not overwritten.
void LoginItems::add(const fs::path& bundlePath) {
    const fs::path path = entryPath();
    std::error_code existsError;
    if (fs::exists(path, existsError)) {
        const KeyFile existing = readEntry(path);
        if (!existing || !startsBundle(existing.get(), bundlePath)) {
            log::write("Login items: " + path.string() + " belongs to another program; left as it is");
            return;
        }
        // Ours but switched off (Hidden): written anew, since the user asked for it again.
        if (contains(bundlePath)) return;
    }
    // Starting from an empty key file drops the keys that switched the old entry off, which is
    // what turns it on again.
    KeyFile entry(g_key_file_new());
    g_key_file_set_string(entry.get(), kEntryGroup, "Type", "Application");
    g_key_file_set_string(entry.get(), kEntryGroup, "Name", displayName_.c_str());
    // The quoting here is that of the Exec line; g_key_file_set_string adds the key file's own
    // escaping, so a backslash is doubled once more in the file.
    const std::string exec = execArgument(runningProgram()) + " --bundle " + execArgument(bundlePath.string());
    g_key_file_set_string(entry.get(), kEntryGroup, "Exec", exec.c_str());
    // The path is stored as given, since startsBundle resolves both sides when it compares.
    g_key_file_set_string(entry.get(), kEntryGroup, kBundleKey, bundlePath.c_str());
    gsize length = 0;
    gchar* data = g_key_file_to_data(entry.get(), &length, nullptr);
    const std::string content(data, length);
    g_free(data);
    std::string error;
    // The autostart folder may not exist yet for a new user, so the write may create it.
    if (!files::writeFileSafely(path, content, error, {.createFolder = true}))
        log::write("Login items: cannot write " + path.string() + ": " + error);
}

// Deletes the file only if it names this bundle, switched on or not.
void LoginItems::remove(const fs::path& bundlePath) {
    const fs::path path = entryPath();
    const KeyFile entry = readEntry(path);
    if (!entry || !startsBundle(entry.get(), bundlePath)) return;
    std::error_code error;
    // A false result without an error means the file was already gone, which is the wanted state
    // and not logged.
    if (!fs::remove(path, error) && error)
        log::write("Login items: cannot remove " + path.string() + ": " + error.message());
}

}  // namespace kestrune::platform
