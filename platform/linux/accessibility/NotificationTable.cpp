/*
 * Translates in both directions between the host's notification names and AT-SPI event types.
 * eventTypesFor answers which events to listen for to serve a notification, and meaningOf answers
 * which notifications an arriving event stands for. The two must be kept in step: a notification
 * added to the table also needs a case in meaningOf, except for moves and resizes, which
 * isMoveOrResize singles out and meaningOf leaves empty.
 */
#include "platform/linux/accessibility/NotificationTable.h"

#include <map>

namespace kestrune::platform::linuxdesktop {

namespace {

// Types here may be broader than those meaningOf tests: AT-SPI matches a listener on
// "object:children-changed" to both its add and remove forms. Different notifications may also
// share a type, as the two iconified entries do.
const std::map<std::string, std::vector<std::string>>& table() {
    static const std::map<std::string, std::vector<std::string>> types{
        {"AXFocusedUIElementChanged", {"object:state-changed:focused"}},
        {"AXFocusedWindowChanged", {"window:activate"}},
        {"AXMainWindowChanged", {"window:activate"}},
        {"AXWindowCreated", {"window:create"}},
        {"AXUIElementDestroyed", {"object:state-changed:defunct", "window:destroy", "object:children-changed"}},
        {"AXValueChanged", {"object:property-change:accessible-value", "object:text-changed", "object:state-changed:checked"}},
        {"AXTitleChanged", {"object:property-change:accessible-name"}},
        {"AXSelectedTextChanged", {"object:text-selection-changed"}},
        {"AXSelectedChildrenChanged", {"object:selection-changed"}},
        {"AXWindowMiniaturized", {"object:state-changed:iconified"}},
        {"AXWindowDeminiaturized", {"object:state-changed:iconified"}},
        {"AXWindowMoved", {"object:bounds-changed"}},
        {"AXWindowResized", {"object:bounds-changed"}},
        {"AXMoved", {"object:bounds-changed"}},
        {"AXResized", {"object:bounds-changed"}},
        {"AXCreated", {"object:children-changed"}},
    };
    return types;
}

}  // namespace

// An unknown notification gives an empty list, not an error.
std::vector<std::string> eventTypesFor(const std::string& notification) {
    const auto found = table().find(notification);
    return found == table().end() ? std::vector<std::string>{} : found->second;
}

// These four share "object:bounds-changed", whose name does not say whether position or size
// changed.
bool isMoveOrResize(const std::string& notification) {
    return notification == "AXWindowMoved" || notification == "AXWindowResized" || notification == "AXMoved" ||
           notification == "AXResized";
}

// For state changes, detail1 is non-zero when the state was gained and zero when it was lost.
// Gaining focus therefore yields AXFocusedUIElementChanged, while losing it yields nothing.
EventMeaning meaningOf(const std::string& type, int detail1, bool sourceIsWindow) {
    if (type == "object:state-changed:focused") return {detail1 ? std::vector<std::string>{"AXFocusedUIElementChanged"} : std::vector<std::string>{}};
    if (type == "window:activate") return {{"AXFocusedWindowChanged", "AXMainWindowChanged"}};
    if (type == "window:create") return {{"AXWindowCreated"}};
    if (type == "window:destroy") return {{"AXUIElementDestroyed"}};
    if (type == "object:state-changed:defunct") return {detail1 ? std::vector<std::string>{"AXUIElementDestroyed"} : std::vector<std::string>{}};
    // AT-SPI sends children-changed from the parent, with the child as event data. The two
    // children-changed cases are the ones that set the second member to true.
    if (type == "object:children-changed:remove") return {{"AXUIElementDestroyed"}, true};
    if (type == "object:children-changed:add") return {{"AXCreated"}, true};
    // The prefix keeps its trailing colon because text changes arrive with a suffix, such as
    // "object:text-changed:insert".
    if (type == "object:property-change:accessible-value" || type == "object:state-changed:checked" ||
        type.starts_with("object:text-changed:"))
        return {{"AXValueChanged"}};
    if (type == "object:property-change:accessible-name") return {{"AXTitleChanged"}};
    if (type == "object:text-selection-changed") return {{"AXSelectedTextChanged"}};
    if (type == "object:selection-changed") return {{"AXSelectedChildrenChanged"}};
    // One event type covers both directions: detail1 of 1 gives AXWindowMiniaturized and 0 gives
    // AXWindowDeminiaturized. From a source that is not a window it falls through to the empty
    // result.
    if (type == "object:state-changed:iconified" && sourceIsWindow)
        return {{detail1 ? "AXWindowMiniaturized" : "AXWindowDeminiaturized"}};
    return {};
}

}  // namespace kestrune::platform::linuxdesktop
