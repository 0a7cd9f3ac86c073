/*
 * Reads and writes attributes of other programs' interface elements and converts their values to
 * and from script values. Reads pass through valueOfAttribute, on which the parent, child, text
 * and lineage helpers are built. Searches first collect the chain of parents, then test each
 * element by turning its attribute into a script value and comparing that with the wanted one. The
 * chain of parents and the list of children are both bounded, because another program supplies
 * them and could give a cycle or a huge list.
 */
#include "app/automation/UIElementUtilities.h"

#include <algorithm>

#include "Library/Log.h"
#include "Library/text/Regex.h"
#include "app/automation/AXValueText.h"

namespace kestrune {

namespace {

using platform::AXElementRef;
using platform::AXValue;

// The narrower integer type is used whenever the number fits: 2147483647 stays 32-bit, 2147483648
// becomes 64-bit.
Value numberValue(std::int64_t number) {
    if (number >= INT32_MIN && number <= INT32_MAX) return Value::int32(std::int32_t(number));
    return Value::int64(number);
}

}  // namespace

std::vector<std::string> UIElementUtilities::attributeNamesOfUIElement(const platform::AXElement& element) {
    return accessibility_.attributeNames(element);
}

std::optional<AXValue> UIElementUtilities::valueOfAttribute(const std::string& attribute,
                                                            const platform::AXElement& element) {
    // The element's own list of names is consulted first, so an attribute it does not list is
    // never requested. Each read therefore costs two calls to the facility.
    const auto names = attributeNamesOfUIElement(element);
    if (std::find(names.begin(), names.end(), attribute) == names.end()) return std::nullopt;
    return accessibility_.attributeValue(element, attribute);
}

AXElementRef UIElementUtilities::parentOfUIElement(const platform::AXElement& element) {
    const auto parent = valueOfAttribute("AXParent", element);
    // A parent that is absent or not an element reference gives null, which is what ends the walk
    // in ancestry.
    const auto* reference = parent ? std::get_if<AXElementRef>(&parent->value) : nullptr;
    return reference ? *reference : nullptr;
}

std::optional<std::vector<AXElementRef>> UIElementUtilities::childrenOfUIElement(const platform::AXElement& element) {
    const auto value = valueOfAttribute("AXChildren", element);
    const auto* items = value ? std::get_if<platform::AXValueList>(&value->value) : nullptr;
    // No result means the children could not be read as a list; an empty vector means a list
    // without usable elements.
    if (!items) return std::nullopt;
    std::vector<AXElementRef> children;
    for (const AXValue& item : *items) {
        const auto* child = std::get_if<AXElementRef>(&item.value);
        // Items that are not elements, and null references, are passed over and do not count
        // towards the limit.
        if (!child || !*child) continue;
        // Tested before adding, so a list of exactly maxChildren elements is complete and logs
        // nothing.
        if (children.size() == maxChildren) {
            log::write("UI element: an element of process " + std::to_string(element.processIdentifier()) +
                       " lists more than 10000 children; the rest are not read");
            break;
        }
        children.push_back(*child);
    }
    return children;
}

// Gives the chain nearest first, ending at the topmost parent. A cycle or an excessive length cuts
// the chain but keeps what was gathered up to there.
std::vector<AXElementRef> UIElementUtilities::ancestry(const AXElementRef& element, bool withSelf) {
    std::vector<AXElementRef> chain;
    if (!element) return chain;
    if (withSelf) chain.push_back(element);
    AXElementRef at = element;
    // Holds the starting element even when it is left out of the chain, so that a parent link
    // leading back to it is recognised as a cycle.
    std::vector<AXElementRef> seen{element};
    while (AXElementRef parent = parentOfUIElement(*at)) {
        const bool cycle = std::any_of(seen.begin(), seen.end(), [&](const auto& e) { return e->sameAs(*parent); });
        // The starting element counts in this list, so the size exceeds maxAncestors once that
        // many parents have been kept.
        if (cycle || seen.size() > maxAncestors) {
            log::write(std::string("UI element: the parents of an element of process ") +
                       std::to_string(element->processIdentifier()) +
                       (cycle ? " go round a cycle" : " go on past 1000") + "; the chain is cut there");
            break;
        }
        chain.push_back(parent);
        seen.push_back(parent);
        at = parent;
    }
    return chain;
}

// An attribute that is absent and one that is not a text look the same to callers; an empty text
// is still a text.
std::optional<std::string> UIElementUtilities::textAttribute(const std::string& attribute,
                                                             const platform::AXElement& element) {
    auto value = valueOfAttribute(attribute, element);
    auto* text = value ? std::get_if<std::string>(&value->value) : nullptr;
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string UIElementUtilities::lineageDescription(const platform::AXElement& element) {
    const auto role = textAttribute("AXRole", element);
    if (!role) return element.platformDescription();
    auto title = textAttribute("AXTitle", element);
    // An empty title is replaced by the description when there is one. Otherwise it stays, and the
    // result shows the role with empty quotes.
    if (!title || title->empty())
        if (auto description = textAttribute("AXDescription", element)) title = std::move(description);
    if (!title) return "<" + *role + ">";
    return "<" + *role + ": \"" + *title + "\">";
}

// Unlike lineageDescription, this uses curly quotes and does not fall back to the description, so
// an element without a title shows its role alone.
std::string UIElementUtilities::descriptionOfElement(const platform::AXElement& element) {
    const auto role = textAttribute("AXRole", element);
    if (!role) return element.platformDescription();
    const auto title = textAttribute("AXTitle", element);
    if (!title) return "<" + *role + ">";
    return "<" + *role + ": \u201c" + *title + "\u201d>";
}

// Lists the outermost element first, one per line, indented by one space per level: a window, its
// group and the group's button start with 0, 1 and 2 spaces.
std::string UIElementUtilities::lineage(const AXElementRef& element) {
    auto chain = ancestry(element, true);
    std::reverse(chain.begin(), chain.end());
    std::string text;
    for (std::size_t depth = 0; depth < chain.size(); ++depth)
        text += std::string(depth, ' ') + lineageDescription(*chain[depth]) + "\n";
    return text;
}

// Adds two computed attributes, "lineage" and "actions", to those the element lists. Element paths
// can match on them as on any text.
std::optional<AXValue> UIElementUtilities::copyValueOfExistingAttribute(const std::string& attribute,
                                                                        const AXElementRef& element) {
    if (attribute.empty() || !element) return std::nullopt;
    if (attribute == "lineage") {
        return AXValue{lineage(element)};
    }
    if (attribute == "actions") {
        std::string text;
        // An element without actions gives an empty text, not a missing value.
        for (const std::string& action : accessibility_.actionNames(*element)) text += action + "\n";
        return AXValue{std::move(text)};
    }
    return valueOfAttribute(attribute, *element);
}

Value UIElementUtilities::descriptionOfValue(const AXValue& value) {
    return std::visit(
        [&](const auto& held) -> Value {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return Value(held);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return numberValue(held);
            } else if constexpr (std::is_same_v<T, double>) {
                return Value::float64(held);
            } else if constexpr (std::is_same_v<T, bool>) {
                return Value::boolean(held);
            } else if constexpr (std::is_same_v<T, platform::AXValueList>) {
                List items;
                for (const AXValue& item : held) {
                    // A list inside a list becomes a text stating its size, so the recursion goes
                    // one level deep: the list (3, (a, b)) gives the number 3 and a text with the
                    // size 2.
                    if (const auto* nested = std::get_if<platform::AXValueList>(&item.value))
                        items.emplace_back("<array of size " + std::to_string(nested->size()) + ">");
                    else
                        items.push_back(descriptionOfValue(item));
                }
                return Value(std::move(items));
            } else if constexpr (std::is_same_v<T, AXElementRef>) {
                return held ? Value(descriptionOfElement(*held)) : Value::missingValue();
            } else if constexpr (std::is_same_v<T, platform::AXOpaque>) {
                return Value(held.description);
            } else {
                // The kinds left over are described from the whole value, and the result is
                // dereferenced unchecked. A kind added to the variant lands here and needs a text
                // from that function.
                return Value(*stringDescriptionOfAXValue(value));
            }
        },
        value.value);
}

void UIElementUtilities::setStringValue(const std::string& text, const std::string& attribute,
                                        const platform::AXElement& element) {
    // The present value is read first because it is handed to the conversion along with the text.
    // An attribute that cannot be read, or a text that cannot be converted, is not written.
    const auto current = valueOfAttribute(attribute, element);
    if (!current) return;
    const auto written = axValueFromText(*current, text);
    if (!written) return;
    accessibility_.setAttributeValue(element, attribute, *written);
}

bool UIElementUtilities::passes(const AXValue& attributeValue, const Value& value, const std::string& match) {
    // The match text is scanned for two words, "not" and "regex", in any position; without "regex"
    // the values are compared for equality. Comparing the outcome with the negation flag inverts
    // it: equal values under "not" give true != true, which is false.
    const bool negated = match.find("not") != std::string::npos;
    const Value scriptValue = descriptionOfValue(attributeValue);
    if (match.find("regex") == std::string::npos) return (scriptValue == value) != negated;
    // An expression tests texts only: an element whose value is not a text passes neither way.
    const std::string* text = scriptValue.text();
    const std::string* pattern = value.text();
    if (!text || !pattern) return false;
    const auto matched = isMatchedByRegex(*text, *pattern);
    // An invalid expression gives no result and fails even under "not".
    return matched && *matched != negated;
}

AXElementRef UIElementUtilities::nearestMatching(const AXElementRef& element, bool withSelf,
                                                 const std::string& attribute, const Value& value,
                                                 const std::string& match) {
    if (!element) return nullptr;
    // With no attribute to test, the starting element itself is the answer, even when the search
    // excludes it.
    if (attribute.empty()) return element;
    for (const AXElementRef& candidate : ancestry(element, withSelf))
        if (const auto found = valueOfAttribute(attribute, *candidate); found && passes(*found, value, match))
            return candidate;
    return nullptr;
}

AXElementRef UIElementUtilities::parentAndMeElementOfUIElement(const AXElementRef& element,
                                                               const std::string& attribute, const Value& value,
                                                               const std::string& match) {
    return nearestMatching(element, true, attribute, value, match);
}

// Starts at the parent, so the element itself is not tested.
AXElementRef UIElementUtilities::parentElementOfUIElement(const AXElementRef& element, const std::string& attribute,
                                                          const Value& value, const std::string& match) {
    return nearestMatching(element, false, attribute, value, match);
}

}  // namespace kestrune
