// The settings record: whatever a handler returns, read as a record with lower-cased keys and
// applied key by key in a fixed order. Each row reads its value as its kind and changes one piece
// of host state or calls the operation of the subsystem that owns the key.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/value/CollectionUtilities.h"
#include "Library/value/Conversion.h"
#include "app/core/SettingsValueReading.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

// A list under "idlesec" logs: Settings record: "idlesec" wants seconds, not a list; ignored.
void logUnusable(std::string_view key, std::string_view wanted, const Value& value) {
    log::write("Settings record: \"" + std::string(key) + "\" wants " + std::string(wanted) + ", not " +
               std::string(settings::kindName(value)) + "; ignored");
}

// A value read as the kind its key wants; missing value is passed over quietly, any other value
// of the wrong kind with a log line.
template <class T>
std::optional<T> readAs(std::string_view key, const Value& value, std::optional<T> (*reader)(const Value&),
                        std::string_view wanted) {
    // Tested before the reader runs, because an empty answer from the reader is what triggers the
    // log line.
    if (value.isMissingValue()) return std::nullopt;
    std::optional<T> read = reader(value);
    if (!read) logUnusable(key, wanted, value);
    return read;
}

// One key of the record, as a row sees it.
struct Setting {
    // References only: a Setting lives for one apply call in applySettingsRecord. Work that runs
    // later must copy what it needs from it, as the "result" row does with the value.
    TarnwickAppDelegate& host;
    std::string_view key;
    const Value& value;
    const Dictionary& record;

    std::optional<bool> flag() const { return readAs(key, value, settings::readFlag, "a flag"); }
    std::optional<std::int32_t> integer() const { return readAs(key, value, settings::readInteger, "an integer"); }
    std::optional<float> seconds() const { return readAs(key, value, settings::readSeconds, "seconds"); }
    std::optional<std::string> text() const { return readAs(key, value, settings::readText, "text"); }
    // A single text or number where a list is expected is a list of that one item.
    std::optional<List> list() const {
        if (const List* items = value.list()) return *items;
        if (value.isText() || value.isNumber()) return List{value};
        // A single record is not wrapped the way a text or number is. "webviewwindowlist"
        // therefore needs a list even for one window, while "webviewwindow" takes the bare record.
        if (!value.isMissingValue()) logUnusable(key, "a list", value);
        return std::nullopt;
    }
    // For rows where an empty list should change nothing. Rows that call list() instead do act on
    // an empty list: an empty "sendactionon" sets the mask back to 0.
    std::optional<List> nonEmptyList() const {
        std::optional<List> items = list();
        return items && !items->empty() ? items : std::nullopt;
    }
    const Dictionary* subrecord() const {
        // Logging does not end the call; for a missing value or a wrong kind the return below
        // gives a null pointer, which callers test.
        if (!value.dictionary() && !value.isMissingValue()) logUnusable(key, "a record", value);
        return value.dictionary();
    }
    // For rows that trigger an action rather than store a state: false, missing value and an
    // unusable value all mean that nothing happens.
    bool isOn() const { return flag().value_or(false); }
    // The rows that get the menu-bar item make it with this length.
    const Value* itemLength() const { return record.find("menubaritemlength"); }
};

using Effect = void (*)(const Setting&);

// The effects are plain function pointers, which keeps the table constexpr. A row's lambda
// therefore cannot capture and reaches everything through its Setting or the host.
struct SettingsRow {
    std::string_view key;
    Effect apply;
    // Only "result": the absence of the key acts too.
    void (*whenAbsent)(TarnwickAppDelegate&) = nullptr;
    // "quit" and "init": once on, the application is terminating and no later row applies.
    bool endsApplicationWhenOn = false;
};

// "sendactionon" names; the bits are the event masks of those event kinds.
struct MaskName {
    std::string_view name;
    std::string_view maskName;
    std::uint64_t bit;
};
constexpr std::array kSendActionOnNames{
    MaskName{"LeftMouseUp", "NSLeftMouseUpMask", platform::mouseMask::leftMouseUp},
    MaskName{"LeftMouseDown", "NSLeftMouseDownMask", platform::mouseMask::leftMouseDown},
    MaskName{"LeftMouseDragged", "NSLeftMouseDraggedMask", std::uint64_t(1) << 6},
    MaskName{"Periodic", "NSPeriodicMask", std::uint64_t(1) << 16},
};

// The comparison is exact, letter case included, unlike the record's keys: "leftmouseup" matches
// nothing. Items that are not text are skipped without a log line.
bool listHoldsText(const List& items, std::string_view text) {
    for (const Value& item : items)
        if (const std::string* itemText = item.text(); itemText && *itemText == text) return true;
    return false;
}

