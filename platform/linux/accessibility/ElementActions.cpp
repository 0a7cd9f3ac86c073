/*
 * Translates between the host's action names and the actions, value steps and window activation an
 * element supports. Both names() and perform() start from offered(), which reads the element
 * afresh, and both map through ownActionFor(), so what is listed and what is performed follow the
 * same choice. Own actions and value steps run through the session's gate, and successful actions
 * are recorded in a bounded queue that performed() copies out.
 */
#include "platform/linux/accessibility/ElementActions.h"

#include <algorithm>
#include <set>

#include "platform/linux/accessibility/ElementFacts.h"
#include "platform/linux/accessibility/RoleMapping.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr std::size_t kPerformedKept = 100;

const std::vector<std::string>& candidatesFor(const std::string& hostAction) {
    static const std::vector<std::string> press{"click", "press", "activate", "toggle"}, confirm{"activate"},
        menu{"popup", "menu"}, none;
    if (hostAction == "AXPress") return press;
    if (hostAction == "AXConfirm") return confirm;
    if (hostAction == "AXShowMenu") return menu;
    return none;
}

}  // namespace

// The order of the candidates decides, not the element's own order: for AXPress over {toggle,
// press}, click is missing and press matches, so the result is 1. Names compare exactly, case
// included.
int ownActionFor(const std::string& hostAction, const std::vector<std::string>& own) {
    for (const std::string& candidate : candidatesFor(hostAction)) {
        const auto found = std::find(own.begin(), own.end(), candidate);
        if (found != own.end()) return static_cast<int>(found - own.begin());
    }
    return -1;
}

std::vector<std::string> hostActionNames(const std::vector<std::string>& own, bool value, bool window) {
    std::vector<std::string> names;
    // Own indexes already reached by a host action. With {click, toggle, jump}, AXPress covers 0,
    // so toggle and jump are listed under their own names; with {activate} alone, AXPress and
    // AXConfirm both cover 0.
    std::set<int> covered;
    for (const char* hostAction : {"AXPress", "AXConfirm", "AXShowMenu"}) {
        const int index = ownActionFor(hostAction, own);
        if (index < 0) continue;
        names.emplace_back(hostAction);
        covered.insert(index);
    }
    if (value) names.insert(names.end(), {"AXIncrement", "AXDecrement"});
    if (window) names.emplace_back("AXRaise");
    for (std::size_t i = 0; i < own.size(); ++i)
        if (!covered.contains(static_cast<int>(i)) && !own[i].empty() &&
            std::find(names.begin(), names.end(), own[i]) == names.end())
            names.push_back(own[i]);
    return names;
}

// None means the element could not be read or its program failed while naming its actions; an
// element without actions gives an Offered with an empty own list.
std::optional<ElementActions::Offered> ElementActions::offered(const AtspiElement& element) {
    const auto facts = readFacts(session_, element);
    if (!facts) return std::nullopt;
    Offered offered;
    offered.value = facts->value;
    offered.window = isWindowRole(facts->role);
    if (!facts->action) return offered;
    AtspiAction* action = atspi_accessible_get_action_iface(element.accessible());
    if (!action) return offered;
    const GObjectRef<AtspiAction> held = GObjectRef<AtspiAction>::adopt(action);
    const auto own = session_.ask(element, [&](GError** error) {
        std::vector<std::string> names;
        const int count = std::min(atspi_action_get_n_actions(action, error), kMaxChildren);
        for (int i = 0; i < count && !*error; ++i) {
            gchar* name = atspi_action_get_action_name(action, i, error);
            // An unnamed action keeps its place as an empty text, because perform() passes
            // positions in this list to AT-SPI as action indexes.
            names.emplace_back(name ? name : "");
            g_free(name);
        }
        return names;
    });
    if (!own) return std::nullopt;
    offered.own = *own;
    return offered;
}

std::vector<std::string> ElementActions::names(const AtspiElement& element) {
    const auto found = offered(element);
    if (!found) return {};
    return hostActionNames(found->own, found->value, found->window);
}

int ElementActions::perform(const AtspiElement& element, const std::string& name) {
    const auto found = offered(element);
    if (!found) return session_.unreadableElementError(element);
    // The first matching branch wins, so a host name is preferred to an own action spelled the
    // same. AXIncrement on an element without a value falls through to the own names and ends as
    // actionUnsupported if none matches.
    int result = axerror::actionUnsupported;
    if (name == "AXIncrement" && found->value) result = step(element, +1);
    else if (name == "AXDecrement" && found->value) result = step(element, -1);
    else if (name == "AXRaise" && found->window)
        result = activate_(element.processIdentifier()) ? axerror::success : axerror::failure;
    else if (const int index = ownActionFor(name, found->own); index >= 0) result = doAction(element, index);
    else if (const auto own = std::find(found->own.begin(), found->own.end(), name); own != found->own.end() && !name.empty())
        result = doAction(element, static_cast<int>(own - found->own.begin()));
    if (result == axerror::success) note(element, name);
    return result;
}

int ElementActions::doAction(const AtspiElement& element, int index) {
    AtspiAction* action = atspi_accessible_get_action_iface(element.accessible());
    if (!action) return axerror::actionUnsupported;
    const GObjectRef<AtspiAction> held = GObjectRef<AtspiAction>::adopt(action);
    const auto done = session_.ask(element, [&](GError** error) { return atspi_action_do_action(action, index, error); });
    return session_.outcomeOf(done);
}

// By the value's own step; a step of 0 moves by 1.
int ElementActions::step(const AtspiElement& element, double direction) {
    AtspiValue* value = atspi_accessible_get_value_iface(element.accessible());
    if (!value) return axerror::actionUnsupported;
    const GObjectRef<AtspiValue> held = GObjectRef<AtspiValue>::adopt(value);
    const auto done = session_.ask(element, [&](GError** error) -> gboolean {
        const double increment = atspi_value_get_minimum_increment(value, error);
        if (*error) return FALSE;
        const double current = atspi_value_get_current_value(value, error);
        if (*error) return FALSE;
        const double low = atspi_value_get_minimum_value(value, error);
        const double high = atspi_value_get_maximum_value(value, error);
        if (*error) return FALSE;
        // With a step of 5 and a range of 0 to 100, 98 going up gives 103, which is clamped to
        // 100. The min and max put the limits in order, as std::clamp requires the low one not to
        // exceed the high one.
        const double moved = current + direction * (increment > 0 ? increment : 1.0);
        return atspi_value_set_current_value(value, std::clamp(moved, std::min(low, high), std::max(low, high)), error);
    });
    return session_.outcomeOf(done);
}

void ElementActions::note(const AtspiElement& element, const std::string& name) {
    // No path: an AT-SPI element is known by its object path, not by its place among its siblings.
    performed_.push_back(PerformedAXAction{element.processIdentifier(), std::nullopt, name});
    // The oldest record goes first, so at most 100 remain.
    if (performed_.size() > kPerformedKept) performed_.pop_front();
}

}  // namespace kestrune::platform::linuxdesktop
