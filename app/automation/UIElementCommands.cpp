// Other programs' user-interface elements: "UIEl" works on the current element, "AXEl" on the
// element of the last accessibility notification. Every command brackets its calls with the
// facility's beginCommand, so a program that does not answer costs one wait per command.
#include <cmath>

#include "Library/input/KeyCodes.h"
#include "Library/text/NumericText.h"
#include "app/automation/ElementPath.h"
#include "app/automation/UIElementUtilities.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

using platform::AXElementRef;

// Carries no flag, unlike the click table: these modifiers are posted as real key strokes around
// an action.
struct HeldKey {
    std::string_view name;
    std::uint16_t keyCode;
};

// The order in which an action's modifier keys go down and come up.
constexpr HeldKey kActionModifierKeys[] = {
    {"command", keys::modifierkey::command},
    {"shift", keys::modifierkey::shift},
    {"option", keys::modifierkey::option},
    {"control", keys::modifierkey::control},
};

// Null both for an absent key and for a value that is not a text, so callers need a single test.
const std::string* textField(const Dictionary& record, std::string_view key) {
    const Value* value = record.find(key);
    return value ? value->text() : nullptr;
}

// An absent key, or a value without a numeric reading, gives 0; callers cannot tell that from a
// given 0.
double realField(const Dictionary& record, std::string_view key) {
    const Value* value = record.find(key);
    if (!value) return 0;
    if (const Number* number = value->number()) return number->asDouble();
    if (const std::string* text = value->text()) return leadingRealValue(*text);
    return 0;
}

// Finds names as case-sensitive substrings. performAction calls it twice with the same text, once
// for down and once for up, so that every key pressed is also released.
std::vector<platform::KeyStroke> modifierStrokes(const std::string& modifierKeys, bool down) {
    std::vector<platform::KeyStroke> strokes;
    for (const HeldKey& key : kActionModifierKeys)
        if (modifierKeys.find(key.name) != std::string::npos) strokes.push_back({key.keyCode, down});
    return strokes;
}

// The names exactly as they occur, for the click, whose own reading of names ignores case.
std::string exactModifierNames(const std::string& modifierKeys) {
    // Filtering first keeps clicks as strict as other actions: "Command shift" becomes "shift "
    // here, whereas mouseClick, which lower-cases its argument, would otherwise set the command
    // flag too.
    std::string names;
    for (const HeldKey& key : kActionModifierKeys)
        if (modifierKeys.find(key.name) != std::string::npos) names += std::string(key.name) + " ";
    return names;
}

// Gives one item for each requested name, in order, so a script can pair answers with names by
// position. A name that is not a text, or an attribute that cannot be read, gives a missing value.
// Without an element the reply is left untouched.
void replyValues(UIElementUtilities& utilities, const AXElementRef& element, const CommandRequest& request,
                 CommandReply& reply) {
    if (!element) return;
    List values;
    for (const Value& name : request.items()) {
        const std::string* attribute = name.text();
        const auto value = attribute ? utilities.valueOfAttribute(*attribute, *element) : std::nullopt;
        values.push_back(value ? utilities.descriptionOfValue(*value) : Value::missingValue());
    }
    reply.set(Value(std::move(values)));
}

void setValues(UIElementUtilities& utilities, const AXElementRef& element, const CommandRequest& request) {
    if (!element) return;
    // Items are read as (attribute, text) pairs and a lone last item is ignored: with five items,
    // the pairs at 0 and 2 are handled. A pair with a part that is not a text is skipped, and the
    // later ones still run.
    for (std::size_t i = 0; i + 1 < request.count(); i += 2) {
        const std::string* attribute = request.text(i);
        const std::string* text = request.text(i + 1);
        if (attribute && text) utilities.setStringValue(*text, *attribute, *element);
    }
}

}  // namespace

// A null reference clears the current element.
void TarnwickAppDelegate::setTargetUIElementRef(AXElementRef element) { targetUIElementRef = std::move(element); }

void TarnwickAppDelegate::setHadleAXNotificationElementRef(AXElementRef element) {
    hadleAXNotificationElementRef = std::move(element);
}

