// The window commands: run JavaScript in a window, find text in it, hide and
// show the windows. A window name that is not text names no window (missing
// value, logged): names are texts.
#include <memory>

#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

// The texts logged on a timeout spell out these seconds, so a changed wait needs its message
// changed as well.
constexpr double kJavaScriptWait = 10;  // seconds
constexpr double kFindWait = 2;

// The window and the text of a command's list (window name, text), or nothing.
std::pair<TarnwickAppDelegate::WebViewWindow*, const std::string*> windowAndText(TarnwickAppDelegate& host,
                                                                                 const CommandRequest& request,
                                                                                 std::string_view command) {
    // Both items must be texts. A list of fewer than two items is turned down without a log line;
    // only a full list with an item that is not text is logged.
    const std::string* name = request.text(0);
    const std::string* text = request.text(1);
    if (!name || !text) {
        if (request.count() >= 2) log::write(std::string(command) + ": wants a window name and a text");
        return {nullptr, nullptr};
    }
    // The window is null here when none has that name, while the text is set. Callers therefore
    // test the window alone: whenever it is there, so is the text.
    return {host.webViewWindowNamed(*name), text};
}

}  // namespace

// Starts the script, then turns the run loop until the callback has answered, the window is gone
// or the wait is over. Handlers can run during that wait and delete the window, so a caller must
// not use its reference afterwards without looking the window up again.
std::optional<std::string> TarnwickAppDelegate::stringByEvaluatingJavaScriptFromString(platform::WebWindow& window,
                                                                                       const std::string& script) {
    // Shared with the callback, which may come after the wait gave up.
    struct Answer {
        bool done = false;
        std::optional<std::string> text;
    };
    auto answer = std::make_shared<Answer>();
    // Copied before the script starts, because the window may not outlive the wait. The condition
    // below asks the registry for this name and never touches the reference.
    const std::string name = window.name();
    window.evaluateJavaScript(script, [answer](std::optional<std::string> text) {
        answer->done = true;
        answer->text = std::move(text);
    });
    // The callback may already have run inside evaluateJavaScript; the run loop is then not turned
    // at all.
    if (!answer->done && !platform_.runLoop().runUntilHoldingTimers(
                             [&] { return answer->done || !webViewWindowNamed(name); }, kJavaScriptWait)) {
        log::write("WebV JS__: the page of " + name + " gave no result within 10 seconds");
        return std::nullopt;
    }
    if (!answer->done) return std::nullopt;  // a handler the page called deleted the window
    return answer->text;
}

void TarnwickAppDelegate::handleAppleEvent_doJavaScript(const CommandRequest& request, CommandReply& reply) {
    auto [entry, script] = windowAndText(*this, request, "WebV JS__");
    if (!entry) {
        reply.setMissingValue();
        return;
    }
    const auto result = stringByEvaluatingJavaScriptFromString(*entry->window, *script);
    if (result)
        reply.set(Value(*result));
    else
        reply.setMissingValue();
}

void TarnwickAppDelegate::handleAppleEvent_WebViewFindText(const CommandRequest& request, CommandReply& reply) {
    auto [entry, text] = windowAndText(*this, request, "WebV Find");
    if (!entry) {
        reply.setMissingValue();
        return;
    }
    auto found = std::make_shared<std::optional<bool>>();
    const std::string name = entry->name;
    // The callback owns a share of the result slot, so an answer that comes after the timeout
    // still has somewhere to go.
    entry->window->findText(*text, true, true, true, [found](bool match) { *found = match; });
    const auto answered = [&] { return found->has_value() || !webViewWindowNamed(name); };
    if (!answered() && !platform_.runLoop().runUntilHoldingTimers(answered, kFindWait)) {
        log::write("WebV Find: no answer within 2 seconds");
        reply.setMissingValue();
        return;
    }
    // No match replies false, which differs from the missing value given when the window
    // disappeared during the wait.
    if (found->has_value())
        reply.set(Value::truth(**found));
    else
        reply.setMissingValue();
}

void TarnwickAppDelegate::handleAppleEvent_HideAllWindow(const CommandRequest&, CommandReply&) {
    for (auto entry = nameToWindowDic.rbegin(); entry != nameToWindowDic.rend(); ++entry) entry->window->orderOut();
}

void TarnwickAppDelegate::handleAppleEvent_WindowRestoreVisible(const CommandRequest& request, CommandReply&) {
    const Value* parameter = request.value();
    const Dictionary* visibility = parameter ? parameter->dictionary() : nullptr;
    // Goes from the last made window to the first, so the earliest one is brought forward last and
    // ends in front of the others.
    for (auto entry = nameToWindowDic.rbegin(); entry != nameToWindowDic.rend(); ++entry) {
        // Without a dictionary every window is shown.
        if (!visibility) {
            entry->window->orderFront();
            continue;
        }
        const Value* field = visibility->find(entry->name);
        const Dictionary* record = field ? field->dictionary() : nullptr;
        const Value* visible = record ? record->find("visible") : nullptr;
        const Number* number = visible ? visible->number() : nullptr;
        // Only shows windows: one whose record is absent or has "visible" 0 stays as it was and is
        // not hidden.
        if (number && number->asInt32() != 0) entry->window->orderFront();
    }
}

void TarnwickAppDelegate::removeAllCachedResponses() { platform_.webViews().clearCaches(); }

}  // namespace kestrune
