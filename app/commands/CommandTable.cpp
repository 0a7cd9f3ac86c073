// The command table: the one source of truth for which (class, ID) pairs the host serves, the
// operation that serves each, the shape of its direct parameter and its item-count check.
// registerCommands binds every row at start-up; the documentation lists the same rows.
#include "app/commands/CommandTable.h"

#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

using Shape = ParameterShape;
using Count = ItemCount;

// A row gives class, ID, name, parameter shape and item count, then the member that serves it. The
// handlers lean on the counts: handleAppleEvent_DictsetValue dereferences items 0, 1 and 2 with no
// null test, which fits exactly(3), while handleAppleEvent_DictgetValue dereferences items 0 and 1
// and tests item 2 as an optional fallback, which fits atLeast(2). Lowering a count without
// changing its handler can therefore lead to a null dereference. The KtRn and KTRN spellings are
// different codes, so each has its own rows, and both lead to the same two handlers.
const CommandRow kCommandTable[] = {
    {{fourCC("GURL"), fourCC("GURL"), "handleAppleEvent_getURL", Shape::Value, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_getURL},
    {{fourCC("Debu"), fourCC("gLog"), "handleAppleEvent_NSLog", Shape::Value, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_NSLog},
    {{fourCC("Cmd_"), fourCC("Run_"), "handleAppleEvent_doCommand", Shape::Record, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_doCommand},
    {{fourCC("Cmd_"), fourCC("Quit"), "handleAppleEvent_terminateCommand", Shape::Value, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_terminateCommand},
    {{fourCC("KtRn"), fourCC("RunH"), "handleAppleEvent_runHandler", Shape::Record, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_runHandler},
    {{fourCC("KTRN"), fourCC("RunH"), "handleAppleEvent_runHandler", Shape::Record, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_runHandler},
    {{fourCC("KtRn"), fourCC("Hndl"), "handleAppleEvent_handleResult", Shape::None, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_handleResult},
    {{fourCC("KTRN"), fourCC("Hndl"), "handleAppleEvent_handleResult", Shape::None, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_handleResult},
    {{fourCC("Text"), fourCC("Regx"), "handleAppleEvent_regex", Shape::List, Count::atLeast(3)},
     &TarnwickAppDelegate::handleAppleEvent_regex},
    {{fourCC("Text"), fourCC("Util"), "handleAppleEvent_textUtil", Shape::List, Count::atLeast(2)},
     &TarnwickAppDelegate::handleAppleEvent_textUtil},
    {{fourCC("Text"), fourCC("URL_"), "handleAppleEvent_textURL", Shape::List, Count::atLeast(2)},
     &TarnwickAppDelegate::handleAppleEvent_textURL},
    {{fourCC("Text"), fourCC("Path"), "handleAppleEvent_textPath", Shape::List, Count::atLeast(2)},
     &TarnwickAppDelegate::handleAppleEvent_textPath},
    {{fourCC("Dict"), fourCC("List"), "handleAppleEvent_DictHandleList", Shape::List, Count::atLeast(3)},
     &TarnwickAppDelegate::handleAppleEvent_DictHandleList},
    {{fourCC("Dict"), fourCC("Dict"), "handleAppleEvent_DictHandleDict", Shape::List, Count::atLeast(3)},
     &TarnwickAppDelegate::handleAppleEvent_DictHandleDict},
    {{fourCC("Dict"), fourCC("Num_"), "handleAppleEvent_DictHandleNumber", Shape::List, Count::atLeast(3)},
     &TarnwickAppDelegate::handleAppleEvent_DictHandleNumber},
    {{fourCC("Dict"), fourCC("Text"), "handleAppleEvent_DictHandleText", Shape::List, Count::atLeast(3)},
     &TarnwickAppDelegate::handleAppleEvent_DictHandleText},
    {{fourCC("Dict"), fourCC("Init"), "handleAppleEvent_Dictinit", Shape::None, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_Dictinit},
    {{fourCC("Dict"), fourCC("SetV"), "handleAppleEvent_DictsetValue", Shape::List, Count::exactly(3)},
     &TarnwickAppDelegate::handleAppleEvent_DictsetValue},
    {{fourCC("Dict"), fourCC("GetL"), "handleAppleEvent_DictgetList", Shape::List, Count::exactly(2)},
     &TarnwickAppDelegate::handleAppleEvent_DictgetList},
    {{fourCC("Dict"), fourCC("GetV"), "handleAppleEvent_DictgetValue", Shape::List, Count::atLeast(2)},
     &TarnwickAppDelegate::handleAppleEvent_DictgetValue},
    {{fourCC("Dict"), fourCC("DelV"), "handleAppleEvent_DictdeleteValue", Shape::List, Count::exactly(2)},
     &TarnwickAppDelegate::handleAppleEvent_DictdeleteValue},
    {{fourCC("Dict"), fourCC("DelA"), "handleAppleEvent_DictdeleteAllValue", Shape::List, Count::exactly(1)},
     &TarnwickAppDelegate::handleAppleEvent_DictdeleteAllValue},
    {{fourCC("Dict"), fourCC("AKey"), "handleAppleEvent_DictallKeys", Shape::List, Count::atLeast(1)},
     &TarnwickAppDelegate::handleAppleEvent_DictallKeys},
    {{fourCC("Dict"), fourCC("AVal"), "handleAppleEvent_DictallValues", Shape::List, Count::atLeast(1)},
     &TarnwickAppDelegate::handleAppleEvent_DictallValues},
    {{fourCC("WebV"), fourCC("JS__"), "handleAppleEvent_doJavaScript", Shape::List, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_doJavaScript},
    {{fourCC("WebV"), fourCC("Find"), "handleAppleEvent_WebViewFindText", Shape::List, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_WebViewFindText},
    {{fourCC("Win_"), fourCC("Hide"), "handleAppleEvent_HideAllWindow", Shape::None, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_HideAllWindow},
    {{fourCC("Win_"), fourCC("Show"), "handleAppleEvent_WindowRestoreVisible", Shape::Value, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_WindowRestoreVisible},
    {{fourCC("LFCT"), fourCC("sPDF"), "handleAppleEvent_savePdf", Shape::Value, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_savePdf},
    {{fourCC("Post"), fourCC("Noti"), "handleAppleEvent_postNotification", Shape::Value, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_postNotification},
    {{fourCC("Post"), fourCC("KeyE"), "handleAppleEvent_postKeyEvent", Shape::Record, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_postKeyEvent},
    {{fourCC("Post"), fourCC("Move"), "handleAppleEvent_moveMouse", Shape::List, Count::exactly(2)},
     &TarnwickAppDelegate::handleAppleEvent_moveMouse},
    {{fourCC("Post"), fourCC("Clck"), "handleAppleEvent_mouseClick", Shape::Record, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_mouseClick},
    {{fourCC("AXEl"), fourCC("GetV"), "handleAppleEvent_getHadleAXNotificationElementRefValue", Shape::List, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_getHadleAXNotificationElementRefValue},
    {{fourCC("AXEl"), fourCC("SetV"), "handleAppleEvent_setHadleAXNotificationElementRefValue", Shape::List, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_setHadleAXNotificationElementRefValue},
    {{fourCC("UIEl"), fourCC("SetE"), "handleAppleEvent_setUIElement", Shape::List, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_setUIElement},
    {{fourCC("UIEl"), fourCC("AXEl"), "handleAppleEvent_AXELToUIEl", Shape::None, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_AXELToUIEl},
    {{fourCC("UIEl"), fourCC("Save"), "handleAppleEvent_UIElSave", Shape::List, Count::exactly(2)},
     &TarnwickAppDelegate::handleAppleEvent_UIElSave},
    {{fourCC("UIEl"), fourCC("Load"), "handleAppleEvent_UIElLoad", Shape::List, Count::exactly(1)},
     &TarnwickAppDelegate::handleAppleEvent_UIElLoad},
    {{fourCC("UIEl"), fourCC("SetV"), "handleAppleEvent_setUIElementValue", Shape::List, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_setUIElementValue},
    {{fourCC("UIEl"), fourCC("GetV"), "handleAppleEvent_getUIElementValue", Shape::List, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_getUIElementValue},
    {{fourCC("UIEl"), fourCC("Find"), "handleAppleEvent_UIElFind", Shape::List, Count::exactly(2)},
     &TarnwickAppDelegate::handleAppleEvent_UIElFind},
    {{fourCC("UIEl"), fourCC("PAct"), "handleAppleEvent_UIElPerformAction", Shape::List, Count::atLeast(1)},
     &TarnwickAppDelegate::handleAppleEvent_UIElPerformAction},
    {{fourCC("Hndl"), fourCC("List"), "handleAppleEvent_ListHandle", Shape::List, Count::atLeast(2)},
     &TarnwickAppDelegate::handleAppleEvent_ListHandle},
    {{fourCC("Hndl"), fourCC("Dict"), "handleAppleEvent_DictHandle", Shape::List, Count::atLeast(2)},
     &TarnwickAppDelegate::handleAppleEvent_DictHandle},
    {{fourCC("Play"), fourCC("Snd_"), "handleAppleEvent_playSound", Shape::Record, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_playSound},
    {{fourCC("Info"), fourCC("AApp"), "handleAppleEvent_activeAppInfoDic", Shape::None, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_activeAppInfoDic},
    {{fourCC("Info"), fourCC("TApp"), "handleAppleEvent_currentAppInfoDic", Shape::None, Count::any()},
     &TarnwickAppDelegate::handleAppleEvent_currentAppInfoDic},
};

}  // namespace

// The array has internal linkage, so other source files reach the rows only through this view. The
// span copies nothing and takes its length from the array, so a new row shows up for callers
// without a count to update. The rows have static storage, which keeps the view valid after the
// call returns, and the const element type stops callers from changing what registerCommands
// binds.
std::span<const CommandRow> commandTable() { return kCommandTable; }

// Binds the rows to this particular delegate object. Each registered callable holds a plain
// pointer to it, so the delegate must stay alive, and at the same address, for as long as
// eventManager_ may call one of them. A handler that is declared and defined but has no row is not
// registered here. The rows also take the handlers' addresses outside the class, so the handlers
// have to be accessible there and keep the exact signature of CommandRow::serve.
void TarnwickAppDelegate::registerCommands() {
    // Rows are registered from top to bottom, and nothing here looks for a class and ID pair that
    // occurs twice. Keeping the pairs distinct is up to whoever edits the table. Two rows may
    // share a handler, as the RunH rows do, because the pair differs.
    for (const CommandRow& row : kCommandTable) {
        // The member pointer is copied into a local because a lambda can capture a variable by
        // name but not a member of row. The closure then carries the pointer itself and keeps no
        // reference to the loop variable.
        auto serve = row.serve;
        // Turns a member function into a plain callable by adding the object it runs on. For the
        // Dict and GetV row, serve holds the address of handleAppleEvent_DictgetValue, so the call
        // amounts to this->handleAppleEvent_DictgetValue(request, reply). The parentheses around
        // this->*serve are required, since a function call binds more tightly than the member
        // pointer operator. Request and reply pass through by reference, so whatever the handler
        // sets is set on the caller's reply.
        eventManager_.registerCommand(row.command, [this, serve](const CommandRequest& request, CommandReply& reply) {
            (this->*serve)(request, reply);
        });
    }
}

}  // namespace kestrune
