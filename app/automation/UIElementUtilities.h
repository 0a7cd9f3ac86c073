#pragma once
// Reading, writing and describing other programs' user-interface elements through the
// accessibility facility, bounded against programs that answer wrongly: at most 10,000 children
// per element, and parent chains of at most 1,000 that never go round a cycle.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Library/value/Value.h"
#include "platform/api/Accessibility.h"

namespace kestrune {

class UIElementUtilities {
public:
    static constexpr std::size_t maxChildren = 10'000;
    static constexpr std::size_t maxAncestors = 1'000;

    explicit UIElementUtilities(platform::Accessibility& accessibility) : accessibility_(accessibility) {}

    std::vector<std::string> attributeNamesOfUIElement(const platform::AXElement& element);
    // The value only when the element lists the attribute and the value can be read.
    std::optional<platform::AXValue> valueOfAttribute(const std::string& attribute, const platform::AXElement& element);
    platform::AXElementRef parentOfUIElement(const platform::AXElement& element);
    // The elements of "AXChildren", at most maxChildren; none when they cannot be read.
    std::optional<std::vector<platform::AXElementRef>> childrenOfUIElement(const platform::AXElement& element);
    // The element itself (when asked), then its parents up to the application.
    std::vector<platform::AXElementRef> ancestry(const platform::AXElementRef& element, bool withSelf);

    // The value, or the text of the pseudo-attributes "lineage" and "actions"; none for an empty
    // name or a value that cannot be read.
    std::optional<platform::AXValue> copyValueOfExistingAttribute(const std::string& attribute,
                                                                 const platform::AXElementRef& element);
    // One line per ancestor from the application down to the element, indented by depth.
    std::string lineage(const platform::AXElementRef& element);
    // "<AXButton: "OK">", as lineage lines describe elements.
    std::string lineageDescription(const platform::AXElement& element);
    // "<AXButton: “OK”>", as values describe elements.
    std::string descriptionOfElement(const platform::AXElement& element);

    // The script's form of an attribute value: texts, numbers and truth values as themselves,
    // lists item by item, structured values and elements as their description texts.
    Value descriptionOfValue(const platform::AXValue& value);

    // Writes the text in the kind of the attribute's current value; nothing when that cannot be
    // read or the text does not fit it. A refused write is not reported.
    void setStringValue(const std::string& text, const std::string& attribute, const platform::AXElement& element);

    // The nearest of the element (parentAndMe only) and its ancestors whose attribute passes the
    // test of the match mode: equal, "not" equal, "regex" matched, "not" + "regex" not matched.
    // An empty attribute name selects the element itself.
    platform::AXElementRef parentAndMeElementOfUIElement(const platform::AXElementRef& element,
                                                         const std::string& attribute, const Value& value,
                                                         const std::string& match);
    platform::AXElementRef parentElementOfUIElement(const platform::AXElementRef& element, const std::string& attribute,
                                                    const Value& value, const std::string& match);

    platform::Accessibility& accessibility() { return accessibility_; }

private:
    platform::AXElementRef nearestMatching(const platform::AXElementRef& element, bool withSelf,
                                           const std::string& attribute, const Value& value, const std::string& match);
    bool passes(const platform::AXValue& attributeValue, const Value& value, const std::string& match);
    std::optional<std::string> textAttribute(const std::string& attribute, const platform::AXElement& element);

    platform::Accessibility& accessibility_;
};

}  // namespace kestrune
