// Element descriptions and the bounds against programs that answer wrongly, over a fake
// facility whose elements answer whatever the test says, parent cycles included.
#include <gtest/gtest.h>

#include <map>

#include "CollectionCommandSupport.h"
#include "app/automation/UIElementUtilities.h"

namespace kestrune::testing {
namespace {

using namespace platform;

// An element that is nothing but a number. Two objects with the same id count as the same element,
// which lets the tests build a parent cycle from separate objects. FakeAccessibility looks up an
// element's attributes by that id, so the tests describe a program by filling its table and then
// ask UIElementUtilities about it.
class FakeElement : public AXElement {
public:
    explicit FakeElement(int id) : id(id) {}
    std::int32_t processIdentifier() const override { return 7; }
    bool sameAs(const AXElement& other) const override {
        const auto* fake = dynamic_cast<const FakeElement*>(&other);
        return fake && fake->id == id;
    }
    // The text that descriptions fall back to when an element has no role, as element 6 shows
    // below.
    std::string platformDescription() const override { return "<fake " + std::to_string(id) + ">"; }
    int id;
};

// Makes a new object on each call, so results have to be compared with sameAs and not by pointer.
AXElementRef element(int id) { return std::make_shared<FakeElement>(id); }

class FakeAccessibility : public Accessibility {
public:
    // Attributes by element id, as pairs and not a map, so that attributeNames lists them in the
    // order the test gave.
    std::map<int, std::vector<std::pair<std::string, AXValue>>> attributes;

