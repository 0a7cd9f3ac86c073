// The host's one menu-bar item: made on demand, removable, and the source of the click, double
// click and right click events.
#include "Library/text/CaseMapping.h"
#include "Library/text/NumericText.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

platform::StatusItem& TarnwickAppDelegate::statusItemWithLength(const Value* length) {
    if (statusItem) return *statusItem;
    statusItem = platform_.statusBar().statusItemWithLength(getMenuBarItemLength(length));
    // The right button is routed here instead of the item's own handling, whether or not the
    // item has a menu.
    statusItem->setActions({
        .click = [this] { clickStatusItem(); },
        .doubleClick = [this] { doubleClickStatusItem(); },
        .rightMouseDown = [this] { statusItem_rightMouseDown(); },
    });
    statusItem->setHighlightMode(true);
    // Only a new item takes the mask; a later "sendactionon" waits for the next one.
    if (sendActionOnFlag != 0) statusItem->sendActionOn(sendActionOnFlag);
    return *statusItem;
}

double TarnwickAppDelegate::getMenuBarItemLength(const Value* length) {
    if (!length) return platform::variableStatusItemLength;
    if (const std::string* text = length->text()) {
        const std::string lowered = lowercased(*text);
        if (lowered == "square") return platform::squareStatusItemLength;
        if (lowered == "variable") return platform::variableStatusItemLength;
        return leadingIntegerValue(lowered);
    }
    if (const Number* number = length->number()) return number->asInt32();
    // Missing value and kinds without a length read as no length.
    return platform::variableStatusItemLength;
}

void TarnwickAppDelegate::removeStatusItem() { statusItem.reset(); }

void TarnwickAppDelegate::clickStatusItem() { doAppleScriptWithEvent("clickmenubaritem"); }

void TarnwickAppDelegate::doubleClickStatusItem() { doAppleScriptWithEvent("doubleclickmenubaritem"); }

void TarnwickAppDelegate::statusItem_rightMouseDown() { doAppleScriptWithEvent("rightclickmenubaritem"); }

}  // namespace kestrune
