/*
 * Reads and writes the host's accessibility attributes of an element through AT-SPI interfaces.
 * names(), value() and write() first read the element's facts, then listed() decides whether an
 * attribute exists for it, and only after that is the helper for the interface concerned picked.
 * The helpers hold an interface reference until they return and make their calls through the
 * session's gate; a read that fails gives none, a write an error code. Application elements have
 * their own set of names, answered from their windows and from a Collection query.
 */
#include "platform/linux/accessibility/ElementAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/linux/accessibility/ElementFacts.h"
#include "platform/linux/accessibility/ElementTree.h"
#include "platform/linux/accessibility/RoleMapping.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Takes over a string that AT-SPI allocated, frees it and gives the copy; null becomes an empty
// string.
std::string takeString(gchar* text) {
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// The Value interface comes before a toggle state, and that before text: an element with both
// Value and Text shows its number as AXValue, not its text.
bool hasValueText(const ElementFacts& facts) { return facts.text && !facts.value && !isToggleRole(facts.role); }
bool hasAXValue(const ElementFacts& facts) { return facts.value || isToggleRole(facts.role) || facts.text; }

// Accepts what can stand for a number. Text may have a tail: "12 px" gives 12, while "px" gives
// none because strtod consumed nothing. A flag gives 1 or 0, which is how write() reads a wanted
// focus.
std::optional<double> numberIn(const AXValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value.value)) return static_cast<double>(*integer);
    if (const auto* real = std::get_if<double>(&value.value)) return *real;
    if (const auto* flag = std::get_if<bool>(&value.value)) return *flag ? 1.0 : 0.0;
    if (const auto* text = std::get_if<std::string>(&value.value)) {
        char* end = nullptr;
        const double parsed = std::strtod(text->c_str(), &end);
        if (end != text->c_str()) return parsed;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> ElementAttributes::names(const AtspiElement& element) {
    const auto facts = readFacts(session_, element);
    if (!facts) return {};
    return namesFor(element, *facts);
}

// The order of the result is that of the two lists. A name has to be in the list here as well as
// accepted by listed(), or it can be read by value() without showing up among the names.
std::vector<std::string> ElementAttributes::namesFor(const AtspiElement& element, const ElementFacts& facts) {
    static const std::vector<std::string> applicationOrder{
        "AXRole", "AXRoleDescription", "AXTitle", "AXDescription", "AXIdentifier", "AXChildren", "AXWindows",
        "AXMainWindow", "AXFocusedWindow", "AXFocusedUIElement", "AXMenuBar"};
    static const std::vector<std::string> elementOrder{
        "AXRole", "AXRoleDescription", "AXTitle", "AXDescription", "AXIdentifier", "AXValue", "AXMinValue",
        "AXMaxValue", "AXEnabled", "AXFocused", "AXSelected", "AXPosition", "AXSize", "AXFrame", "AXParent",
        "AXChildren", "AXWindow", "AXTopLevelUIElement", "AXNumberOfCharacters", "AXSelectedText",
        "AXSelectedTextRange"};
    std::vector<std::string> names;
    for (const std::string& name : facts.isApplication() ? applicationOrder : elementOrder)
        if (listed(element, facts, name)) names.push_back(name);
    return names;
}

// Reads only what deciding on this one name needs: a search reads one attribute of many elements.
bool ElementAttributes::listed(const AtspiElement& element, const ElementFacts& facts, const std::string& name) {
    // Empty titles and descriptions are not listed, as a toolkit leaves most of them empty.
    const auto notEmpty = [&](gchar* (*reader)(AtspiAccessible*, GError**)) {
        // A reader that fails counts as empty, so the attribute is then not listed.
        return !readString(element, reader).value_or("").empty();
    };
    if (name == "AXRole" || name == "AXRoleDescription" || name == "AXChildren") return true;
    if (name == "AXTitle") return notEmpty(atspi_accessible_get_name);
    if (name == "AXDescription") return notEmpty(atspi_accessible_get_description);
    if (name == "AXIdentifier") return notEmpty(atspi_accessible_get_accessible_id);
    // Applications end here, so the names below, such as AXValue or AXParent, are not listed for
    // them. AXMainWindow is listed even when there is no window, and reading it then gives none.
    if (facts.isApplication()) {
        if (name == "AXMenuBar") return firstMatch(element, ATSPI_STATE_INVALID, ATSPI_ROLE_MENU_BAR) != nullptr;
        return name == "AXWindows" || name == "AXMainWindow" || name == "AXFocusedWindow" || name == "AXFocusedUIElement";
    }
    if (name == "AXValue") return hasAXValue(facts);
    if (name == "AXMinValue" || name == "AXMaxValue") return facts.value;
    if (name == "AXEnabled" || name == "AXFocused" || name == "AXParent") return true;
    if (name == "AXSelected") return facts.selectable;
    if (name == "AXPosition" || name == "AXSize" || name == "AXFrame") return facts.component;
    if (name == "AXWindow" || name == "AXTopLevelUIElement") return !isWindowRole(facts.role);
    if (name == "AXNumberOfCharacters" || name == "AXSelectedText" || name == "AXSelectedTextRange") return facts.text;
    return false;
}

std::optional<AXValue> ElementAttributes::value(const AtspiElement& element, const std::string& name) {
    const auto facts = readFacts(session_, element);
    // Checking listed() first keeps read() from being asked for an attribute the element lacks,
    // such as AXSelected on one that cannot be selected, where it would still answer.
    if (!facts || !listed(element, *facts, name)) return std::nullopt;
    return read(element, *facts, name);
}

std::optional<std::string> ElementAttributes::readString(const AtspiElement& element,
                                                         gchar* (*reader)(AtspiAccessible*, GError**)) {
    // The copy is made inside the call, so ask() drops a plain std::string and nothing leaks when
    // the call counts as unanswered.
    return session_.ask(element, [&](GError** error) { return takeString(reader(element.accessible(), error)); });
}

std::optional<AXValue> ElementAttributes::read(const AtspiElement& element, const ElementFacts& facts,
                                               const std::string& name) {
    const auto wrapped = [](auto value) -> std::optional<AXValue> {
        if (!value) return std::nullopt;
        return AXValue{*value};
    };
    if (name == "AXRole") return AXValue{axRoleFor(facts.role, facts.singleLine)};
    if (name == "AXRoleDescription") return wrapped(readString(element, atspi_accessible_get_localized_role_name));
    if (name == "AXTitle") return wrapped(readString(element, atspi_accessible_get_name));
    if (name == "AXDescription") return wrapped(readString(element, atspi_accessible_get_description));
    if (name == "AXIdentifier") return wrapped(readString(element, atspi_accessible_get_accessible_id));
    if (name == "AXEnabled") return AXValue{facts.enabled};
    if (name == "AXFocused") return AXValue{facts.focused};
    if (name == "AXSelected") return AXValue{facts.selected};
    // A toggle without the Value interface reports 0 for off, 1 for on and 2 for mixed;
    // indeterminate is tested first, so it wins over checked.
    if (name == "AXValue" && isToggleRole(facts.role) && !facts.value)
        return AXValue{std::int64_t{facts.indeterminate ? 2 : facts.checked ? 1 : 0}};
    // Text has to be tried before the number branch, which would look for a Value interface on the
    // element and give none.
    if (name == "AXValue" && hasValueText(facts)) return readText(element, name);
    if (name == "AXValue" || name == "AXMinValue" || name == "AXMaxValue") return readNumber(element, name);
    if (name == "AXPosition" || name == "AXSize" || name == "AXFrame") return readExtents(element, name);
    if (name == "AXParent") {
        if (AXElementRef parent = parentOf(session_, element)) return AXValue{parent};
        return std::nullopt;
    }
    if (name == "AXChildren") {
        const auto children = childrenOf(session_, element);
        if (!children) return std::nullopt;
        AXValueList items;
        for (const AXElementRef& child : *children) items.push_back(AXValue{child});
        return AXValue{std::move(items)};
    }
    if (name == "AXWindow" || name == "AXTopLevelUIElement") {
        if (AXElementRef window = windowOf(session_, element)) return AXValue{window};
        return std::nullopt;
    }
    if (name == "AXNumberOfCharacters" || name == "AXSelectedText" || name == "AXSelectedTextRange")
        return readText(element, name);
    return readApplicationPart(element, name);
}

std::optional<AXValue> ElementAttributes::readText(const AtspiElement& element, const std::string& name) {
    AtspiText* text = atspi_accessible_get_text_iface(element.accessible());
    if (!text) return std::nullopt;
    const GObjectRef<AtspiText> held = GObjectRef<AtspiText>::adopt(text);
    // The first selection, or an empty range at the caret if there is none: offsets 5 to 9 give
    // position 5 and length 4, a caret at 7 gives 7 and 0. ask() wraps the lambda's own optional
    // in a second one, so both levels are checked; the inner one is empty when AT-SPI gave no
    // range.
    const auto selection = [&]() -> std::optional<AXRange> {
        const auto range = session_.ask(element, [&](GError** error) -> std::optional<AXRange> {
            const int selections = atspi_text_get_n_selections(text, error);
            if (*error) return std::nullopt;
            if (selections > 0) {
                AtspiRange* range = atspi_text_get_selection(text, 0, error);
                if (!range) return std::nullopt;
                const AXRange found{range->start_offset, range->end_offset - range->start_offset};
                g_boxed_free(ATSPI_TYPE_RANGE, range);
                return found;
            }
            return AXRange{atspi_text_get_caret_offset(text, error), 0};
        });
        return range ? *range : std::nullopt;
    };
    if (name == "AXNumberOfCharacters") {
        const auto count = session_.ask(element, [&](GError** error) { return atspi_text_get_character_count(text, error); });
        if (!count) return std::nullopt;
        return AXValue{std::int64_t{*count}};
    }
    if (name == "AXSelectedTextRange") {
        const auto range = selection();
        if (!range) return std::nullopt;
        return AXValue{*range};
    }
    std::optional<std::string> contents;
    if (name == "AXSelectedText") {
        const auto range = selection();
        if (!range) return std::nullopt;
        // AT-SPI wants an end offset, not a length: position 5 and length 4 become 5 and 9.
        // Without a selection both are the caret offset.
        const auto start = static_cast<gint>(range->pos), end = static_cast<gint>(range->pos + range->len);
        contents = session_.ask(element, [&](GError** error) { return takeString(atspi_text_get_text(text, start, end, error)); });
    } else {
        // An end of -1 means up to the end of the text. This branch serves AXValue.
        contents = session_.ask(element, [&](GError** error) { return takeString(atspi_text_get_text(text, 0, -1, error)); });
    }
    if (!contents) return std::nullopt;
    return AXValue{*contents};
}

std::optional<AXValue> ElementAttributes::readNumber(const AtspiElement& element, const std::string& name) {
    AtspiValue* value = atspi_accessible_get_value_iface(element.accessible());
    if (!value) return std::nullopt;
    const GObjectRef<AtspiValue> held = GObjectRef<AtspiValue>::adopt(value);
    // The three readers share one signature, so the name only picks the function; anything but the
    // two limits reads the current value.
    auto reader = name == "AXMinValue" ? atspi_value_get_minimum_value
                  : name == "AXMaxValue" ? atspi_value_get_maximum_value
                                         : atspi_value_get_current_value;
    const auto number = session_.ask(element, [&](GError** error) { return reader(value, error); });
    if (!number) return std::nullopt;
    return AXValue{*number};
}

std::optional<AXValue> ElementAttributes::readExtents(const AtspiElement& element, const std::string& name) {
    const std::optional<AXRect> extents = screenExtentsOf(session_, element);
    // A window of a Wayland display has no place on the screen: it reads as all -1.
    if (!extents || *extents == AXRect{-1, -1, -1, -1}) return std::nullopt;
    const AXRect frame = *extents;
    if (name == "AXPosition") return AXValue{AXPoint{frame.x, frame.y}};
    if (name == "AXSize") return AXValue{AXSize{frame.w, frame.h}};
    return AXValue{frame};
}

std::optional<AXValue> ElementAttributes::readApplicationPart(const AtspiElement& element, const std::string& name) {
    if (name == "AXWindows") {
        const auto children = childrenOf(session_, element);
        if (!children) return std::nullopt;
        AXValueList windows;
        // Children that are not windows are left out; an application without windows gives an
        // empty list, not none.
        for (const AXElementRef& child : *children)
            if (isWindowRole(roleOf(session_, static_cast<const AtspiElement&>(*child)))) windows.push_back(AXValue{child});
        return AXValue{windows};
    }
    AXElementRef window = mainWindow(element);
    if (name == "AXMainWindow" || name == "AXFocusedWindow") {
        if (!window) return std::nullopt;
        return AXValue{window};
    }
    // Focus is looked for inside the main window when there is one, so that a focused element of
    // another window is not taken. The whole application is searched otherwise.
    const AtspiElement& within = window ? static_cast<const AtspiElement&>(*window) : element;
    AXElementRef found = name == "AXFocusedUIElement" ? firstMatch(within, ATSPI_STATE_FOCUSED, ATSPI_ROLE_INVALID)
                         : name == "AXMenuBar"        ? firstMatch(element, ATSPI_STATE_INVALID, ATSPI_ROLE_MENU_BAR)
                                                      : nullptr;
    if (!found) return std::nullopt;
    return AXValue{found};
}

// The active window, else the first one showing.
AXElementRef ElementAttributes::mainWindow(const AtspiElement& application) {
    // An active window ends the search at once, even after a showing one was seen: showing A
    // followed by active B gives B. Children whose facts cannot be read are passed over.
    const auto children = childrenOf(session_, application);
    if (!children) return nullptr;
    AXElementRef showing;
    for (const AXElementRef& child : *children) {
        const auto& window = static_cast<const AtspiElement&>(*child);
        const auto facts = readFacts(session_, window);
        if (!facts || !isWindowRole(facts->role)) continue;
        if (facts->active) return child;
        if (facts->showing && !showing) showing = child;
    }
    return showing;
}

// One Collection query for the first element below with the state or role (INVALID: any).
AXElementRef ElementAttributes::firstMatch(const AtspiElement& within, AtspiStateType state, AtspiRole role) {
    // Null covers an element without the Collection interface, a failed query and no match alike.
    AtspiCollection* collection = atspi_accessible_get_collection_iface(within.accessible());
    if (!collection) return nullptr;
    const GObjectRef<AtspiCollection> held = GObjectRef<AtspiCollection>::adopt(collection);
    // With INVALID the set stays empty, and ALL over an empty set excludes nothing.
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    if (state != ATSPI_STATE_INVALID) atspi_state_set_add(states, state);
    GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    if (role != ATSPI_ROLE_INVALID) g_array_append_val(roles, role);
    AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                roles, ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
    // The rule holds its own reference to the states and its own copy of the roles, so both can go
    // before the query runs.
    g_object_unref(states);
    g_array_free(roles, TRUE);
    const auto match = session_.ask(within, [&](GError** error) -> GObjectRef<AtspiAccessible> {
        // The count of 1 asks for the first match in canonical order, however many there are.
        GArray* matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error);
        if (!matches) return {};
        GObjectRef<AtspiAccessible> first;
        // Each entry carries a reference owned by the caller. The first gets one more before the
        // loop releases them all, so it stays alive after the array is gone.
        if (matches->len > 0) first = GObjectRef<AtspiAccessible>::retain(g_array_index(matches, AtspiAccessible*, 0));
        for (guint i = 0; i < matches->len; ++i) g_object_unref(g_array_index(matches, AtspiAccessible*, i));
        g_array_free(matches, TRUE);
        return first;
    });
    g_object_unref(rule);
    if (!match || !*match) return nullptr;
    return session_.retain(match->get(), within.processIdentifier());
}

