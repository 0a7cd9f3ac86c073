#include "platform/common/ApplicationLookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "support/ImageFixtures.h"

namespace kestrune {

static void PrintTo(const ImageSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path home() { return std::getenv("HOME"); }
fs::path applications() { return fs::path(std::getenv("XDG_DATA_HOME")) / "applications"; }
fs::path entryFile(const std::string& id) { return applications() / (id + ".desktop"); }
fs::path dotFile() { return home() / "icons/dot.png"; }

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void writeEntry(const std::string& id, const std::string& extraLines) {
    writeFile(entryFile(id), "[Desktop Entry]\nType=Application\nExec=true\n" + extraLines);
}

// GIO reads the installed entries once a process, so they are written before any test looks.
class InstalledEntries : public ::testing::Environment {
public:
    void SetUp() override {
        testing::writePNG(dotFile(), 3, 2);
        writeFile(home() / "readme.txt", "hello\n");
        writeEntry("kestrune-painter", "Name=Kestrune Painter\nIcon=" + dotFile().string() + "\n");
        writeEntry("kestrune-notes", "Name=Kestrune Notes\nIcon=text-x-generic\nNoDisplay=true\n");
        writeEntry("kestrune-plain", "Name=Kestrune Plain\n");
        writeEntry("kestrune-deleted", "Name=Kestrune Deleted\nHidden=true\n");
        // A Name match goes before a desktop id match, which goes before a match ignoring case.
        writeEntry("kestrune-ranked", "Name=Ranked By Id\n");
        writeEntry("kestrune-ranked-other", "Name=kestrune-ranked\n");
        writeEntry("kestrune-shout", "Name=Shout\n");
        writeEntry("kestrune-shout-loud", "Name=KESTRUNE-SHOUT\n");
    }
};

::testing::Environment* const installedEntries = ::testing::AddGlobalTestEnvironment(new InstalledEntries);

TEST(ApplicationLookup, FindsInstalledApplications) {
    const struct {
        std::string name;
        std::optional<fs::path> expected;
    } cases[] = {
        {"Kestrune Painter", entryFile("kestrune-painter")},
        {"kestrune-painter", entryFile("kestrune-painter")},
        {"KESTRUNE painter", entryFile("kestrune-painter")},
        {"Kestrune Notes", entryFile("kestrune-notes")},  // not displayed, still installed
        {"kestrune-ranked", entryFile("kestrune-ranked-other")},
        {"kestrune-shout", entryFile("kestrune-shout")},
        {dotFile().string(), dotFile()},
        {(home() / "missing").string(), std::nullopt},
        {"Kestrune Deleted", std::nullopt},
        {"Kestrune Nobody", std::nullopt},
        {"kestrune-painter.desktop", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(findApplicationPath(c.name), c.expected) << c.name;
}

TEST(ApplicationLookup, GivesTheIconOfAnEntryOrAFile) {
    const struct {
        fs::path path;
        std::string iconFileHolds;
    } cases[] = {
        {entryFile("kestrune-notes"), "text-x-generic"},
        {entryFile("kestrune-plain"), ""},  // no icon of its own: the icon of its file type
        {home() / "readme.txt", ""},
        {home() / "icons", "inode-directory"},  // GIO's first name for a folder's icon
    };
    for (const auto& c : cases) {
        const std::optional<Image> icon = iconForPath(c.path);
        ASSERT_TRUE(icon) << c.path;
        EXPECT_EQ(icon->size(), (ImageSize{32, 32})) << c.path;
        EXPECT_NE(icon->source().find(c.iconFileHolds), std::string::npos) << icon->source();
    }
}

TEST(ApplicationLookup, AnEntryIconFileIsLoadedAsIs) {
    const std::optional<Image> icon = iconForPath(entryFile("kestrune-painter"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->source(), dotFile().string());
    EXPECT_EQ(icon->pixelSize(), (ImageSize{3, 2}));
    EXPECT_EQ(icon->size(), (ImageSize{32, 32}));
}

TEST(ApplicationLookup, AMissingFileHasNoIcon) { EXPECT_FALSE(iconForPath(home() / "missing.txt")); }

}  // namespace
}  // namespace platform
}  // namespace kestrune
