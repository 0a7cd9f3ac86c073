// Finding sounds by name: the bundle, the sound theme with its inheritance and fallbacks, and
// the classic names.
#include "platform/common/sound/SoundNames.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/SoundFiles.h"

namespace kestrune::testing {
namespace {

using platform::sound::findSoundFile;

// Looks sounds up by name in a temporary tree made anew for each test, holding a bundle's
// resources, a user data folder and a system data folder. The constructor points the XDG variables
// at that tree before a test calls find, which passes the name and the resources folder to
// findSoundFile. The real /usr/share stays last in the search, so several expectations need the
// installed freedesktop sound theme. Files made by touch hold a single byte, because the lookup
// goes by name and place, not by content. The environment belongs to the whole process, so tests
// here must not run in parallel threads.
class SoundNamesTest : public ::testing::Test {
protected:
    SoundNamesTest() {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable string that lives
        // until root_ has copied the result.
        std::string pattern = (fs::temp_directory_path() / "kestrune-names-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        resources_ = root_ / "B.app/Contents/Resources";
        fs::create_directories(resources_);
        if (const char* home = std::getenv("XDG_DATA_HOME")) dataHome_ = home;
        setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", ((root_ / "system").string() + ":/usr/share").c_str(), 1);
        // Without the desktop's settings the theme is "freedesktop"; with them, its default too.
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    ~SoundNamesTest() override {
        unsetenv("XDG_DATA_DIRS");
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        // The overload with an error code reports failure without throwing; an exception leaving a
        // destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path touch(const fs::path& path) { return writeFile(path, "x"); }
    std::optional<fs::path> find(const std::string& name) { return findSoundFile(name, resources_); }

    std::string dataHome_;
    fs::path root_;
    fs::path resources_;
};

TEST_F(SoundNamesTest, TheBundleComesFirstWithItsExtensions) {
    const fs::path aiff = touch(resources_ / "chime.aiff");
    const fs::path flac = touch(resources_ / "chime.flac");
    touch(resources_ / "Glass.wav");
    // Both chime.aiff and chime.flac exist, so this also fixes which extension is tried first.
    EXPECT_EQ(find("chime"), aiff);
    EXPECT_EQ(find("chime.flac"), flac) << "a name with an extension is taken as written";
    EXPECT_EQ(find("chime.mp3"), std::nullopt);
    EXPECT_EQ(find("Glass"), resources_ / "Glass.wav") << "the bundle overrides the classic names";
    touch(resources_ / "notes.txt");
    // The file exists, yet its extension is not one of a sound, so writing the name in full does
    // not help. The folder below shows that a matching name must also be a regular file.
    EXPECT_EQ(find("notes.txt"), std::nullopt);
    fs::create_directories(resources_ / "folder.wav");
    EXPECT_EQ(find("folder"), std::nullopt);
}

TEST_F(SoundNamesTest, NamesStayInsideTheirFolders) {
    touch(root_ / "B.app/Contents/escape.wav");
    touch(resources_ / ".hidden.wav");
    // escape.wav and .hidden.wav do exist, so finding nothing means the name itself was refused,
    // not that the file was absent.
    for (const char* name : {"../escape", "../escape.wav", ".hidden", ".hidden.wav", "~/x.wav", "a/b", ""})
        EXPECT_EQ(find(name), std::nullopt) << name;
}

TEST_F(SoundNamesTest, TheThemeIsLookedUpWithOverridesInheritanceAndShorterNames) {
    // A user's partial override of the freedesktop theme wins over the system's file.
    const fs::path own = touch(root_ / "home/sounds/freedesktop/stereo/bell.oga");
    EXPECT_EQ(find("bell"), own);
    EXPECT_EQ(find("complete"), fs::path("/usr/share/sounds/freedesktop/stereo/complete.oga"));
    // "dialog-warning-urgent" falls back to "dialog-warning".
    EXPECT_EQ(find("dialog-warning-urgent"), fs::path("/usr/share/sounds/freedesktop/stereo/dialog-warning.oga"));

    // A selected theme, with its index in one folder and its files in another, inheriting a third.
    writeFile(root_ / "system/sounds/mine/index.theme",
              "[Sound Theme]\nName=Mine\nInherits=base\nDirectories=stereo, extra\n\n[stereo]\nOutputProfile=stereo\n");
    // The index lies under "system" and this file under "home", so a theme's folders must be
    // gathered across all data directories. The blank after the comma in "stereo, extra" must not
    // become part of the folder name.
    const fs::path ding = touch(root_ / "home/sounds/mine/extra/ding.wav");
    writeFile(root_ / "system/sounds/base/index.theme", "[Sound Theme]\nName=Base\nDirectories=stereo\n");
    const fs::path knock = touch(root_ / "system/sounds/base/stereo/knock.ogg");
    const fs::path mineBell = touch(root_ / "system/sounds/mine/stereo/bell.oga");
    // A theme that names itself as parent would make a lookup without a record of visited themes
    // run forever.
    writeFile(root_ / "home/sounds/loop/index.theme", "[Sound Theme]\nInherits=loop\nDirectories=stereo\n");
    GSettings* settings = g_settings_new("org.gnome.desktop.sound");
    g_settings_set_string(settings, "theme-name", "mine");
    EXPECT_EQ(find("ding"), ding);
    // Two rules combine: "knock-knock" is shortened to "knock", which only the inherited theme
    // "base" has.
    EXPECT_EQ(find("knock-knock"), knock);
    // The user's bell.oga for freedesktop still exists, but the selected theme is asked before
    // that fallback.
    EXPECT_EQ(find("bell"), mineBell);
    EXPECT_EQ(find("complete"), fs::path("/usr/share/sounds/freedesktop/stereo/complete.oga"));
    g_settings_set_string(settings, "theme-name", "loop");  // inherits itself
    EXPECT_EQ(find("nothing-at-all"), std::nullopt);
    // The memory backend is shared within the process, so a theme name left set could reach later
    // tests.
    g_settings_reset(settings, "theme-name");
    g_object_unref(settings);
}

TEST_F(SoundNamesTest, ClassicNamesFindTheirThemeSounds) {
    const fs::path stereo = "/usr/share/sounds/freedesktop/stereo";
    EXPECT_EQ(find("Glass"), stereo / "complete.oga");
    // The lower-case spelling is deliberate: classic names match without regard to case.
    EXPECT_EQ(find("ping"), stereo / "bell.oga");
    for (const char* name : {"Basso", "Blow", "Bottle", "Frog", "Funk", "Hero", "Morse", "Pop", "Purr", "Sosumi",
                             "Submarine", "Tink"})
        EXPECT_TRUE(find(name)) << name;
    EXPECT_EQ(find("Klaxon"), std::nullopt);
}

}  // namespace
}  // namespace kestrune::testing
