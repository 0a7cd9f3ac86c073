/*
 * Declares a reader and writer of an element's attributes in which names, value and write are the
 * public entry points and the private helpers split the work by kind: text, numbers, extents,
 * application parts and selection. An AtspiSession is shared by reference with the caller. Several
 * helpers take an ElementFacts beside the element, so role, interfaces and states that were read
 * once can be handed down instead of being asked for again over the bus.
 */
#pragma once
// The host's attributes over AT-SPI: which an element lists (by its role and interfaces), their
// values, and the writes "SetV" makes (EditableText, Value, Component, Text, GrabFocus).

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/accessibility/AtspiSession.h"
#include "platform/linux/accessibility/ElementFacts.h"

namespace kestrune::platform::linuxdesktop {

class ElementAttributes {
public:
    explicit ElementAttributes(AtspiSession& session) : session_(session) {}

    std::vector<std::string> names(const AtspiElement& element);
    std::optional<AXValue> value(const AtspiElement& element, const std::string& name);
    int write(const AtspiElement& element, const std::string& name, const AXValue& value);

private:
    std::vector<std::string> namesFor(const AtspiElement& element, const ElementFacts& facts);
    bool listed(const AtspiElement& element, const ElementFacts& facts, const std::string& name);
    std::optional<AXValue> read(const AtspiElement& element, const ElementFacts& facts, const std::string& name);
    std::optional<AXValue> readText(const AtspiElement& element, const std::string& name);
    std::optional<AXValue> readNumber(const AtspiElement& element, const std::string& name);
    std::optional<AXValue> readExtents(const AtspiElement& element, const std::string& name);
    std::optional<AXValue> readApplicationPart(const AtspiElement& element, const std::string& name);
    // The reader's signature is that of libatspi getters such as atspi_accessible_get_name, which
    // return a newly allocated string that the receiver must free with g_free.
    std::optional<std::string> readString(const AtspiElement& element, gchar* (*reader)(AtspiAccessible*, GError**));
    AXElementRef mainWindow(const AtspiElement& application);
    AXElementRef firstMatch(const AtspiElement& within, AtspiStateType state, AtspiRole role);

    int writeValue(const AtspiElement& element, const ElementFacts& facts, const AXValue& value);
    int writeExtents(const AtspiElement& element, const std::string& name, const AXValue& value);
    int writeSelection(const AtspiElement& element, const AXValue& value);

    // Held as a reference and not owned, so the session must outlive this object.
    AtspiSession& session_;
};

}  // namespace kestrune::platform::linuxdesktop
