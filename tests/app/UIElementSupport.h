#pragma once
// A host with a simulated program whose user interface the tests drive: "Editor", process 4321,
// at /opt/Editor.app, with this tree (child positions from the application):
//   []        AXApplication "Editor"
//   [0]       AXWindow "Main" at 10,20 sized 300x200 (position and size settable)
//   [0,0]     AXGroup
//   [0,0,0]   AXButton "Deep"
//   [0,1]     AXButton "OK" at 50.5,60 sized 80x20, actions AXPress and AXShowMenu
//   [0,2]     AXTextField "hello", described "name field"; value, range and focus settable
//   [0,3]     AXStaticText "Label" with an empty title, at 5,6 with no size
//   [0,4]     AXCheckBox 0 (settable), enabled
//   [1]       AXMenuBar

#include <nlohmann/json.hpp>

#include "CollectionCommandSupport.h"
#include "app/control/UIElementLines.h"
#include "platform/api/Platform.h"
#include "platform/headless/SimulatedAccessibility.h"

namespace kestrune::testing {

inline constexpr std::int32_t kEditorProcess = 4321;

inline const char* const kEditorTree = R"({"children": [
  {"role": "AXWindow", "attributes": {"AXTitle": "Main", "AXPosition": {"x": 10, "y": 20}, "AXSize": {"w": 300, "h": 200}},
   "settable": ["AXPosition", "AXSize"], "children": [
     {"role": "AXGroup", "children": [{"role": "AXButton", "attributes": {"AXTitle": "Deep"}, "actions": ["AXPress"]}]},
     {"role": "AXButton", "attributes": {"AXTitle": "OK", "AXPosition": {"x": 50.5, "y": 60}, "AXSize": {"w": 80, "h": 20}},
      "actions": ["AXPress", "AXShowMenu"]},
     {"role": "AXTextField", "attributes": {"AXValue": "hello", "AXDescription": "name field", "AXFocused": false,
      "AXSelectedTextRange": [{"pos": 0, "len": 0}]}, "settable": ["AXValue", "AXSelectedTextRange", "AXFocused"]},
     {"role": "AXStaticText", "attributes": {"AXValue": "Label", "AXTitle": "", "AXPosition": {"x": 5, "y": 6}}},
     {"role": "AXCheckBox", "attributes": {"AXValue": 0, "AXEnabled": true}, "settable": ["AXValue"]}]},
  {"role": "AXMenuBar"}]})";

class UIElementTest : public CollectionCommandTest {
protected:
    void SetUp() override {}

    platform::headless::SimulatedAccessibility& simulation() {
        return *platform::headless::headlessAccessibility(host().platform());
    }

    // The program launches (again) with the tree.
    void launchEditor(const char* tree = kEditorTree, std::int32_t pid = kEditorProcess) {
        std::string error;
        auto description = simulatedElementFromJson(nlohmann::ordered_json::parse(tree), error);
        ASSERT_TRUE(description) << error;
        platform::RunningApplication editor;
        editor.localizedName = "Editor";
        editor.bundleIdentifier = "org.example.editor";
        editor.processIdentifier = pid;
        editor.bundlePath = "/opt/Editor.app";
        ASSERT_TRUE(simulation().launch(editor, std::move(*description), error)) << error;
    }

    // The element's attribute as the program holds it now, in the control channel's JSON.
    nlohmann::ordered_json attributeNow(const platform::headless::SimulatedElementPath& path, const char* name) {
        nlohmann::ordered_json element = jsonFromSimulatedElement(*simulation().tree(kEditorProcess));
        for (std::int64_t step : path) element = element["children"][step];
        return element["attributes"][name];
    }

    void change(const platform::headless::SimulatedElementPath& path, const char* attributes) {
        std::string error;
        auto element = simulatedElementFromJson(
            nlohmann::ordered_json::parse(std::string(R"({"attributes": )") + attributes + "}"), error);
        ASSERT_TRUE(element) << error;
        ASSERT_TRUE(simulation().change(kEditorProcess, path, element->attributes, error)) << error;
    }

    // Makes the element at the path of the editor the current element.
    void select(const List& path) { ASSERT_EQ(sendItems("UIEl", "SetE", {"Editor", Value(path)}), n(1)); }

    nlohmann::ordered_json uiState() {
        nlohmann::ordered_json state;
        addUIElementState(state, host());
        return state["uiElements"];
    }
};

}  // namespace kestrune::testing