// Either spelling of a name sets its bit, and repeats change nothing. The list "LeftMouseDragged",
// "NSPeriodicMask" gives 64 + 65536 = 65600. Unknown names add no bit, so a list made only of them
// gives 0, the default.
std::uint64_t sendActionOnMask(const List& names) {
    std::uint64_t mask = 0;
    for (const MaskName& each : kSendActionOnNames)
        if (listHoldsText(names, each.name) || listHoldsText(names, each.maskName)) mask |= each.bit;
    return mask;
}

void replaceEnabledEvents(const Setting& s) {
    const std::optional<List> names = s.nonEmptyList();
    if (!names) return;
    // The new list replaces the old set instead of adding to it. An empty or unusable list has
    // already returned and leaves the old events enabled, but a list whose items are all unusable
    // gets past that point and leaves none.
    s.host.eventDic.clear();
    for (const Value& name : *names) {
        const std::optional<std::string> text = readAs(s.key, name, settings::readText, "event names");
        // One unusable name is logged and skipped; the others still take effect.
        if (!text) continue;
        const std::string lowered = lowercased(*text);
        s.host.eventDic.set(lowered, Value(lowered));
    }
}

// One key both arms and cancels a named timer, depending on the sign of "sec": "tick" with 5
// stores its entries and starts it, "tick" with 0 stops it.
void startOrStopAfterSecTimer(const Setting& s) {
    const Dictionary* timer = s.subrecord();
    if (!timer) return;
    const Value* handler = timer->find("handler");
    const Value* sec = timer->find("sec");
    // Cancelling needs both fields too, since "sec" is what asks for it.
    if (!handler || !sec) {
        log::write("Settings record: \"doaftersec\" needs both \"handler\" and \"sec\"; ignored");
        return;
    }
    const std::optional<std::string> name = readAs("doaftersec handler", *handler, settings::readText, "text");
    const std::optional<float> seconds = readAs("doaftersec sec", *sec, settings::readSeconds, "seconds");
    if (!name || !seconds) return;
    // Text that does not start with a number reads as 0, so it also ends up here and stops the
    // timer.
    if (*seconds <= 0) {
        s.host.stopRunAfterSecTimer(*name);
        return;
    }
    const Value* userInfo = timer->find("userinfo");
    // The start call receives only the name, so the seconds and the user info are put in the table
    // first. The seconds are stored as the script gave them, not as the float read above.
    s.host.runAfterSecHandlerToSecDic.set(*name, *sec);
    // Written even when the record has no user info, so that what an earlier timer of the same
    // name left behind is not handed to this one.
    s.host.runAfterSecHandlerToSecDic.set("UserInfo=" + *name, userInfo ? *userInfo : Value::missingValue());
    s.host.startRunAfterSecTimer(*name);
}

void runInitScriptAndTerminate(TarnwickAppDelegate& host) {
    // The script is handed to the run loop before quit is requested. The lambda holds the host by
    // reference, so the host must still exist when it runs.
    host.platform().runLoop().performOnMainThread([&host] { host.runInitScript(); }, true);
    host.quit();
}

// Windows are handled in list order. An item that is not a record is logged and passed over, and
// the rest are still handled.
void applyEachWebViewWindow(const Setting& s) {
    const std::optional<List> windows = s.list();
    if (!windows) return;
    for (const Value& window : *windows) {
        if (const Dictionary* record = window.dictionary())
            s.host.handleWebViewWithDictionary(*record);
        else
            logUnusable(s.key, "records", window);
    }
}