// Names that are readable but not handled below, such as AXTitle, end as attributeUnsupported, the
// same code as for a name the element does not have.
int ElementAttributes::write(const AtspiElement& element, const std::string& name, const AXValue& value) {
    const auto facts = readFacts(session_, element);
    if (!facts) return session_.unreadableElementError(element);
    if (!listed(element, *facts, name)) return axerror::attributeUnsupported;
    if (name == "AXValue") return writeValue(element, *facts, value);
    if (name == "AXPosition" || name == "AXSize" || name == "AXFrame") return writeExtents(element, name, value);
    if (name == "AXSelectedTextRange") return writeSelection(element, value);
    if (name == "AXFocused") {
        // Numbers, flags and numeric texts can all ask for focus; a value with no number in it is
        // an illegal argument.
        const auto wanted = numberIn(value);
        if (!wanted) return axerror::illegalArgument;
        // Focus can be taken, not given away.
        if (*wanted == 0 || !facts->focusable) return axerror::failure;
        AtspiComponent* component = atspi_accessible_get_component_iface(element.accessible());
        if (!component) return axerror::attributeUnsupported;
        const GObjectRef<AtspiComponent> held = GObjectRef<AtspiComponent>::adopt(component);
        return session_.outcomeOf(session_.ask(element, [&](GError** error) { return atspi_component_grab_focus(component, error); }));
    }
    return axerror::attributeUnsupported;
}

