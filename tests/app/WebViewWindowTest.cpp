// Web view windows from records: the registry, style and level tables,
// placement, frames saved by name, content, visibility and deletion.
#include <gtest/gtest.h>

#include <fstream>

#include "support/WebViewFixture.h"

namespace kestrune::testing {
namespace {

using platform::Rect;

// Builds web view windows from records and compares their frames, styles, levels and visibility
// with expected numbers. A record goes in through applyRecord; the results come back from the
// window object, from its appearance, or from the delegate's dictionaries. Records for an existing
// name change that window and leave alone what they do not mention, so many tests apply several in
// a row and later steps build on earlier ones. Where frames must outlive the program, relaunch
// stands between the saving and the reading.
class WebViewWindowTest : public WebViewFixture {
protected:
    void SetUp() override { startWithHandlers(); }
    // Returns a reference to the window's own appearance. Tests call it again after each record
    // and do not hold on to it, and the window must exist.
    const platform::WebWindowAppearance& look(const std::string& name) { return window(name).appearance(); }
};

TEST_F(WebViewWindowTest, ANameAloneMakesAHiddenDefaultWindowUnderThePointerAgainstTheTop) {
    // Framework coordinates count from the bottom, so y 500 on a screen 900 high is 400 from the
    // top. The pointer decides the horizontal place: 700 minus half of 640 gives 380, and the top
    // edge is 0.
    desktop().setPointerLocation({700, 500});  // framework coordinates of the 1440 x 900 screen
    applyRecord("{webViewWindow: {name: 'W'}}");
    auto& w = window("W");
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(look("W").styleMask, 27u);
    EXPECT_EQ(look("W").level, platform::windowLevel::status);
    EXPECT_EQ(globalFrame("W"), (Rect{380, 0, 640, 480}));
    EXPECT_EQ(w.decorationHeight(),
              22);  // the title bar comes out of the 480 points
    EXPECT_FALSE(look("W").hidesOnDeactivate);
    EXPECT_FALSE(look("W").canHide);
    applyRecord("{webViewWindow: {name: 'W', visible: 1}}");
    EXPECT_TRUE(w.isVisible());
    // Showing a window does not give it the focus; that takes the activate field.
    EXPECT_FALSE(w.isKey());
    EXPECT_EQ(delegate().nameToWindowDic.size(), 1u);
}

TEST_F(WebViewWindowTest, StyleListsMakeTheirMasks) {
    // Names combine by adding their bits and their case does not matter: 'Titled' is 1 and 'HUD'
    // adds 8192. Unknown names and items that are not text are skipped, and an empty list means
    // the default of 27, whereas 'borderless' means 0.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"['Titled', 'HUD']", 8193}, {"['borderless']", 0},        {"[]", 27},
        {"['default']", 27},         {"['closable', 'bogus']", 2}, {"['resizable', 'utility']", 24},
        {"['Titled', 7]", 1},
    };
    for (const auto& [styles, mask] : cases) {
        SCOPED_TRACE(styles);
        applyRecord(std::string("{webViewWindow: {name: 'S', styleList: ") + styles + "}}");
        EXPECT_EQ(look("S").styleMask, mask);
    }
    // Relies on the last case above, which left the mask at 1; a fresh window would get 27.
    applyRecord("{webViewWindow: {name: 'S', title: 'no style field'}}");
    EXPECT_EQ(look("S").styleMask, 1u) << "an existing window keeps its mask";
}

TEST_F(WebViewWindowTest, LevelsByNameWithLevelPlusAndExactNumbers) {
    // The cases run in order on one window. A named level takes levelPlus on top (floating is 3,
    // so 4), while a number stands as it is. 'status' with '2' gives 25 + 2 = 27, and the last two
    // cases expect 27 because a level that is not understood keeps the one before.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"level: 'FloatING', levelPlus: 1", 4},
        {"level: 3, levelPlus: 1", 3},
        {"level: 'desktopicon'", platform::windowLevel::desktopIcon},
        {"level: 'desktop'", platform::windowLevel::desktop},
        {"level: 'normal window'", 0},
        {"level: 'status', levelPlus: '2'", 27},
        {"level: 'nonsense'", 27},
        {"level: ['floating']", 27},
    };
    for (const auto& [fields, level] : cases) {
        SCOPED_TRACE(fields);
        applyRecord(std::string("{webViewWindow: {name: 'L', ") + fields + "}}");
        EXPECT_EQ(look("L").level, level);
    }
    // A level field that matches nothing still counts as given, so the default status level, which
    // N below gets, is not applied.
    applyRecord("{webViewWindow: {name: 'M', level: 'nonsense'}}");
    EXPECT_EQ(look("M").level, 0) << "a name that matches nothing leaves even a new window's level";
    applyRecord("{webViewWindow: {name: 'N'}}");
    EXPECT_EQ(look("N").level, platform::windowLevel::status);
}