// The order of application. Keys not listed here are ignored.
constexpr std::array<SettingsRow, 50> kSettingsRows{{
    {"savedict", [](const Setting& s) { if (auto on = s.flag()) s.host.save_scriptVarDic = *on; }},
    {"notificationpriority", [](const Setting& s) { if (auto text = s.text()) s.host.setNotificationPriority(*text); }},
    {"debuglog", [](const Setting& s) { if (auto on = s.flag()) s.host.isDebugLog = *on; }},
    {"replacestring", [](const Setting& s) { if (auto text = s.text()) s.host.serviceReplaceString = *text; }},
    {"replacetext", [](const Setting& s) { if (auto text = s.text()) s.host.serviceReplaceString = *text; }},
    {"quitaftersec",
     [](const Setting& s) {
         const std::optional<float> seconds = s.seconds();
         // Zero or a negative number does not cancel a quit timer that is already running; it
         // leaves both the timer and quitAfterSec as they were.
         if (!seconds || *seconds <= 0) return;
         s.host.quitAfterSec = *seconds;
         // Stopped before it is started again, so a second record replaces the running countdown.
         s.host.stopQuitTimer();
         s.host.startQuitTimer();
     }},
    {"terminatecommand", [](const Setting& s) { s.host.terminateCommand(s.value); }},
    {"didfinishloadforframedelay",
     [](const Setting& s) { if (auto seconds = s.seconds()) s.host.setDidFinishLoadForFrameDelay(*seconds); }},
    {"result", [](const Setting& s) { s.host.handlerResult_ = s.value; },
     [](TarnwickAppDelegate& host) { host.handlerResult_.reset(); }},
    {"webviewnavigationaction", [](const Setting& s) { s.host.setWebViewNavigationActionResult(s.value); }},
    {"logapplescripterror", [](const Setting& s) { if (auto on = s.integer()) s.host.isLogAppleScriptError = *on; }},
    {"scnotificationlist", [](const Setting& s) { if (auto keys = s.list()) s.host.setupSCNotification(*keys); }},
    {"runscnotificationhandler", [](const Setting& s) { if (s.isOn()) s.host.updateSCNotification(); }},
    {"axnotificationlist", [](const Setting& s) { if (auto list = s.list()) s.host.setAXNotificationList(*list); }},
    {"fseventfolderlist", [](const Setting& s) { s.host.setupFSEvent(s.value); }},
    {"autosaveandrestorewindowframebyname",
     [](const Setting& s) { if (auto on = s.flag()) s.host.setAutoFrameAutosaveNameAndFrameUsingNameByWindowName(*on); }},
    {"clearwebviewcache", [](const Setting& s) { if (s.isOn()) s.host.removeAllCachedResponses(); }},
    {"quit", [](const Setting& s) { if (s.isOn()) s.host.quit(); }, nullptr, true},
    {"init", [](const Setting& s) { if (s.isOn()) runInitScriptAndTerminate(s.host); }, nullptr, true},
    {"sendactionon", [](const Setting& s) { if (auto names = s.list()) s.host.sendActionOnFlag = sendActionOnMask(*names); }},
    {"autoaddquitmenuitem", [](const Setting& s) { if (auto on = s.flag()) s.host.setAutoAddQuitMenuItem(*on); }},
    {"autoaddlaunchautomaticallyonloginmenuitem",
     [](const Setting& s) { if (auto on = s.flag()) s.host.setAutoAddLaunchAutomaticallyOnLoginMenuItem(*on); }},
    {"autoaddquitmenuitemmenutype",
     [](const Setting& s) { if (auto types = s.list()) s.host.setAutoAddQuitMenuItemMenuTypes(*types); }},
    {"autoaddlaunchautomaticallyonloginmenuitemmenutype",
     [](const Setting& s) {
         // An empty list is passed on as well, because an empty type list stands for every menu
         // type.
         if (auto types = s.list()) s.host.setAutoAddLaunchAutomaticallyOnLoginMenuItemMenuTypes(*types);
     }},
    {"autoaddversionmenuitem", [](const Setting& s) { if (auto on = s.flag()) s.host.setAutoAddVersionMenuItem(*on); }},
    {"autoaddversionmenuitemmenutype",
     [](const Setting& s) { if (auto types = s.list()) s.host.setAutoAddVersionMenuItemMenuTypes(*types); }},
    {"menubaritemimagemaxwidth",
     [](const Setting& s) { if (auto points = s.integer()) s.host.menuBarItemImageMaxWidth = *points; }},
    {"menubaritemimagemaxheight",
     [](const Setting& s) { if (auto points = s.integer()) s.host.menuBarItemImageMaxHeight = *points; }},
    {"menubaritemalternateimagemaxwidth",
     [](const Setting& s) { if (auto points = s.integer()) s.host.menuBarItemAlternateImageMaxWidth = *points; }},
    {"menubaritemalternateimagemaxheight",
     [](const Setting& s) { if (auto points = s.integer()) s.host.menuBarItemAlternateImageMaxHeight = *points; }},
    {"removemenubaritem", [](const Setting& s) { if (s.isOn()) s.host.removeStatusItem(); }},
    {"menubaritelength",
     [](const Setting& s) {
         // Changes an item that already exists and creates none, unlike the title, tooltip and
         // image rows.
         if (s.host.statusItem) s.host.statusItem->setLength(TarnwickAppDelegate::getMenuBarItemLength(&s.value));
     }},
    {"menubaritemtitle",
     [](const Setting& s) { if (auto title = s.text()) s.host.statusItemWithLength(s.itemLength()).setTitle(*title); }},
    {"menubaritemhtmltitle",
     [](const Setting& s) {
         // The base URL and the item length are looked up beside this key in the same record.
         // Neither has a row of its own, so on their own they have no effect.
         if (auto html = s.text())
             s.host.setMenuBarItemHTMLTitle(*html, s.record.find("menubaritemhtmltitlebaseurl"), s.itemLength());
     }},
    {"menubaritemtooltip",
     [](const Setting& s) { if (auto tip = s.text()) s.host.statusItemWithLength(s.itemLength()).setToolTip(*tip); }},
    {"menubaritemimage",
     [](const Setting& s) { if (auto image = s.text()) s.host.setMenuBarItemImage(*image, s.itemLength()); }},
    {"menubaritemalternateimage",
     [](const Setting& s) { if (auto image = s.text()) s.host.setMenuBarItemAlternateImage(*image, s.itemLength()); }},
    {"menuitemlist", [](const Setting& s) { if (auto lines = s.list()) s.host.setStatusItemMenu(*lines, s.itemLength()); }},
    {"popupmenuitemlist",
     [](const Setting& s) { if (auto lines = s.nonEmptyList()) s.host.popUpStatusItemMenu(*lines, s.itemLength()); }},
    {"contextmenuitemlist",
     [](const Setting& s) { if (auto lines = s.nonEmptyList()) s.host.showContextMenuFromList(*lines); }},
    {"idlesec",
     [](const Setting& s) {
         const std::optional<float> seconds = s.seconds();
         if (!seconds) return;
         // Stored before the timer starts, and also when it is zero or negative. Unlike
         // "quitaftersec", such a value stops the running timer.
         s.host.idleSec = *seconds;
         if (*seconds > 0)
             s.host.startIdleTimer();
         else
             s.host.stopIdleTimer();
     }},
    {"doaftersec", startOrStopAfterSecTimer},
    // Starts its own thread and returns at once.
    {"command", [](const Setting& s) { s.host.doCommand(s.value); }},
    {"nsworkspacenotificationlist",
     [](const Setting& s) { if (auto names = s.nonEmptyList()) s.host.registerNSWorkspaceNotificationn(*names); }},
    {"nsdistributednotificationlist",
     [](const Setting& s) { if (auto names = s.nonEmptyList()) s.host.registerDistributedNotificationn(*names); }},
    {"eventlist", replaceEnabledEvents},
    {"hotkeylist", [](const Setting& s) { s.host.registerHotKey(s.value); }},
    {"removehotkeynamelist", [](const Setting& s) { s.host.removeHotKey(s.value); }},
    {"webviewwindow", [](const Setting& s) { if (auto window = s.subrecord()) s.host.handleWebViewWithDictionary(*window); }},
    {"webviewwindowlist", applyEachWebViewWindow},
}};
// The table's size is written by hand. Too many rows do not compile, but too few would leave
// zeroed rows at the end whose null apply could be called; their empty key is what this check
// catches. Adding a row means raising the number.
static_assert(std::ranges::none_of(kSettingsRows, [](const SettingsRow& row) { return row.key.empty(); }),
              "every row has its key");

}  // namespace