int ElementAttributes::writeValue(const AtspiElement& element, const ElementFacts& facts, const AXValue& value) {
    // The Value interface goes first here as in reading, so text written to a slider has to hold a
    // number: "42" sets 42.
    if (facts.value) {
        const auto number = numberIn(value);
        if (!number) return axerror::illegalArgument;
        AtspiValue* iface = atspi_accessible_get_value_iface(element.accessible());
        if (!iface) return axerror::attributeUnsupported;
        const GObjectRef<AtspiValue> held = GObjectRef<AtspiValue>::adopt(iface);
        return session_.outcomeOf(session_.ask(element, [&](GError** error) { return atspi_value_set_current_value(iface, *number, error); }));
    }
    // An element that offers EditableText but is not editable now is refused as unsupported
    // instead of being asked.
    if (facts.editableText && facts.editable) {
        const auto* text = std::get_if<std::string>(&value.value);
        if (!text) return axerror::illegalArgument;
        AtspiEditableText* iface = atspi_accessible_get_editable_text_iface(element.accessible());
        if (!iface) return axerror::attributeUnsupported;
        const GObjectRef<AtspiEditableText> held = GObjectRef<AtspiEditableText>::adopt(iface);
        return session_.outcomeOf(session_.ask(element, [&](GError** error) {
            return atspi_editable_text_set_text_contents(iface, text->c_str(), error);
        }));
    }
    // Labels' texts and check boxes' states are the program's to change.
    return axerror::attributeUnsupported;
}

