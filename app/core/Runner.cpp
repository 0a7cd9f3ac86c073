// The one road into the script: the runner packs the arguments, keeps the loaded script in step
// with its file, calls the handler, traces failures back to the event gate and applies the result.
#include <system_error>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/text/Regex.h"
#include "Library/value/CollectionUtilities.h"
#include "Library/value/Conversion.h"
#include "Library/value/Description.h"
#include "app/core/HandlerNames.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

const std::string kAllEventTypeName = "*";

std::string errorLogLine(const ScriptError& error, const std::string& handlerName) {
    return "AppleScript Error No." + std::to_string(error.number) + " : AppName '" + error.appName +
           "' : Hanlder '" + handlerName + "' : " + error.message;
}

// Counts a handler call while it runs, whichever way it ends.
class HandlerCall {
public:
    // Holds a reference, so the counter must outlive this object. The destructor lowers it on an
    // exception as well, and copying is deleted because each copy would lower it once more.
    explicit HandlerCall(std::uint32_t& depth) : depth_(depth) { ++depth_; }
    ~HandlerCall() { --depth_; }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;

private:
    std::uint32_t& depth_;
};

}  // namespace

// The gate for events. An event passes if it or "*" is in eventDic, but an entry in
// disableEventDic wins over both. Passing has a side effect while "*" is present: the event's
// count goes up, from nothing to 1, then 2, and traceErrorToEvent searches those counted names.
// Calling this merely to ask would therefore distort the counts.
bool TarnwickAppDelegate::isDoEvent(const std::string& eventName) {
    const bool all = eventDic.contains(Value(kAllEventTypeName));
    if (!all && !eventDic.contains(Value(eventName))) return false;
    if (disableEventDic.contains(Value(eventName))) return false;
    if (all) {
        const Value* counter = currentEventNameDic.find(eventName);
        currentEventNameDic.set(eventName, Value::int32(counter ? counter->number()->asInt32() + 1 : 1));
    }
    return true;
}

// Runs one handler of the main script from start to finish. The records are built first, then the
// file's date is checked, so an edited script is loaded before the call. Each path ends in
// handleAppleScriptResult, with null when there is no script, no result or an error that remains.
void TarnwickAppDelegate::doAppleScriptWithFunction(const std::string& handlerName, const List& argv) {
    const std::vector<SharedDescriptor> records = makeArgv();
    const std::string name = sanitizedHandlerName(handlerName);
    release_mainScript_if_changed();
    // After a failed load the flag stops further attempts at every event;
    // release_mainScript_if_changed clears it once the file's date differs.
    if (!script.mainScript && !script.loadFailed) {
        script.mainScript = engine_.load(script.mainScriptPath);
        script.loadFailed = !script.mainScript;
    }
    if (!script.mainScript) {
        handleAppleScriptResult(nullptr);
        return;
    }
    // A nested handler call may reload the script; the call in progress keeps its own alive.
    std::shared_ptr<Script> running = script.mainScript;
    // Arguments that do not convert send none at all, the records included.
    const std::optional<Descriptor> arguments = descriptorFromValue(Value(argv));
    if (!arguments) log::write("The arguments for " + name + " have no descriptor form; it is called without them");
    ScriptCallResult call = [&] {
        const HandlerCall inProgress(script.handlerCallDepth);
        // The script is called by the lowercased name, while tracing and logging use the sanitized
        // name with its capitals. An empty argument list still takes the first branch; only a
        // failed conversion takes the second.
        return arguments ? running->callHandler(lowercased(name), *arguments->items(), records)
                         : running->execute(makeSubroutineCall(lowercased(name), std::nullopt));
    }();
    if (call.error) {
        // Clearing the error silences the log for an event whose handler simply doesn't exist.
        // Other errors stay set and are logged below.
        if (traceErrorToEvent(*call.error, name)) call.error.reset();
    }
    if (call.error && isLogAppleScriptError != 0) log::write(errorLogLine(*call.error, name));
    handleAppleScriptResult(call.error ? nullptr : (call.result ? &*call.result : nullptr));
    // These wait until the result is applied and the guard above has lowered handlerCallDepth
    // again.
    runPendingHotKeys();
    runPendingAXNotifications();
}

// Finds the counted event whose name occurs in the handler name, ignoring case, and takes one off
// its count. Returns true only when the error is a missing handler; that event is then disabled,
// so isDoEvent refuses it from then on.
bool TarnwickAppDelegate::traceErrorToEvent(const ScriptError& error, const std::string& handlerName) {
    const std::string* event = nullptr;
    // Of several event names found in the handler name, the longest is the event that raised it:
    // "doDoubleClickMenuBarItem" holds "clickmenubaritem" too.
    for (const DictionaryEntry& entry : currentEventNameDic.entries()) {
        const std::string* candidate = entry.key.text();
        if (!candidate || (event && event->size() >= candidate->size())) continue;
        // The event name is used as a pattern, and a match without an answer counts as no match.
        if (isMatchedByRegex(handlerName, "(?i)" + *candidate).value_or(false)) event = candidate;
    }
    if (!event) return false;
    // A copy is needed because the pointer leads into a key of the dictionary that the erase below
    // may remove.
    const std::string eventName = *event;
    const bool noHandler = error.number == scripterrors::noSuchHandler;
    if (noHandler) disableEventDic.set(eventName, Value(eventName));
    if (Value* counter = currentEventNameDic.find(eventName)) {
        const std::int32_t left = counter->number()->asInt32() - 1;
        // A count of 3 becomes 2; a count of 1 would become 0, so the entry is removed instead.
        if (left < 1)
            currentEventNameDic.erase(Value(eventName));
        else
            *counter = Value::int32(left);
    }
    return noHandler;
}

