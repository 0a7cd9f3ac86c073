/*
 * Walks from an element to its children, its parent and its enclosing window, wrapping what it
 * finds through session.retain under the starting element's process identifier. windowOf is built
 * on parentOf and roleOf, climbing one parent at a time. Counts and parent links come from another
 * program, so loops here are capped and the climb remembers the paths it has visited.
 */
#include "platform/linux/accessibility/ElementTree.h"

#include <set>
#include <string>
#include <utility>

#include "platform/linux/accessibility/RoleMapping.h"

namespace kestrune::platform::linuxdesktop {

std::optional<std::vector<AXElementRef>> childrenOf(AtspiSession& session, const AtspiElement& element) {
    AtspiAccessible* accessible = element.accessible();
    const auto count = session.ask(element, [&](GError** error) { return atspi_accessible_get_child_count(accessible, error); });
    if (!count) return std::nullopt;
    int shown = *count;
    if (shown > kMaxChildren) {
        session.noteBound("an element claims " + std::to_string(shown) + " children; only the first " +
                          std::to_string(kMaxChildren) + " are read");
        shown = kMaxChildren;
    }
    std::vector<AXElementRef> children;
    // A negative count is raised to zero before the cast, which would otherwise turn it into a
    // huge size; the loop then does not run and the list is empty.
    children.reserve(static_cast<std::size_t>(std::max(shown, 0)));
    for (int i = 0; i < shown; ++i) {
        const auto child = session.ask(element, [&](GError** error) {
            return GObjectRef<AtspiAccessible>::adopt(atspi_accessible_get_child_at_index(accessible, i, error));
        });
        // Checked after every child, so once the gate refuses this program the whole list is
        // dropped instead of being returned cut short.
        if (!session.gate.mayAsk(element.busName())) return std::nullopt;
        // A child that is missing or cannot be read is skipped, so the list can be shorter than
        // the count and a position in it need not equal the child's index.
        if (child && *child) children.push_back(session.retain(child->get(), element.processIdentifier()));
    }
    return children;
}

// A failed read gives ATSPI_ROLE_INVALID, so callers cannot tell it from an element that reports
// that role itself.
AtspiRole roleOf(AtspiSession& session, const AtspiElement& element) {
    return session.ask(element, [&](GError** error) { return atspi_accessible_get_role(element.accessible(), error); })
        .value_or(ATSPI_ROLE_INVALID);
}

AXElementRef parentOf(AtspiSession& session, const AtspiElement& element) {
    const auto parent = session.ask(element, [&](GError** error) {
        return GObjectRef<AtspiAccessible>::adopt(atspi_accessible_get_parent(element.accessible(), error));
    });
    if (!parent || !*parent) return nullptr;
    // The application's parent is the registry's desktop, on another connection.
    if (busNameOf(parent->get()) != element.busName()) return nullptr;
    return session.retain(parent->get(), element.processIdentifier());
}

AXElementRef windowOf(AtspiSession& session, const AtspiElement& element) {
    // Seeding with the element's own path catches an element that is its own parent at the first
    // step. Paths alone are enough to compare because parentOf never leaves the element's bus
    // name.
    std::set<std::string> seen{element.path()};
    AXElementRef current = parentOf(session, element);
    for (int step = 0; current && step < kMaxAncestors; ++step) {
        const auto& here = static_cast<const AtspiElement&>(*current);
        if (!seen.insert(here.path()).second) {
            session.noteBound("an element's parents run round a cycle; the walk stops there");
            return nullptr;
        }
        const AtspiRole role = roleOf(session, here);
        if (isWindowRole(role)) return current;
        if (role == ATSPI_ROLE_APPLICATION) return nullptr;
        current = parentOf(session, here);
    }
    // A non-null current here means the limit ran out, not the parents. With a limit of 3, parents
    // one to three are examined and a fourth triggers the note.
    if (current) session.noteBound("an element has more than " + std::to_string(kMaxAncestors) + " parents; the walk stops there");
    return nullptr;
}

}  // namespace kestrune::platform::linuxdesktop