// Without a result, or with one that is not a record, no row runs at all. Even the stored handler
// result then stays, although a record lacking "result" would clear it.
void TarnwickAppDelegate::handleAppleScriptResult(const Descriptor* result) {
    if (!result) return;
    const std::optional<Dictionary> record = readAsRecord(result);
    if (!record) return;
    // The rows' keys are lower-case, so this is what lets a script write "debugLog" or "DebugLog".
    applySettingsRecord(lowercaseKeyDictionary(*record));
}

// Walks the table, not the record, so the script's own key order has no influence. Effects rely on
// this: "removemenubaritem" comes before "menubaritemtitle", so a record with both drops the old
// item and puts the title on a new one, and "terminatecommand" comes before "command". Place a new
// row with its neighbours' effects in mind.
void TarnwickAppDelegate::applySettingsRecord(const Dictionary& lowercasedRecord) {
    for (const SettingsRow& row : kSettingsRows) {
        const Value* value = lowercasedRecord.find(row.key);
        if (!value) {
            // A record that only sets "debuglog" still clears the handler result, so an answer
            // from an earlier handler is not taken for this one's.
            if (row.whenAbsent) row.whenAbsent(*this);
            continue;
        }
        const Setting setting{*this, row.key, *value, lowercasedRecord};
        row.apply(setting);
        // Reads the flag directly, since isOn() would log an unusable value a second time. With
        // "quit" on, a "command" in the same record does not start, while rows above such as
        // "result" have already applied; with "quit" off the walk goes on.
        if (row.endsApplicationWhenOn && settings::readFlag(*value).value_or(false)) return;
    }
}

}  // namespace kestrune
