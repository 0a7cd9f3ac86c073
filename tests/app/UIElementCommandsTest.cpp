// "UIEl" and "AXEl" against a simulated program on the headless desktop.
#include <gtest/gtest.h>

#include "UIElementSupport.h"
#include "platform/headless/SimulatedInput.h"

namespace kestrune::testing {
namespace {

using Json = nlohmann::ordered_json;

// Sends the element commands to a host and checks three things: the reply, the current element
// that later commands work on, and what the simulated program or the input log holds afterwards.
// SetE resolves a path and sets the current element; Find, GetV, SetV and PAct then start from it,
// so tests select an element before each case. A reply of std::nullopt means that the command gave
// no reply, which differs from a count of 0 or a result of -1.
class UIElementCommandsTest : public UIElementTest {
protected:
    // The host must start first, because launchEditor reaches the simulation through the host's
    // platform.
    void SetUp() override {
        startHost("function doInit() { return {}; }");
        launchEditor();
    }
    Json current() { return uiState()["current"]; }
    // Returns the whole input log so far. It grows over a test, so tests that look at one click
    // compare it with the size taken before.
    std::vector<platform::PostedInput> posted() {
        return platform::headless::headlessInput(host().platform())->postedInput();
    }
};

// A path is a flat list of attribute and expression pairs. This one has an empty expression, so it
// takes the elements that AXWindows holds and selects the window itself.
const List kWindowChildren = {"AXWindows", ""};

// The second pair searches the window's direct children, keeping those whose attribute matches the
// regular expression.
List windowChildrenWith(const char* attribute, const char* expression) {
    return {"AXWindows", "", attribute, expression};
}

TEST_F(UIElementCommandsTest, PathsFindElementsAndTheFirstBecomesCurrent) {
    struct Case {
        const char* name;
        Value application;
        List path;
        int found;
        Json current;
    };
    // The counts follow from the editor tree. Role "AXButton" finds 1, since "Deep" lies inside
    // the group and is no direct child. "^" matches any text, so on AXRole it finds all 5
    // children, but on AXTitle only the 2 that have a title, "OK" and the static text's empty one.
    // With an empty expression the attribute's own value has to be elements, so AXRole and AXTitle
    // find nothing. Lineage text starts at the application and indents each level by one more
    // space; actions text puts a line break after each name.
    const Case cases[] = {
        {"an empty path: the application", "Editor", {}, 1, "<AXApplication: \u201cEditor\u201d>"},
        {"by bundle identifier", "org.example.editor", {}, 1, "<AXApplication: \u201cEditor\u201d>"},
        {"by process", Value::int32(kEditorProcess), kWindowChildren, 1, "<AXWindow: \u201cMain\u201d>"},
        {"direct children only", "Editor", windowChildrenWith("AXRole", "AXButton"), 1, "<AXButton: \u201cOK\u201d>"},
        {"a search, not a whole match", "Editor", windowChildrenWith("AXRole", "Button"), 1, "<AXButton: \u201cOK\u201d>"},
        {"anchored", "Editor", windowChildrenWith("AXRole", "^AXButton$"), 1, "<AXButton: \u201cOK\u201d>"},
        {"every child", "Editor", windowChildrenWith("AXRole", "^"), 5, "<AXGroup>"},
        {"an empty expression is no expression", "Editor", windowChildrenWith("AXRole", ""), 0, nullptr},
        {"two levels", "Editor", {"AXWindows", "", "AXRole", "Group", "AXTitle", "Deep"}, 1, "<AXButton: \u201cDeep\u201d>"},
        {"by lineage", "Editor", windowChildrenWith("lineage", "\n <AXWindow: \"Main\">\n  <AXStaticText: \"\">\n$"), 1,
         "<AXStaticText: \u201c\u201d>"},
        {"lineage uses the description", "Editor", windowChildrenWith("lineage", "<AXTextField: \"name field\">"), 1,
         "<AXTextField>"},
        {"by actions", "Editor", windowChildrenWith("actions", "^AXPress\nAXShowMenu\n$"), 1, "<AXButton: \u201cOK\u201d>"},
        {"a child without the attribute is skipped", "Editor", windowChildrenWith("AXTitle", "^"), 2,
         "<AXButton: \u201cOK\u201d>"},
        {"an odd last item is ignored", "Editor", {"AXWindows", "", "AXRole"}, 1, "<AXWindow: \u201cMain\u201d>"},
        {"a single element attribute", "Editor", {"AXFocusedWindow", ""}, 1, "<AXWindow: \u201cMain\u201d>"},
        {"a non-element value finds nothing", "Editor", {"AXTitle", ""}, 0, nullptr},
        {"not running", "Nothing", {}, 0, nullptr},
        {"no such process", Value::int32(99), {}, 0, nullptr},
        {"neither a name nor a process", Value::float64(4321.5), {}, 0, nullptr},
        {"an invalid expression", "Editor", windowChildrenWith("AXRole", "("), 0, nullptr},
        {"the current element was cleared first", "Editor", {"UIEl", ""}, 0, nullptr},
        {"no notification element yet", "Editor", {"AXEl", ""}, 0, nullptr},
        {"CreatedWindow needs a window to start from", "Editor", {"CreatedWindow", ""}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the application current first, so a case that finds nothing must be seen to clear
        // it. The "UIEl" path case depends on this too: it finds 0 because SetE clears the current
        // element before it reads the path.
        select({});
        EXPECT_EQ(sendItems("UIEl", "SetE", {c.application, Value(c.path)}), n(c.found));
        EXPECT_EQ(current(), c.current);
    }
    select({});
    EXPECT_EQ(sendItems("UIEl", "SetE", {"Editor"}), std::nullopt);
    EXPECT_EQ(current(), nullptr) << "a wrong length still clears the current element";
}

// Find walks up from the current element and moves it to the first match. The criteria are an
// attribute, a value and a match mode, where the empty mode compares for equality.
TEST_F(UIElementCommandsTest, FindClimbsToTheNearestMatchingAncestor) {
    struct Case {
        const char* name;
        List deepPath;  // where the search starts
        Value mode;
        List criteria;
        // n(0) is a search without a match, std::nullopt a request of the wrong form. In both, the
        // current element stays where it was.
        std::optional<Value> reply;
        Json current;
    };
    const List deep = {"AXWindows", "", "AXRole", "Group", "AXTitle", "Deep"};
    const List ok = windowChildrenWith("AXTitle", "OK");
    // From "Deep" the ancestors are the group, the window and the application. With "notregex" the
    // group matches the expression and is passed over, so the window is found. With "regex" the
    // group has no title, and "ai" is found inside "Main". With "not" and parentandself, "Deep"
    // itself is an AXButton and fails, so the group is the first that passes.
    const Case cases[] = {
        {"parent: the window", ok, "parent", {"AXRole", "AXWindow", ""}, n(1), "<AXWindow: \u201cMain\u201d>"},
        {"the mode in any case", ok, "PARENT", {"AXRole", "AXWindow", ""}, n(1), "<AXWindow: \u201cMain\u201d>"},
        {"notregex skips groups", deep, "parent", {"AXRole", "^AX(Group|SplitGroup)$", "notregex"}, n(1),
         "<AXWindow: \u201cMain\u201d>"},
        {"regex", deep, "parent", {"AXTitle", "ai", "regex"}, n(1), "<AXWindow: \u201cMain\u201d>"},
        {"not", deep, "parentandself", {"AXRole", "AXButton", "not"}, n(1), "<AXGroup>"},
        {"parentandself tests the element first", ok, "parentandself", {"AXRole", "AXButton", ""}, n(1),
         "<AXButton: \u201cOK\u201d>"},
        {"parent skips it", ok, "parent", {"AXRole", "AXButton", ""}, n(0), "<AXButton: \u201cOK\u201d>"},
        {"an expression tests texts only", ok, "parentandself", {"AXChildren", ".", "regex"}, n(0),
         "<AXButton: \u201cOK\u201d>"},
        {"an empty attribute: the element itself", ok, "parent", {"", "x", ""}, n(1), "<AXButton: \u201cOK\u201d>"},
        {"up to the application", ok, "parent", {"AXRole", "AXApplication", ""}, n(1),
         "<AXApplication: \u201cEditor\u201d>"},
        {"another mode", ok, "sideways", {"AXRole", "AXWindow", ""}, n(0), "<AXButton: \u201cOK\u201d>"},
        {"a short find request", ok, "parent", {"AXRole", "AXWindow"}, std::nullopt, "<AXButton: \u201cOK\u201d>"},
        {"a match mode that is no text", ok, "parent", {"AXRole", "AXWindow", Value::int32(0)}, std::nullopt,
         "<AXButton: \u201cOK\u201d>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selected again for each case, because a successful Find has moved the current element.
        select(c.deepPath);
        EXPECT_EQ(sendItems("UIEl", "Find", {c.mode, Value(c.criteria)}), c.reply);
        EXPECT_EQ(current(), c.current);
    }
    // Naming a program that is not running clears the current element. The empty attribute, which
    // gives the element itself in the table above, then has nothing to give.
    sendItems("UIEl", "SetE", {"Nothing", List{}});
    EXPECT_EQ(sendItems("UIEl", "Find", {"parentandself", List{"", "", ""}}), n(0)) << "no current element";
}

TEST_F(UIElementCommandsTest, GetVRepliesOneValuePerName) {
    select(windowChildrenWith("AXRole", "TextField"));
    // The reply has one value for each item, in order, so the script can pair them up. An unknown
    // attribute, "lineage" (which works only in paths) and an item that is no text each give a
    // missing value and do not shorten the list.
    EXPECT_EQ(sendItems("UIEl", "GetV", {"AXValue", "AXNoSuch", "AXSelectedTextRange", "AXFocused", "AXParent",
                                         "lineage", Value::int32(3)}),
              Value(List{"hello", kMissing, List{"pos=0 len=0"}, Value::boolean(false), "<AXWindow: \u201cMain\u201d>",
                         kMissing, kMissing}));
    select({});
    EXPECT_EQ(sendItems("UIEl", "GetV", {"AXWindows", "AXRole"}),
              Value(List{List{"<AXWindow: \u201cMain\u201d>"}, "AXApplication"}));
    select(kWindowChildren);
    EXPECT_EQ(sendItems("UIEl", "GetV", {"AXPosition", "AXSize", "AXChildren"}),
              Value(List{"x=10 y=20", "w=300 h=200",
                         List{"<AXGroup>", "<AXButton: \u201cOK\u201d>", "<AXTextField>", "<AXStaticText: \u201c\u201d>",
                              "<AXCheckBox>"}}));
    sendItems("UIEl", "SetE", {"Nothing", List{}});
    EXPECT_EQ(sendItems("UIEl", "GetV", {"AXRole"}), std::nullopt) << "no current element: no reply";
    EXPECT_EQ(sendItems("AXEl", "GetV", {"AXRole"}), std::nullopt);
}

TEST_F(UIElementCommandsTest, SetVWritesTextsInTheAttributesKind) {
    struct Case {
        const char* name;
        List element;
        List pairs;
        // Child positions from the application down, so {0, 2} is the third child of the first
        // window.
        platform::headless::SimulatedElementPath path;
        const char* attribute;
        // The attribute read back from the program; nullptr stands for an attribute that the
        // element does not have.
        Json now;
    };
    // The attribute's present kind decides how the text is read: "x=100 y=50" becomes a point for
    // AXPosition but stays text for the text field, and "1" becomes the number 1 for the check
    // box. "w=1" lacks a height, so the old 300 by 200 stays. Where one attribute is written
    // twice, the later pair wins and leaves 3 by 4.
    const Case cases[] = {
        {"a window moves", {"AXWindows", ""}, {"AXPosition", "x=100 y=50"}, {0}, "AXPosition", {{"x", 100.0}, {"y", 50.0}}},
        {"a text field takes the text itself", windowChildrenWith("AXRole", "TextField"), {"AXValue", "x=100 y=50"},
         {0, 2}, "AXValue", "x=100 y=50"},
        {"a check box keeps its kind", windowChildrenWith("AXRole", "CheckBox"), {"AXValue", "1"}, {0, 4}, "AXValue", 1},
        {"a list of ranges", windowChildrenWith("AXRole", "TextField"), {"AXSelectedTextRange", "pos=1 len=3"}, {0, 2},
         "AXSelectedTextRange", Json::parse(R"([{"pos": 1, "len": 3}])")},
        {"a form short of a number", {"AXWindows", ""}, {"AXSize", "w=1"}, {0}, "AXSize", {{"w", 300.0}, {"h", 200.0}}},
        {"not settable", windowChildrenWith("AXTitle", "OK"), {"AXTitle", "Cancel"}, {0, 1}, "AXTitle", "OK"},
        {"an attribute not listed", windowChildrenWith("AXTitle", "OK"), {"AXHelp", "help"}, {0, 1}, "AXHelp", nullptr},
        {"pairs in order, an odd last ignored", {"AXWindows", ""}, {"AXSize", "w=1 h=2", "AXSize", "w=3 h=4", "AXSize"},
         {0}, "AXSize", {{"w", 3.0}, {"h", 4.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.element);
        // A refused write gives no reply either, so only the program's own state tells whether it
        // took effect.
        EXPECT_EQ(sendItems("UIEl", "SetV", c.pairs), std::nullopt);
        EXPECT_EQ(attributeNow(c.path, c.attribute), c.now);
    }
}

TEST_F(UIElementCommandsTest, PActPerformsListedActionsWithTheModifiersHeld) {
    select(windowChildrenWith("AXTitle", "OK"));
    EXPECT_EQ(sendItems("UIEl", "PAct", {"AXPress", dict({{"modifierKeys", "shift command"}})}), n(0));
    EXPECT_EQ(sendItems("UIEl", "PAct", {"AXRaise"}), n(-1)) << "not among its actions";
    std::vector<std::pair<int, bool>> keys;
    for (const auto& input : posted()) keys.emplace_back(input.keyCode, input.event == platform::PostedInput::Event::keyDown);
    // Key 55 goes down before key 56 although the text names shift first, and both come up in the
    // order they went down, not in reverse.
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{55, true}, {56, true}, {55, false}, {56, false}}));
    EXPECT_EQ(uiState()["performedActions"], Json::parse(R"([{"processIdentifier": 4321, "path": [0, 1], "action": "AXPress"}])"));

    select(windowChildrenWith("AXRole", "StaticText"));
    EXPECT_EQ(sendItems("UIEl", "PAct", {"AXPress"}), n(-1));
    EXPECT_EQ(sendItems("UIEl", "PAct", List{}), std::nullopt);
    sendItems("UIEl", "SetE", {"Nothing", List{}});
    // Without a current element PAct still replies -1, whereas GetV gives no reply.
    EXPECT_EQ(sendItems("UIEl", "PAct", {"AXPress"}), n(-1));
}

TEST_F(UIElementCommandsTest, ClickActionsClickTheElementsCentre) {
    using Event = platform::PostedInput::Event;
    struct Case {
        const char* name;
        List element;
        Value arguments;
        int reply;
        platform::Point at;
        platform::MouseButton button;
        std::int64_t clickState;
        std::uint64_t flags;
    };
    const List ok = windowChildrenWith("AXTitle", "OK");
    // The centre of "OK" is its position without the fraction plus half its size: 50 + 40 = 90 and
    // 60 + 10 = 70. The static text at 5,6 has no size, so the click lands one further in on both
    // axes, at 6,7. Keys and values are compared with their case: "clickbutton" is ignored,
    // "Middle" falls back to left, and "Command" sets no flag.
    const Case cases[] = {
        {"the centre, the position's integer part", ok, dict({{"clickCount", n(2)}}), 0, {90, 70},
         platform::MouseButton::left, 2, 0},
        {"any name beginning with click", ok, dict({{"clickButton", "right"}, {"modifierKeys", "option+control"}}), 0,
         {90, 70}, platform::MouseButton::right, 0, 0x80000 | 0x40000},
        {"keys are exact", ok, dict({{"clickbutton", "middle"}, {"clickButton", "Middle"}, {"modifierKeys", "Command"}}), 0, {90, 70},
         platform::MouseButton::left, 0, 0},
        {"a position alone: just inside", windowChildrenWith("AXRole", "StaticText"), dict({}), 0, {6, 7},
         platform::MouseButton::left, 0, 0},
    };
    // Matched to the cases by index, so a new case needs a name here as well.
    const char* names[] = {"click", "clickRight", "click", "click"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        select(c.element);
        const auto before = posted().size();
        EXPECT_EQ(sendItems("UIEl", "PAct", {names[i], c.arguments}), n(c.reply));
        const auto events = posted();
        // Exactly one press and one release: the modifiers travel in the flags, not as key events
        // of their own. The assertion must stop the test here, because the lines below index into
        // the new events.
        ASSERT_EQ(events.size(), before + 2);
        const auto& down = events[before];
        EXPECT_EQ(down.event, Event::mouseDown);
        EXPECT_EQ(down.global.x, c.at.x);
        EXPECT_EQ(down.global.y, c.at.y);
        EXPECT_EQ(down.button, c.button);
        EXPECT_EQ(down.clickState, c.clickState);
        EXPECT_EQ(down.flags, c.flags);
        EXPECT_EQ(events[before + 1].event, Event::mouseUp);
    }
    // The check box has no AXPosition, so there is no point to click and no input may be posted.
    select(windowChildrenWith("AXRole", "CheckBox"));
    const auto before = posted().size();
    EXPECT_EQ(sendItems("UIEl", "PAct", {"click"}), n(-1)) << "no position to click";
    EXPECT_EQ(posted().size(), before);
    EXPECT_TRUE(uiState()["performedActions"].empty()) << "clicks are input, not actions";
}

TEST_F(UIElementCommandsTest, SavedElementsComeBackByName) {
    select(windowChildrenWith("AXTitle", "OK"));
    EXPECT_EQ(sendItems("UIEl", "Save", {"ok", "UIEl"}), std::nullopt);
    // The second item names the source: "UIEl" is the current element and "AXEl" the notification
    // element. An empty or unknown source saves nothing, so only "ok" is listed below.
    sendItems("UIEl", "Save", {"notification", "AXEl"});  // none yet: nothing saved
    sendItems("UIEl", "Save", {"other", "Other"});
    select({});
    sendItems("UIEl", "Load", {"ok"});
    EXPECT_EQ(current(), "<AXButton: \u201cOK\u201d>");
    EXPECT_EQ(uiState()["saved"], Json::parse(R"(["ok"])"));
    // Loading an unknown name clears the current element and does not keep the old one.
    sendItems("UIEl", "Load", {"never saved"});
    EXPECT_EQ(current(), nullptr);
    sendItems("UIEl", "AXEl", {});
    EXPECT_EQ(current(), nullptr) << "no notification element to copy";
}

TEST_F(UIElementCommandsTest, AnElementThatWentReadsAsMissingAndActsNoMore) {
    select(windowChildrenWith("AXTitle", "OK"));
    sendItems("UIEl", "Save", {"ok", "UIEl"});
    std::string error;
    ASSERT_TRUE(simulation().remove(kEditorProcess, {0, 1}, error)) << error;
    // The removed element stays current, so GetV still replies with a full list, here of missing
    // values, unlike the case with no current element.
    EXPECT_EQ(sendItems("UIEl", "GetV", {"AXRole", "AXTitle"}), Value(List{kMissing, kMissing}));
    EXPECT_EQ(sendItems("UIEl", "PAct", {"AXPress"}), n(-1));
    EXPECT_EQ(sendItems("UIEl", "Find", {"parent", List{"AXRole", "AXWindow", ""}}), n(0));
    EXPECT_NE(current().get<std::string>().find("simulated element"), std::string::npos)
        << "described by the platform once its role cannot be read";
    ASSERT_TRUE(simulation().quit(kEditorProcess, error)) << error;
    EXPECT_EQ(sendItems("UIEl", "SetE", {"Editor", List{}}), n(0));
}

}  // namespace
}  // namespace kestrune::testing
