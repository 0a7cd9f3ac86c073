// The menu-bar item's images and styled title, as the settings record sets them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/HostFixture.h"
#include "support/ImageFixtures.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

// The script's doInit returns an empty record, so whatever look a test finds comes from the
// records it applies itself. These go straight to the delegate, and the outcome is read back from
// the simulated desktop.
class StatusItemLookTest : public HostFixture {
protected:
    void SetUp() override {
        startHost("function doInit() { return {}; }");
        writePNG(home() / "pics" / "wide.png", 64, 32);
        writePNG(home() / "pics" / "app.png", 48, 48);
        // The image lookup "icon Notes" goes by this entry's Name, and Icon gives the picture as
        // an absolute path. Both environment variables must be set before this runs, because a
        // path cannot be built from a null pointer.
        const fs::path entry = fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "org.example.Notes.desktop";
        fs::create_directories(entry.parent_path());
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Notes\nExec=true\nIcon="
                             << (home() / "pics" / "app.png").string() << "\n";
    }
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
    fs::path home() const { return std::getenv("HOME"); }
    // Reads through the status item without a check, so a record must have created the item first.
    // An empty result means that the item is there but has no image.
    std::optional<ImageSize> imageSize() {
        const std::optional<Image> image = desktop().statusItem()->image;
        return image ? std::optional(image->size()) : std::nullopt;
    }
};

TEST_F(StatusItemLookTest, ImagesAreScaledToTheRecordsLimitsAndTheEmptyTextRemovesThem) {
    // The 64 by 32 picture keeps its proportions: height 32 is cut to 22, and the width follows as
    // 64 * 22 / 32 = 44.
    apply(record({{"menuBarItemImage", text("~/pics/wide.png")}}));  // height limit 22 by default
    EXPECT_EQ(imageSize(), (ImageSize{44, 22}));

    // The width limit of 16 is a quarter of 64, so the height becomes 8, already under the height
    // limit.
    apply(record({{"menuBarItemImageMaxWidth", integer(16)}, {"menuBarItemImage", text("~/pics/wide.png")}}));
    EXPECT_EQ(imageSize(), (ImageSize{16, 8}));

    // A missing value is not a request to remove the image; of the values tried here, just the
    // empty text does that.
    apply(record({{"menuBarItemImage", missingValue()}}));
    EXPECT_EQ(imageSize(), (ImageSize{16, 8}));
    apply(record({{"menuBarItemImage", text("~/pics/none.png")}}));  // no image: no change
    EXPECT_EQ(imageSize(), (ImageSize{16, 8}));
    apply(record({{"menuBarItemImage", text("")}}));
    EXPECT_FALSE(desktop().statusItem()->image);
}

TEST_F(StatusItemLookTest, TheAlternateImageHasItsOwnLimitsAndIconNamesAnApplication) {
    // A maximum height of 0 means no limit, so the alternate image stays at 64 by 32. The main
    // image in the same record still gets its own limit of 22.
    apply(record({{"menuBarItemAlternateImageMaxHeight", integer(0)},
                  {"menuBarItemAlternateImage", text("file://" + (home() / "pics" / "wide.png").string())},
                  {"menuBarItemImage", text("icon Notes")}}));
    ASSERT_TRUE(desktop().statusItem()->alternateImage);
    EXPECT_EQ(desktop().statusItem()->alternateImage->size(), (ImageSize{64, 32}));
    EXPECT_EQ(imageSize(), (ImageSize{22, 22}));  // the file icon's 32 points, within the height limit
    apply(record({{"menuBarItemImage", text("icon Nothing Installed")}}));
    EXPECT_EQ(imageSize(), (ImageSize{22, 22}));
}

TEST_F(StatusItemLookTest, AnHTMLTitleIsStyledWithItsBaseURLAndUnreadableHTMLChangesNothing) {
    // The relative link "x" is resolved against the base URL from the same record.
    apply(record({{"menuBarItemHTMLTitle", text("<b>12</b> <a href='x'>new</a>")},
                  {"menuBarItemHTMLTitleBaseURL", text("https://example.org/")}}));
    const std::optional<StyledText> styled = desktop().statusItem()->attributedTitle;
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->plainText(), "12 new");
    EXPECT_TRUE(styled->runs.front().style.bold);
    EXPECT_EQ(styled->runs.back().style.link, "https://example.org/x");

    // Empty HTML leaves both the styled title and its plain copy in place, unlike the empty image
    // text, which removes the image.
    apply(record({{"menuBarItemHTMLTitle", text("")}}));
    EXPECT_EQ(desktop().statusItem()->attributedTitle->plainText(), "12 new");
    EXPECT_EQ(desktop().statusItem()->title, "12 new");

    apply(record({{"menuBarItemTitle", text("plain again")}}));  // a plain title replaces the styled one
    EXPECT_FALSE(desktop().statusItem()->attributedTitle);
    EXPECT_EQ(desktop().statusItem()->title, "plain again");
}

}  // namespace
}  // namespace kestrune::testing