TEST_F(WebViewWindowTest, AlphaOpaqueAndBackgroundApplyInTheirOrder) {
    // An alpha below 1 makes the window non-opaque by itself.
    applyRecord("{webViewWindow: {name: 'A', alpha: 0.5}}");
    EXPECT_EQ(look("A").alphaValue, 0.5);
    EXPECT_FALSE(look("A").opaque);
    // The opaque field is applied after alpha, so it wins over the translucency that 0.25 would
    // bring. Text is accepted as a number.
    applyRecord("{webViewWindow: {name: 'A', alphaValue: '0.25', opaque: 1}}");
    EXPECT_EQ(look("A").alphaValue, 0.25);
    EXPECT_TRUE(look("A").opaque);
    // drawsBackground comes after opaque, and switching it off takes opacity away again although
    // the same record asks for it.
    applyRecord("{webViewWindow: {name: 'A', opaque: 1, drawsBackground: 0}}");
    EXPECT_FALSE(look("A").opaque);
    EXPECT_FALSE(look("A").drawsBackground);
    // There is no opaque field here; full alpha together with a drawn background makes the window
    // opaque again.
    applyRecord(
        "{webViewWindow: {name: 'A', alpha: 1, drawsBackground: 1, "
        "shadow: 0, hasShadow: 1}}");
    EXPECT_TRUE(look("A").opaque);
    EXPECT_TRUE(look("A").drawsBackground);
    EXPECT_TRUE(look("A").hasShadow) << "hasshadow wins over shadow";
    applyRecord(
        "{webViewWindow: {name: 'A', ignoresMouseEvents: 1, "
        "loadsImagesAutomatically: 0, "
        "allowsScrolling: 0, canHide: 1, javaEnabled: 'x'}}");
    EXPECT_TRUE(look("A").ignoresMouseEvents);
    EXPECT_FALSE(look("A").loadsImagesAutomatically);
    EXPECT_FALSE(look("A").allowsScrolling);
    EXPECT_TRUE(look("A").canHide);
    EXPECT_FALSE(look("A").javaEnabled) << "text that does not start with a number reads as 0";
}

TEST_F(WebViewWindowTest, PlacementByContentSizeAndThePointer) {
    desktop().setPointerLocation({600, 700});  // global (600, 200)
    // The height field is the content's height, so the frame is 300 + 22 for the title bar.
    // Without x the window is centred on the pointer: 600 - 320 = 280.
    applyRecord("{webViewWindow: {name: 'P', height: 300, y: 0}}");
    EXPECT_EQ(globalFrame("P"), (Rect{280, 0, 640, 322}));
    // 'Mouse Left' puts the left edge at the pointer's x of 600, where 'cursor' would centre the
    // window on it. The height is not mentioned and stays 322.
    applyRecord("{webViewWindow: {name: 'P', x: 'Mouse Left', y: 'cursor', width: 200}}");
    EXPECT_EQ(globalFrame("P"), (Rect{600, 200, 200, 322}));
    // Centring now uses the width of 200: 600 - 100 = 500. The unknown word for y leaves the old
    // value.
    applyRecord("{webViewWindow: {name: 'P', x: 'cursor', y: 'somewhere'}}");
    EXPECT_EQ(globalFrame("P"), (Rect{500, 200, 200, 322}));
    // The bottom edge was at 200 + 322 = 522. The new frame is 100 + 22 = 122 high, so its top
    // moves to 522 - 122 = 400.
    applyRecord("{webViewWindow: {name: 'P', height: 100}}");
    EXPECT_EQ(globalFrame("P"), (Rect{500, 400, 200, 122})) << "a new height alone keeps the bottom edge";

    // A borderless window has no title bar to add, so the height stays 100, and centring gives 600
    // - 150 = 450.
    applyRecord(
        "{webViewWindow: {name: 'Q', styleList: ['borderless'], "
        "initialWidth: 300, initialHeight: 100, "
        "initialX: 'cursor', initialY: 50}}");
    EXPECT_EQ(globalFrame("Q"), (Rect{450, 50, 300, 100}));
    desktop().setPointerLocation({100, 850});  // global (100, 50)
    // Centring would give 100 - 320 = -220, which is held at 0.
    applyRecord("{webViewWindow: {name: 'R', x: 'cursor', y: 'mouse'}}");
    EXPECT_EQ(globalFrame("R"), (Rect{0, 50, 640, 480})) << "never left of the screen's edge";
}