// The current element is cleared before anything is checked, so a request without exactly two
// items, or a path that finds nothing, leaves none rather than a stale one.
void TarnwickAppDelegate::handleAppleEvent_setUIElement(const CommandRequest& request, CommandReply& reply) {
    platform_.accessibility().beginCommand();
    setTargetUIElementRef(nullptr);
    if (request.count() != 2) return;
    // A second item that is not a list counts as an empty path, which finds the application
    // elements themselves.
    const List* path = request.item(1)->list();
    UIElementUtilities utilities(platform_.accessibility());
    const auto applications = runningApplicationsForElementPath(platform_.workspace(), *request.item(0));
    const auto found = getElementFromApp(utilities, applications, path ? *path : List{}, nullptr,
                                         {targetUIElementRef, hadleAXNotificationElementRef});
    // The first element found becomes current, while the reply holds the number found, so a script
    // can notice that its path was ambiguous.
    if (!found.empty()) setTargetUIElementRef(found.front());
    reply.set(Value::int32(std::int32_t(found.size())));
}

// Searches upward from the current element and makes the match current. Unlike setUIElement, a
// search that finds nothing keeps the current element and replies 0.
void TarnwickAppDelegate::handleAppleEvent_UIElFind(const CommandRequest& request, CommandReply& reply) {
    platform_.accessibility().beginCommand();
    const std::string mode = request.operation(0);
    const List* criteria = request.item(1)->list();
    // A find request that names no attribute, value and text match mode finds nothing to test.
    if (!criteria || criteria->size() < 3 || !(*criteria)[0].text() || !(*criteria)[2].text())
        return;
    const std::string& attribute = *(*criteria)[0].text();
    const Value& value = (*criteria)[1];
    const std::string& match = *(*criteria)[2].text();
    UIElementUtilities utilities(platform_.accessibility());
    AXElementRef found;
    // Any other mode searches nothing and so also replies 0.
    if (mode == "parentandself")
        found = utilities.parentAndMeElementOfUIElement(targetUIElementRef, attribute, value, match);
    else if (mode == "parent")
        found = utilities.parentElementOfUIElement(targetUIElementRef, attribute, value, match);
    if (found) setTargetUIElementRef(found);
    reply.set(Value::int32(found ? 1 : 0));
}

void TarnwickAppDelegate::handleAppleEvent_UIElSave(const CommandRequest& request, CommandReply&) {
    platform_.accessibility().beginCommand();
    const std::string* name = request.text(0);
    const std::string* kind = request.text(1);
    if (!name || !kind) return;
    // The branch for unknown kinds is a null reference, so the whole expression yields a
    // temporary, which the const reference keeps alive to the end of the method.
    const AXElementRef& element = *kind == "AXEl" ? hadleAXNotificationElementRef
                                  : *kind == "UIEl" ? targetUIElementRef
                                                    : nullptr;
    // Saving again under a name replaces the earlier element; with no element to save, the earlier
    // entry stays.
    if (element) targetUIElementDic[*name] = element;
}

void TarnwickAppDelegate::handleAppleEvent_UIElLoad(const CommandRequest& request, CommandReply&) {
    platform_.accessibility().beginCommand();
    const std::string* name = request.text(0);
    if (!name) return;
    const auto saved = targetUIElementDic.find(*name);
    // A name never saved clears the current element, whereas a request without a text name leaves
    // it as it was.
    setTargetUIElementRef(saved == targetUIElementDic.end() ? nullptr : saved->second);
}

void TarnwickAppDelegate::handleAppleEvent_AXELToUIEl(const CommandRequest&, CommandReply&) {
    platform_.accessibility().beginCommand();
    // Without a notification element the current element is kept.
    if (hadleAXNotificationElementRef) setTargetUIElementRef(hadleAXNotificationElementRef);
}

void TarnwickAppDelegate::handleAppleEvent_getUIElementValue(const CommandRequest& request, CommandReply& reply) {
    platform_.accessibility().beginCommand();
    UIElementUtilities utilities(platform_.accessibility());
    replyValues(utilities, targetUIElementRef, request, reply);
}