int ElementAttributes::writeExtents(const AtspiElement& element, const std::string& name, const AXValue& value) {
    AtspiComponent* component = atspi_accessible_get_component_iface(element.accessible());
    if (!component) return axerror::attributeUnsupported;
    const GObjectRef<AtspiComponent> held = GObjectRef<AtspiComponent>::adopt(component);
    // AT-SPI takes whole pixels; lround rounds halves away from zero, so 10.5 becomes 11 and -10.5
    // becomes -11.
    const auto whole = [](double number) { return static_cast<gint>(std::lround(number)); };
    // The type of the value has to fit the name: a point for AXPosition, a size for AXSize, a rect
    // for AXFrame. Other pairings fall through to illegalArgument without a call to change
    // anything.
    if (const auto* point = std::get_if<AXPoint>(&value.value); point && name == "AXPosition")
        return session_.outcomeOf(session_.ask(element, [&](GError** error) {
            return atspi_component_set_position(component, whole(point->x), whole(point->y), ATSPI_COORD_TYPE_SCREEN, error);
        }));
    if (const auto* size = std::get_if<AXSize>(&value.value); size && name == "AXSize")
        return session_.outcomeOf(session_.ask(element, [&](GError** error) {
            return atspi_component_set_size(component, whole(size->w), whole(size->h), error);
        }));
    if (const auto* rect = std::get_if<AXRect>(&value.value); rect && name == "AXFrame")
        return session_.outcomeOf(session_.ask(element, [&](GError** error) {
            return atspi_component_set_extents(component, whole(rect->x), whole(rect->y), whole(rect->w), whole(rect->h),
                                               ATSPI_COORD_TYPE_SCREEN, error);
        }));
    return axerror::illegalArgument;
}