TEST_F(WebViewWindowTest, AutosavedFramesComeBackAndIgnoreTheInitialFields) {
    applyRecord(
        "{autosaveAndRestoreWindowFrameByName: 1, webViewWindow: {name: "
        "'F', visible: 1}}");
    // With the autosave setting on, F's frame is saved under its own name. G is made with the
    // setting off and is saved as 'gee' through its own field.
    window("F").userSetFrame({100, 200, 300, 400});
    applyRecord(
        "{autosaveAndRestoreWindowFrameByName: 0, webViewWindow: {name: "
        "'G', frameAutosaveName: 'gee'}}");
    window("G").userSetFrame({10, 20, 30, 40});
    relaunch();
    // A saved frame goes before the initial fields, so 5 and 50 have no effect. A plain x, as in
    // the next record, still moves the restored window.
    applyRecord(
        "{autosaveAndRestoreWindowFrameByName: 1, webViewWindow: {name: "
        "'F', initialX: 5, initialWidth: 50}}");
    EXPECT_EQ(window("F").frame(), (Rect{100, 200, 300, 400}));
    applyRecord("{webViewWindow: {name: 'F', x: 7}}");
    EXPECT_EQ(window("F").frame(), (Rect{7, 200, 300, 400}));
    // frameUsingName reads a saved frame without any autosaving, so H opens with the frame that G
    // left under 'gee'.
    applyRecord(
        "{autosaveAndRestoreWindowFrameByName: 0, webViewWindow: {name: "
        "'H', frameUsingName: 'gee'}}");
    EXPECT_EQ(window("H").frame(), (Rect{10, 20, 30, 40}));
    applyRecord("{webViewWindow: {name: 'G'}}");
    EXPECT_NE(window("G").frame(), (Rect{10, 20, 30, 40})) << "saved under its save name, not its window name";
    // F's frame, changed by the record, was saved at quit.
    relaunch();
    // The new launch finds x at 7 and not 100, so the change made by a record was stored along
    // with the frame.
    applyRecord("{webViewWindow: {name: 'F', frameUsingName: 'F'}}");
    EXPECT_EQ(window("F").frame(), (Rect{7, 200, 300, 400}));
}

TEST_F(WebViewWindowTest, AURLWinsOverHTMLAndAHomePathLoadsAFile) {
    const auto home = std::filesystem::path(std::getenv("HOME"));
    std::ofstream(home / "page.html") << "<title>From home</title>";
    // The url field goes before html, and "~/" turns into a file URL in the home directory.
    applyRecord(
        "{webViewWindow: {name: 'U', url: '~/page.html', html: "
        "'<title>Not me</title>'}}");
    ASSERT_TRUE(loadFinished("U"));
    EXPECT_EQ(window("U").url(), "file://" + (home / "page.html").string());
    EXPECT_EQ(evaluate("U", "document.title"), "From home");
    // Text that is no URL is passed over, so the html field is shown instead, and baseURL becomes
    // the page's address. Without a baseURL, as for X below, the address is about:blank.
    applyRecord(
        "{webViewWindow: {name: 'V', url: 'not a url', html: "
        "'<title>Fallback</title>', baseURL: 'file:///tmp/'}}");
    ASSERT_TRUE(loadFinished("V"));
    EXPECT_EQ(window("V").url(), "file:///tmp/");
    EXPECT_EQ(evaluate("V", "document.title"), "Fallback");
    applyRecord("{webViewWindow: {name: 'X', html: '<p>plain</p>'}}");
    ASSERT_TRUE(loadFinished("X"));
    EXPECT_EQ(window("X").url(), "about:blank");
}