void TarnwickAppDelegate::handleAppleEvent_setUIElementValue(const CommandRequest& request, CommandReply&) {
    platform_.accessibility().beginCommand();
    UIElementUtilities utilities(platform_.accessibility());
    setValues(utilities, targetUIElementRef, request);
}

// Same reading as for the current element, but on the notification element; the two references are
// independent.
void TarnwickAppDelegate::handleAppleEvent_getHadleAXNotificationElementRefValue(const CommandRequest& request,
                                                                                 CommandReply& reply) {
    platform_.accessibility().beginCommand();
    UIElementUtilities utilities(platform_.accessibility());
    replyValues(utilities, hadleAXNotificationElementRef, request, reply);
}

void TarnwickAppDelegate::handleAppleEvent_setHadleAXNotificationElementRefValue(const CommandRequest& request,
                                                                                 CommandReply&) {
    platform_.accessibility().beginCommand();
    UIElementUtilities utilities(platform_.accessibility());
    setValues(utilities, hadleAXNotificationElementRef, request);
}

// The first item names the action and an optional second item holds its arguments. The reply
// reduces the facility's error codes to 0 for success and -1 for everything else, a missing action
// name included.
void TarnwickAppDelegate::handleAppleEvent_UIElPerformAction(const CommandRequest& request, CommandReply& reply) {
    platform_.accessibility().beginCommand();
    const std::string* action = request.text(0);
    const Dictionary* given = request.count() > 1 ? request.item(1)->dictionary() : nullptr;
    const int result = action ? performAction(*action, targetUIElementRef, given ? *given : Dictionary{})
                              : platform::axerror::illegalArgument;
    reply.set(Value::int32(result == platform::axerror::success ? 0 : -1));
}

// Two routes: an action whose name begins with "click" becomes a mouse click on the element,
// posted through mouseClick; any other goes to the accessibility facility with the modifier keys
// held around it.
int TarnwickAppDelegate::performAction(const std::string& action, const AXElementRef& element,
                                       const Dictionary& arguments) {
    if (!element) return platform::axerror::invalidElement;
    // Argument names are looked up as spelled here, capitals included; the record's keys are not
    // lower-cased as they are for mouse commands.
    const std::string* modifierKeys = textField(arguments, "modifierKeys");
    const std::string held = modifierKeys ? *modifierKeys : "";
    if (action.starts_with("click")) {
        UIElementUtilities utilities(platform_.accessibility());
        const auto position = utilities.valueOfAttribute("AXPosition", *element);
        const auto size = utilities.valueOfAttribute("AXSize", *element);
        const auto* at = position ? std::get_if<platform::AXPoint>(&position->value) : nullptr;
        const auto* extent = size ? std::get_if<platform::AXSize>(&size->value) : nullptr;
        // The position is indispensable for a click, the size is not: without a size the click
        // lands one unit right and down of the corner.
        if (!at) return platform::axerror::noValue;
        // Aims at the middle: with x 10.6 and width 21, the origin is cut to 10 and 10.5 is added,
        // giving 20.5.
        const double x = extent ? std::trunc(at->x) + extent->w * 0.5 : at->x + 1;
        const double y = extent ? std::trunc(at->y) + extent->h * 0.5 : at->y + 1;
        const std::string* button = textField(arguments, "clickButton");
        // An absent "clickCount" or "pressSec" arrives as 0 here, since the defaults of the mouse
        // command are applied in its own handler.
        return mouseClick(button ? *button : "left", std::int64_t(realField(arguments, "clickCount")),
                          exactModifierNames(held), float(x),
                          float(y), float(realField(arguments, "pressSec")));
    }
    // The strokes name no target application. With no modifiers nothing is posted.
    if (const auto downs = modifierStrokes(held, true); !downs.empty()) platform_.input().postKeys(downs, std::nullopt);
    const int result = platform_.accessibility().performAction(*element, action);
    // Runs whatever the action returned, since a failed action would otherwise leave the modifier
    // keys down.
    if (const auto ups = modifierStrokes(held, false); !ups.empty()) platform_.input().postKeys(ups, std::nullopt);
    return result;
}

}  // namespace kestrune
