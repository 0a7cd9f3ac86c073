/*
 * Gathers an element's role, states and interfaces into one ElementFacts, and reads its screen
 * frame separately. readFacts asks in three steps, role, then states, then interfaces, and gives
 * up at the first that fails, so a caller never sees half-filled facts. The two note helpers turn
 * libatspi's answers into plain flags.
 */
#include "platform/linux/accessibility/ElementFacts.h"

#include <cstring>

namespace kestrune::platform::linuxdesktop {

namespace {

// Takes ownership of the array and its strings, so the caller must not touch names afterwards.
// Interface names that match no flag are ignored, and flags are only ever set, never cleared.
void noteInterfaces(ElementFacts& facts, GArray* names) {
    for (guint i = 0; i < names->len; ++i) {
        const char* name = g_array_index(names, gchar*, i);
        if (!std::strcmp(name, "Text")) facts.text = true;
        else if (!std::strcmp(name, "EditableText")) facts.editableText = true;
        else if (!std::strcmp(name, "Value")) facts.value = true;
        else if (!std::strcmp(name, "Component")) facts.component = true;
        else if (!std::strcmp(name, "Action")) facts.action = true;
        // g_array_free releases the array's own storage but not the strings its slots point to, so
        // each string is freed here, after its last comparison.
        g_free(g_array_index(names, gchar*, i));
    }
    g_array_free(names, TRUE);
}

void noteStates(ElementFacts& facts, AtspiStateSet* states) {
    const auto has = [states](AtspiStateType state) { return atspi_state_set_contains(states, state) != FALSE; };
    facts.enabled = has(ATSPI_STATE_ENABLED);
    facts.focused = has(ATSPI_STATE_FOCUSED);
    facts.focusable = has(ATSPI_STATE_FOCUSABLE);
    facts.selected = has(ATSPI_STATE_SELECTED);
    facts.selectable = has(ATSPI_STATE_SELECTABLE);
    facts.editable = has(ATSPI_STATE_EDITABLE);
    // An element that reports neither state counts as single-line; the flag is false only when
    // MULTI_LINE is set without SINGLE_LINE.
    facts.singleLine = has(ATSPI_STATE_SINGLE_LINE) || !has(ATSPI_STATE_MULTI_LINE);
    // PRESSED counts too, so a toggle button that is held down reads as checked just as a ticked
    // box does.
    facts.checked = has(ATSPI_STATE_CHECKED) || has(ATSPI_STATE_PRESSED);
    facts.indeterminate = has(ATSPI_STATE_INDETERMINATE);
    facts.active = has(ATSPI_STATE_ACTIVE);
    facts.showing = has(ATSPI_STATE_SHOWING);
}

}  // namespace

std::optional<ElementFacts> readFacts(AtspiSession& session, const AtspiElement& element) {
    if (!session.connection.started()) return std::nullopt;
    AtspiAccessible* accessible = element.accessible();
    ElementFacts facts;
    const auto role = session.ask(element, [&](GError** error) { return atspi_accessible_get_role(accessible, error); });
    if (!role || *role == ATSPI_ROLE_INVALID) return std::nullopt;
    facts.role = *role;
    const auto states = session.ask(element, [&](GError**) {
        return GObjectRef<AtspiStateSet>::adopt(atspi_accessible_get_state_set(accessible));
    });
    // Three separate cases end here: no answer from the session, an answer without a state set,
    // and an object that is still reachable but marked defunct.
    if (!states || !*states || atspi_state_set_contains(states->get(), ATSPI_STATE_DEFUNCT)) return std::nullopt;
    noteStates(facts, states->get());
    const auto offered = session.ask(element, [&](GError**) {
        // The flags go into a copy that replaces facts only after the session accepts the answer.
        // A null list is not a failure: the interface flags simply stay false.
        ElementFacts withInterfaces = facts;
        if (GArray* names = atspi_accessible_get_interfaces(accessible)) noteInterfaces(withInterfaces, names);
        return withInterfaces;
    });
    if (!offered) return std::nullopt;
    facts = *offered;
    return facts;
}

std::optional<AXRect> screenExtentsOf(AtspiSession& session, const AtspiElement& element) {
    AtspiComponent* component = atspi_accessible_get_component_iface(element.accessible());
    if (!component) return std::nullopt;
    // The interface getter hands over a reference; adopting it releases that reference on every
    // return path and keeps the component alive during the call below.
    const auto held = GObjectRef<AtspiComponent>::adopt(component);
    const auto extents = session.ask(element, [&](GError** error) -> std::optional<AXRect> {
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error);
        if (!rect) return std::nullopt;
        const AXRect found{double(rect->x), double(rect->y), double(rect->width), double(rect->height)};
        g_boxed_free(ATSPI_TYPE_RECT, rect);
        return found;
    });
    // The outer optional says whether the session got an answer, the inner one whether there was a
    // rectangle; both collapse into one empty result.
    return extents ? *extents : std::nullopt;
}

}  // namespace kestrune::platform::linuxdesktop
