// Login items as XDG autostart entries.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/api/LoginItems.h"

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;

// Reading through GKeyFile undoes the key file's own escaping, so what comes back has only the
// Exec quoting left. A file that does not load or has no Exec gives an empty string.
std::string execLine(const fs::path& entry) {
    GKeyFile* file = g_key_file_new();
    std::string exec;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* value = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        exec = value ? value : "";
        g_free(value);
    }
    g_key_file_free(file);
    return exec;
}

TEST(LoginItems, TheEntryIsNamedAfterASafeIdentifierAndQuotesItsBundle) {
    // Slashes become underscores, so the identifier stays one file name inside autostart; the dots
    // alone are harmless there.
    LoginItems items("org.example/../evil", "My App");
    EXPECT_EQ(items.entryPath(), fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "org.example_.._evil.desktop");

    const fs::path bundle = fs::temp_directory_path() / "My Apps" / "100% \"sure\" $x.app";
    EXPECT_FALSE(items.contains(bundle));
    items.add(bundle);
    EXPECT_TRUE(items.contains(bundle));
    EXPECT_TRUE(items.contains(bundle.string() + "/"));
    const std::string exec = execLine(items.entryPath());
    // Inside the quotes, the percent sign is doubled, while double quotes and the dollar sign get
    // a backslash.
    const std::string quotedBundle = "\"" + (fs::temp_directory_path() / "My Apps").string() + "/100%% \\\"sure\\\" \\$x.app\"";
    EXPECT_TRUE(exec.ends_with(" --bundle " + quotedBundle)) << exec;

    EXPECT_FALSE(items.contains("/elsewhere/Other.app"));
    items.remove("/elsewhere/Other.app");  // not the bundle our entry starts
    EXPECT_TRUE(fs::exists(items.entryPath()));
    items.remove(bundle);
    EXPECT_FALSE(fs::exists(items.entryPath()));
}

TEST(LoginItems, AnEntrySwitchedOffByTheDesktopIsNotALoginItemUntilAddedAgain) {
    LoginItems items("org.example.hidden", "Hidden");
    const fs::path bundle = "/opt/Hidden.app";
    items.add(bundle);
    {
        // The added line falls into the last group of the file. The inner block closes the stream,
        // so the text is on disk before contains reads it.
        std::ofstream out(items.entryPath(), std::ios::app);
        out << "Hidden=true\n";
    }
    EXPECT_FALSE(items.contains(bundle));
    items.add(bundle);
    EXPECT_TRUE(items.contains(bundle));
}

TEST(LoginItems, AnUnreadableEntryOfTheSameNameIsNeitherOverwrittenNorRemoved) {
    LoginItems items("org.example.garbled", "Garbled");
    fs::create_directories(items.entryPath().parent_path());
    // Without a group header this does not parse as a key file, so nothing shows which bundle it
    // starts. Both add and remove must then leave it alone, which the unchanged first line
    // confirms.
    std::ofstream(items.entryPath()) << "not a key file\n";
    items.add("/opt/Garbled.app");
    items.remove("/opt/Garbled.app");
    std::ifstream in(items.entryPath());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "not a key file");
}

}  // namespace
}  // namespace kestrune::platform