    AXElementRef applicationElement(std::int32_t) override { return element(0); }
    std::vector<std::string> attributeNames(const AXElement& e) override {
        std::vector<std::string> names;
        for (const auto& [name, value] : attributes[id(e)]) names.push_back(name);
        return names;
    }
    // An id that was never filled in reads as an element without attributes, because the map's
    // operator[] adds an empty entry for it.
    std::optional<AXValue> attributeValue(const AXElement& e, const std::string& name) override {
        for (const auto& [each, value] : attributes[id(e)])
            if (each == name) return value;
        return std::nullopt;
    }
    int setAttributeValue(const AXElement&, const std::string&, const AXValue&) override { return axerror::failure; }
    std::vector<std::string> actionNames(const AXElement&) override { return {}; }
    int performAction(const AXElement&, const std::string&) override { return axerror::failure; }
    ObserverOrError createObserver(std::int32_t, AXNotificationCallback) override { return {nullptr, axerror::failure}; }
    void observeApplicationReady(std::function<void(const RunningApplication&)>) override {}
    void beginCommand() override {}
    std::vector<PerformedAXAction> performedActions() const override { return {}; }

private:
    // The cast to a reference throws std::bad_cast for an element of another class, so only
    // elements made by element() may be passed in.
    static int id(const AXElement& e) { return dynamic_cast<const FakeElement&>(e).id; }
};

TEST(UIElementUtilities, DescriptionsFollowRoleTitleAndDescription) {
    FakeAccessibility fake;
    fake.attributes[1] = {{"AXRole", {std::string("AXButton")}}, {"AXTitle", {std::string("OK")}}};
    fake.attributes[2] = {{"AXRole", {std::string("AXTextField")}}, {"AXTitle", {std::string("")}},
                          {"AXDescription", {std::string("name")}}};
    fake.attributes[3] = {{"AXRole", {std::string("AXStaticText")}}, {"AXTitle", {std::string("")}}};
    fake.attributes[4] = {{"AXRole", {std::string("AXGroup")}}, {"AXDescription", {std::string("")}}};
    fake.attributes[5] = {{"AXRole", {std::string("AXGroup")}}};
    fake.attributes[6] = {{"AXTitle", {std::string("no role")}}};
    UIElementUtilities utilities(fake);
    // The lineage form uses the title unless it is missing or empty, then the description, so
    // element 2 shows "name". Empty quotes mean that one of the two exists but has no text, as in
    // 3 and 4; element 5 has neither and shows only its role.
    const std::pair<int, const char*> lineageForms[] = {{1, "<AXButton: \"OK\">"}, {2, "<AXTextField: \"name\">"},
                                                        {3, "<AXStaticText: \"\">"}, {4, "<AXGroup: \"\">"},
                                                        {5, "<AXGroup>"}, {6, "<fake 6>"}};
    for (const auto& [id, text] : lineageForms) EXPECT_EQ(utilities.lineageDescription(*element(id)), text) << id;
    // The form for values uses curly quotes and looks at the title alone: element 2 keeps its
    // empty title despite its description, and element 4, which has only a description, shows the
    // bare role.
    const std::pair<int, const char*> valueForms[] = {{1, "<AXButton: \u201cOK\u201d>"}, {2, "<AXTextField: \u201c\u201d>"},
                                                      {4, "<AXGroup>"}, {6, "<fake 6>"}};
    for (const auto& [id, text] : valueForms) EXPECT_EQ(utilities.descriptionOfElement(*element(id)), text) << id;
}

TEST(UIElementUtilities, ValuesReachTheScriptAsTheirKindsOrTexts) {
    FakeAccessibility fake;
    fake.attributes[1] = {{"AXRole", {std::string("AXButton")}}};
    UIElementUtilities utilities(fake);
    // One item for each kind. 1 << 40 does not fit in 32 bits, so it has to arrive as a 64-bit
    // integer. The outer list is expanded item by item, while a list inside it is reduced to its
    // size.
    const AXValue list{AXValueList{{std::string("a")},
                                   {std::int64_t(5)},
                                   {std::int64_t(1) << 40},
                                   {2.5},
                                   {true},
                                   {AXValueList{{1.0}, {2.0}}},
                                   {AXPoint{1, 2}},
                                   {element(1)},
                                   {AXOpaque{"<an odd value>"}}}};
    EXPECT_EQ(utilities.descriptionOfValue(list),
              Value(List{"a", n(5), Value::int64(std::int64_t(1) << 40), Value::float64(2.5), Value::boolean(true),
                         "<array of size 2>", "x=1 y=2", "<AXButton>", "<an odd value>"}));
}

TEST(UIElementUtilities, ParentChainsStopAtACycleAndChildrenAtTheirBound) {
    FakeAccessibility fake;
    // The parents run 1, 2, 3 and back to 1, so a walk that only stopped at a missing parent would
    // never end.
    fake.attributes[1] = {{"AXRole", {std::string("AXGroup")}}, {"AXParent", {element(2)}}};
    fake.attributes[2] = {{"AXRole", {std::string("AXWindow")}}, {"AXParent", {element(3)}}};
    fake.attributes[3] = {{"AXRole", {std::string("AXGroup")}}, {"AXParent", {element(1)}}};
    AXValueList many;
    for (int i = 0; i < 10'005; ++i) many.push_back({element(1)});
    fake.attributes[4] = {{"AXRole", {std::string("AXList")}}, {"AXChildren", {many}}};
    UIElementUtilities utilities(fake);
    // The walk from 1 goes through 2 and 3 and stops on meeting 1 again. The lines are written
    // outermost first, so they stand for 3, 2 and 1, each indented by one more space.
    EXPECT_EQ(utilities.lineage(element(1)), "<AXGroup>\n <AXWindow>\n  <AXGroup>\n");
    const auto window = utilities.parentElementOfUIElement(element(1), "AXRole", Value("AXWindow"), "");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->sameAs(*element(2)));
    // No element in the cycle is an application, so this search has to go all the way round and
    // give up with an empty result.
    EXPECT_FALSE(utilities.parentElementOfUIElement(element(1), "AXRole", Value("AXApplication"), ""));
    // Element 4 offers 10,005 children, and the list is cut to the bound, not refused.
    EXPECT_EQ(utilities.childrenOfUIElement(*element(4))->size(), UIElementUtilities::maxChildren);
}

}  // namespace
}  // namespace kestrune::testing