TEST_F(WebViewWindowTest, DeleteRemovesTheWindowAndIgnoresTheRest) {
    applyRecord("{webViewWindow: {name: 'D', onLoadJavaScript: 'kept'}}");
    // The visible field in the same record must not bring the window back after its deletion.
    applyRecord("{webViewWindow: {name: 'D', delete: 1, visible: 1}}");
    EXPECT_EQ(webViews().windowNamed("D"), nullptr);
    EXPECT_TRUE(delegate().nameToWindowDic.empty());
    EXPECT_TRUE(delegate().nameToJavaScriptDic.contains(Value("D"))) << "the JavaScript kept for the name stays";
    // Deleting an unknown name must not create a window; the size check below would count it.
    applyRecord("{webViewWindow: {name: 'nobody', delete: 1}}");
    // An empty name, a missing name and an item that is no record are skipped without stopping the
    // list, so E at the end is still made.
    applyRecord("{webViewWindowList: [{name: ''}, {visible: 1}, 'text', {name: 'E'}]}");
    ASSERT_EQ(delegate().nameToWindowDic.size(), 1u);
    EXPECT_EQ(delegate().nameToWindowDic.front().name, "E");
}

TEST_F(WebViewWindowTest, ActivateFocusesAndTheRecordsReportTheWindows) {
    // Two has no visible field; activate alone gives it the focus.
    applyRecord(
        "{webViewWindowList: [{name: 'One', visible: 1}, {name: 'Two', "
        "activate: 1}]}");
    EXPECT_TRUE(window("Two").isKey());
    EXPECT_FALSE(window("One").isKey());
    // The dictionary is filled by this call, so it has to come after the records whose windows it
    // should report. The names are listed in the order in which the windows were made.
    delegate().setValueTocurrentAppInfoDic();
    const Dictionary& info = delegate().currentAppInfoDic;
    EXPECT_EQ(*info.find("keyWindowName"), Value("Two"));
    EXPECT_EQ(*info.find("allWebViewWindowNameList"), Value(List{Value("One"), Value("Two")}));
    const Dictionary* records = info.find("allWebViewWindowRecord")->dictionary();
    const Dictionary* one = records->find("One")->dictionary();
    // Truth values and sizes are stored as 32-bit integers, and the comparison covers the kind as
    // well as the number.
    EXPECT_EQ(*one->find("visible"), Value::int32(1));
    EXPECT_EQ(*one->find("width"), Value::int32(640));
    EXPECT_EQ(*one->find("y"), Value::int32(0));
}

TEST_F(WebViewWindowTest, HidesOnDeactivateUntilAHostWindowIsFocused) {
    applyRecord(
        "{webViewWindowList: [{name: 'Panel', hidesOnDeactivate: 1, "
        "visible: 1}, {name: 'Other', visible: 1}]}");
    // Losing the focus to another application hides Panel, which asked for it, and leaves Other on
    // screen.
    webViews().focusOtherApplication();
    EXPECT_FALSE(window("Panel").isVisible());
    EXPECT_TRUE(window("Other").isVisible());
    // Focusing a different window of this application is enough to bring Panel back.
    window("Other").userFocus();
    EXPECT_TRUE(window("Panel").isVisible());
    // Hides Panel a second time, to show that an activate field in a record restores it just as
    // the user's own focus did.
    webViews().focusOtherApplication();
    applyRecord("{webViewWindow: {name: 'Other', activate: 1}}");
    EXPECT_TRUE(window("Panel").isVisible());
}

}  // namespace
}  // namespace kestrune::testing