int ElementAttributes::writeSelection(const AtspiElement& element, const AXValue& value) {
    // The range may come bare or as the single item of a list. A list of another length leaves
    // range null, as does a single item of another type, and null is refused below together with
    // negative positions and lengths.
    const AXRange* range = std::get_if<AXRange>(&value.value);
    if (const auto* list = std::get_if<AXValueList>(&value.value); list && list->size() == 1)
        range = std::get_if<AXRange>(&list->front().value);
    if (!range || range->pos < 0 || range->len < 0) return axerror::illegalArgument;
    AtspiText* text = atspi_accessible_get_text_iface(element.accessible());
    if (!text) return axerror::attributeUnsupported;
    const GObjectRef<AtspiText> held = GObjectRef<AtspiText>::adopt(text);
    const auto start = static_cast<gint>(range->pos), end = static_cast<gint>(range->pos + range->len);
    return session_.outcomeOf(session_.ask(element, [&](GError** error) -> gboolean {
        const int selections = atspi_text_get_n_selections(text, error);
        // Leaving with the error set makes ask() give none, which outcomeOf() turns into
        // cannotComplete or failure; the FALSE is not looked at.
        if (*error) return FALSE;
        // An empty range is a caret position, with nothing selected.
        if (start == end) {
            // Removed from the last to the first, so that the indexes still to be removed do not
            // shift: with three selections 2, 1, 0. An error stops the loop, and the caret is then
            // not set.
            for (int i = selections - 1; i >= 0 && !*error; --i) atspi_text_remove_selection(text, i, error);
            return !*error && atspi_text_set_caret_offset(text, start, error);
        }
        // Selection 0 is the one readText() reports, so it is the one replaced; adding is for an
        // element that has none yet.
        if (selections > 0) return atspi_text_set_selection(text, 0, start, end, error);
        return atspi_text_add_selection(text, start, end, error);
    }));
}

}  // namespace kestrune::platform::linuxdesktop