bool TarnwickAppDelegate::doAppleScriptWithEvent(const std::string& eventName, const List&) {
    if (!isDoEvent(eventName)) return false;
    // "reopen" calls "doreopen". The unnamed list parameter is not passed on, so event handlers
    // get no arguments of their own.
    doAppleScriptWithFunction("do" + eventName, {});
    return true;
}

void TarnwickAppDelegate::doAppleScriptWithArray(const List& nameAndArguments) {
    if (nameAndArguments.size() < 2 || !nameAndArguments[0].text()) {
        log::write("doAppleScriptWithArray: needs a handler name and an argument list");
        return;
    }
    // A second item that is not a list is treated as an empty argument list, whereas a first item
    // that is not text ends the call above.
    const List* argv = nameAndArguments[1].list();
    doAppleScriptWithFunction(*nameAndArguments[0].text(), argv ? *argv : List{});
}

// Unloads the main script when its file's date differs in either direction, and always on the
// first successful check, as no date is held yet. If the date can't be read, the loaded script
// stays in use. At shutdown this runs before the store back, so a file edited meanwhile is not
// overwritten by the older script in memory.
void TarnwickAppDelegate::release_mainScript_if_changed() {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(script.mainScriptPath, error);
    if (error) return;
    const bool changed = !script.mainScriptDate || *script.mainScriptDate != modified;
    script.mainScriptDate = modified;
    if (!changed) return;
    script.mainScript.reset();
    script.loadFailed = false;
}

// Runs a handler in a separately loaded script, leaving the main one alone, and writes the script
// back afterwards so that changes to its properties persist. No value for argv means a call
// without arguments, which is also what arguments that fail to convert become.
std::optional<Descriptor> TarnwickAppDelegate::doAppleScriptWithScriptFile(const std::string& path,
                                                                          const std::string& functionName,
                                                                          const std::optional<List>& argv) {
    std::unique_ptr<Script> loaded = engine_.load(path);
    if (!loaded) return std::nullopt;
    std::optional<Descriptor> arguments;
    if (argv) arguments = descriptorFromValue(Value(*argv));
    ScriptCallResult call = loaded->execute(makeSubroutineCall(lowercased(functionName), std::move(arguments)));
    if (!loaded->storeBack(path)) log::write("Could not store the script back to " + path);
    return std::move(call.result);
}

void TarnwickAppDelegate::doService() { doService(platform_.pasteboard()); }

// The first type offered in this order decides: files, then text, then URL. A pasteboard with both
// text and a URL therefore goes to doTextService.
void TarnwickAppDelegate::doService(platform::Pasteboard& pasteboard) {
    if (pasteboard.offers(platform::PasteboardType::FileNames)) {
        doAppleScriptWithFunction("doFileService", List{Value(correctPath(pasteboard.fileNames().value_or(
                                                                std::vector<std::string>{})))});
    } else if (pasteboard.offers(platform::PasteboardType::PlainText)) {
        doAppleScriptWithFunction("doTextService", List{Value(pasteboard.string().value_or(""))});
    } else if (pasteboard.offers(platform::PasteboardType::URL)) {
        doAppleScriptWithFunction("doOpenURL", List{Value(pasteboard.url().value_or(""))});
    }
    runServiceCount = 1;
    // Read after the handler has returned, so a replacement set during the call is seen, and it
    // goes to the pasteboard that was served.
    if (serviceReplaceString) putStringOnPasteboard(*serviceReplaceString, pasteboard);
}

void TarnwickAppDelegate::putStringOnPasteboard(const std::string& text) { putStringOnPasteboard(text, platform_.pasteboard()); }

void TarnwickAppDelegate::putStringOnPasteboard(const std::string& text, platform::Pasteboard& pasteboard) {
    pasteboard.declareTypes({platform::PasteboardType::PlainText});
    pasteboard.setString(text, platform::PasteboardType::PlainText);
}

void TarnwickAppDelegate::applicationOpenFiles(const std::vector<std::string>& paths) {
    // The handler is called even if none of the paths exist, with an empty list.
    doAppleScriptWithFunction("doOpenFile", List{Value(correctPath(paths))});
    runServiceCount = 1;
}

void TarnwickAppDelegate::handleAppleEvent_getURL(const CommandRequest& request, CommandReply&) {
    if (const Value* url = request.value(); url && url->text())
        doAppleScriptWithFunction("doOpenURL", List{*url});
    // Set even if the request held no text URL and no handler was called.
    runServiceCount = 1;
}

void TarnwickAppDelegate::handleAppleEvent_NSLog(const CommandRequest& request, CommandReply&) {
    if (!isDebugLog) return;
    const Value* value = request.value();
    log::write(value ? describe(*value) : "Unknown Value");
}

void TarnwickAppDelegate::handleAppleEvent_runHandler(const CommandRequest& request, CommandReply&) {
    const Dictionary* record = request.record();
    if (!record) return;
    // The lowercased copy serves only to find the field, so "Handler" works as well as "handler";
    // the script receives the record with its keys as sent.
    const Dictionary lowered = lowercaseKeyDictionary(*record);
    const Value* handler = lowered.find("handler");
    if (!handler) return;
    // A handler field that is not text names its handler by its description.
    const std::string name = handler->text() ? *handler->text() : describe(*handler);
    // The runner cleans up the joined name: a handler field of "Save File" ends up calling
    // "dohandlersave_file".
    doAppleScriptWithFunction("doHandler" + name, List{Value(*record)});
}

void TarnwickAppDelegate::handleAppleEvent_handleResult(const CommandRequest& request, CommandReply&) {
    // Served on the main thread already, nested in the handler that sent it.
    handleAppleScriptResult(request.directParameter());
}

}  // namespace kestrune
