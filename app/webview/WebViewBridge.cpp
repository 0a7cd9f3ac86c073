// The bridge from pages to the script: navigation answers, the host's URL
// prefixes, finished loads with their on-load JavaScript, JavaScript results
// and the windows' own events.
#include <vector>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/text/XQueryComponents.h"
#include "Library/value/Description.h"
#include "app/core/SettingsValueReading.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"
#include "platform/common/PageTrust.h"

namespace kestrune {

namespace {

// Keeps empty parts, so n separators give n + 1 parts: "a::b" gives "a", "" and "b", and an empty
// text gives one empty part. Callers can thus read a size of 2 as exactly one separator.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The first value of a query field, as a truth value: text starting with Y, y,
// T, t or a non-zero digit is true; absent is true.
bool queryFlag(const Dictionary& query, std::string_view key) {
    // A field holds a list of values, of which the first counts. A first value that is not text is
    // treated like an absent field, while an empty text is false.
    const Value* values = query.find(key);
    const List* list = values ? values->list() : nullptr;
    const std::string* text = list && !list->empty() ? list->front().text() : nullptr;
    if (!text) return true;
    if (text->empty()) return false;
    // Only the first character is looked at, so "-1" and " yes" are false.
    const char first = text->front();
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

// The answer points into the query and is valid only as long as that dictionary is; null when
// there is no first value or it is not text.
const std::string* queryWord(const Dictionary& query) {
    const Value* values = query.find("word");
    const List* list = values ? values->list() : nullptr;
    return list && !list->empty() ? list->front().text() : nullptr;
}

// Needs exactly one colon and one question mark, as in "findtext:?word=abc&wrap=0", which searches
// for "abc" without wrapping. A link of another shape or without a word ends without a search,
// though handleURL still reports it as handled.
void findTextFromURL(const std::string& url, platform::WebWindow& window) {
    const std::vector<std::string> parts = splitAt(url, ':');
    if (parts.size() != 2) return;
    const std::vector<std::string> pieces = splitAt(parts[1], '?');
    if (pieces.size() != 2) return;
    const Dictionary query = dictionaryFromQueryComponents(pieces[1]);
    log::write("queryComponents = " + describe(Value(query)));
    const std::string* word = queryWord(query);
    if (!word) return;
    // Whether anything was found is ignored; the empty callback is there because the call takes
    // one.
    window.findText(*word, queryFlag(query, "direction"), queryFlag(query, "caseSensitive"), queryFlag(query, "wrap"),
                    [](bool) {});
}

std::string lowercasedPrefix(const std::string& url, std::size_t length) { return lowercased(url.substr(0, length)); }

bool hasPrefix(const std::string& lowered, std::string_view prefix) { return lowered.starts_with(prefix); }

}  // namespace

void TarnwickAppDelegate::setDidFinishLoadForFrameDelay(float seconds) { didFinishLoadForFrameDelay = seconds; }

void TarnwickAppDelegate::setWebViewNavigationActionResult(const Value& urlAndAction) {
    const Dictionary* record = urlAndAction.dictionary();
    const Value* url = record ? record->find("url") : nullptr;
    const Value* action = record ? record->find("action") : nullptr;
    if (!url || !action) {
        log::write(
            "Settings record: \"webviewnavigationaction\" wants a record "
            "with \"url\" and \"action\"; ignored");
        return;
    }
    // The answer is filed under the URL itself, and decidePolicyForNavigationAction looks it up
    // right after its handler returns, so the URL must be given back exactly as the handler
    // received it.
    navigationActionResultDic.set(*url, *action);
}

// Answers true when the URL has been dealt with here and must not load, false when the web view
// should go on with it. Handlers receive the URL as written; only the copy used to recognise the
// scheme is in lower case.
bool TarnwickAppDelegate::handleURL(const std::string& url, platform::WebWindow& window) {
    // Nine characters hold the longest prefixes tested below, "findtext:" and "kestrune:"; a
    // longer one would need this number raised.
    const std::string lowered = lowercasedPrefix(url, 9);
    if (hasPrefix(lowered, "file:")) {
        // With the event off, file links load normally and no handler hears of them.
        if (!isDoEvent("fileurl")) return false;
        doAppleScriptWithFunction("dofileurl", List{Value(url)});
        // Looked up after the handler has run, so an entry present by then lets the file load even
        // though the handler was told of it.
        return !disableEventDic.contains(Value("fileurl"));
    }
    if (hasPrefix(lowered, "rawktrn:")) {
        doAppleScriptWithFunction("doRawURL", List{Value(url)});
        return true;
    }
    if (hasPrefix(lowered, "findtext:")) {
        findTextFromURL(url, window);
        return true;
    }
    if (hasPrefix(lowered, "kestrune:") || hasPrefix(lowered, "ktrn:")) {
        const std::vector<std::string> parts = splitAt(url, ':');
        // The whole URL is split, so a colon inside the query counts too: "ktrn:Open?at=10:30" has
        // three parts, reaches no handler and does not load. Such a colon has to be
        // percent-encoded.
        if (parts.size() != 2) {
            log::write("Web view: " + url + " holds a second \":\"; swallowed");
            return true;
        }
        // "ktrn:Open?id=5" calls "doURLOpen" with a record of the query's fields and the rawURL.
        // The case of "Open" is kept, since it is taken from the original URL. A second question
        // mark leaves the record with rawURL alone.
        const std::vector<std::string> pieces = splitAt(parts[1], '?');
        // Without a query the handler still hears of the link, with only its text.
        Dictionary record = pieces.size() == 2 ? dictionaryFromQueryComponents(pieces[1]) : Dictionary{};
        record.set("rawURL", Value(url));
        doAppleScriptWithFunction("doURL" + pieces[0], List{Value(std::move(record))});
        return true;
    }
    return false;
}

bool TarnwickAppDelegate::decidePolicyForNavigationAction(platform::WebWindow& window, const std::string& url,
                                                          platform::RequestOrigin origin) {
    // Answers true to let the navigation go ahead. A window that is not registered may not
    // navigate at all.
    const std::string* registered = nameOfWebWindow(window);
    if (!registered) return false;
    // A copy, because the handler below may delete the window and with it the registered name.
    const std::string name = *registered;
    if (url != "about:blank" && isDoEvent("webviewnavigationaction")) {
        const Value key(url);
        // Clears an answer left from an earlier navigation to the same URL, so only what this
        // handler call sets is read below.
        navigationActionResultDic.erase(key);
        doAppleScriptWithFunction("dowebviewnavigationaction", List{key});
        if (const Value* answer = navigationActionResultDic.find(key)) {
            // 0 refuses the navigation, and so does an answer that cannot be read as an integer.
            // Any other number, or no answer at all, goes on to the checks below.
            if (settings::readInteger(*answer).value_or(0) == 0) return false;
            navigationActionResultDic.erase(key);
        }
        // The handler may have deleted the window.
        if (!webViewWindowNamed(name)) return false;
    }
    // Must come before handleURL, which runs script handlers the URL can name; a host-scheme URL
    // from another page is turned away without reaching them.
    if (origin == platform::RequestOrigin::otherPage && platform::isHostSchemeURL(url)) {
        log::write("Web view " + name + ": " + url + " comes from a page that is not the script's own; refused");
        return false;
    }
    // The sense is reversed here: a URL that handleURL has dealt with must not load as well.
    return !handleURL(url, window);
}

// The opposite sense to decidePolicyForNavigationAction: true cancels the request, so handleURL's
// answer is passed on unchanged. The origin test is the same and has to stay in step with the one
// there. The navigation action event is not raised here.
bool TarnwickAppDelegate::willSendRequest(platform::WebWindow& window, const std::string& url,
                                          platform::RequestOrigin origin) {
    const std::string* name = nameOfWebWindow(window);
    if (!name) return true;
    if (origin == platform::RequestOrigin::otherPage && platform::isHostSchemeURL(url)) {
        log::write("Web view " + *name + ": " + url + " comes from a page that is not the script's own; cancelled");
        return true;
    }
    return handleURL(url, window);
}

// Plans up to two pieces of delayed work, the on-load JavaScript and the finished-load event. Each
// has its own delay, so their order is not fixed. Both carry the window's name rather than a
// reference, since the window may be gone when they run.
void TarnwickAppDelegate::didFinishLoadForFrame(platform::WebWindow& window) {
    const std::string* registered = nameOfWebWindow(window);
    if (!registered) return;
    const std::string name = *registered;
    auto schedule = [this](double delay, std::function<void()> work) {
        // The id is drawn before the call so that the closure can erase its own entry; the map
        // holds what performAfterDelay returns until the work is due.
        const std::uint64_t id = nextWebViewWork++;
        pendingWebViewWork[id] = platform_.runLoop().performAfterDelay(delay, [this, id, work = std::move(work)] {
            const std::function<void()> run = work;  // erasing the entry releases this closure
            pendingWebViewWork.erase(id);
            // Only the local copy may be used from here on, because the captured id and work went
            // with the entry.
            run();
        });
    };
    // Only the presence of a script is tested now; its text is read when the delay ends, so a
    // script set in between is the one that runs. If two loads finish before that, the first piece
    // of work takes the script and the second finds none.
    if (nameToJavaScriptDic.contains(Value(name))) {
        const Value* delay = nameToJavaScriptDelayDic.find(name);
        // Half a second when no delay is set or the stored one is not a number.
        const double seconds = delay && delay->number() ? delay->number()->asDouble() : 0.5;
        schedule(seconds, [this, name] { doJavaScriptResult(name); });
    }
    if (isDoEvent("didfinishloadforframe")) {
        // Whether the event is on is decided when the load finishes and not asked again when the
        // delay ends.
        schedule(didFinishLoadForFrameDelay, [this, name] {
            doAppleScriptWithArray(List{Value("dodidfinishloadforframe"), Value(List{Value(name)})});
        });
    }
}

void TarnwickAppDelegate::doJavaScriptResult(const std::string& name) {
    const Value* script = nameToJavaScriptDic.find(name);
    if (!script || !script->text()) return;
    // Copied before the erase below, which would leave the pointer into the dictionary dangling.
    const std::string source = *script->text();
    // Taken at once, so the next load runs it only when a record sets it again.
    nameToJavaScriptDic.erase(Value(name));
    nameToJavaScriptDelayDic.erase(Value(name));
    // Looked up after the script has been taken, so a window that is gone uses up its script as
    // well.
    WebViewWindow* entry = webViewWindowNamed(name);
    if (!entry) {
        log::write("Web view " + name + ": the window is gone; its on-load JavaScript does not run");
        return;
    }
    // The result arrives later, so the callback holds the name and not the window entry, which may
    // have been removed by then.
    entry->window->evaluateJavaScript(
        source, [this, name](std::optional<std::string> result) { doJavaScriptResult(result, name); });
}

// Receives the script's result. A missing or empty one is not reported, so a script that yields no
// text raises no event.
void TarnwickAppDelegate::doJavaScriptResult(const std::optional<std::string>& result, const std::string& name) {
    if (!result || result->empty() || !isDoEvent("javascriptresult")) return;
    // A stored suffix picks the handler: "Title" leads to "dojavascriptresultTitle", and without
    // one the plain name is called. The suffix stays set here, unlike the script and its delay,
    // which are used up by one run.
    const Value* suffix = nameToJavaScriptHandlerDic.find(name);
    const std::string handler = "dojavascriptresult" + (suffix && suffix->text() ? *suffix->text() : std::string());
    doAppleScriptWithFunction(handler, List{Value(name), Value(*result)});
}

namespace {

// The event's name also names its handler: "windowdidmove" calls "dowindowdidmove" with the
// window's name. Nothing happens for an event that is off or a window that is not registered.
void raiseWindowEvent(TarnwickAppDelegate& host, const std::string& event, platform::WebWindow& window) {
    if (!host.isDoEvent(event)) return;
    const std::string* name = host.nameOfWebWindow(window);
    if (!name) return;
    host.doAppleScriptWithFunction("do" + event, List{Value(*name)});
}

}  // namespace

void TarnwickAppDelegate::windowWillClose(platform::WebWindow& window) {
    raiseWindowEvent(*this, "windowwillclose", window);
}

// The frame is saved whether or not the event is on. The loop is finished before the handler runs,
// so a handler that deletes or adds windows cannot disturb the iteration.
void TarnwickAppDelegate::windowDidMove(platform::WebWindow& window) {
    for (const WebViewWindow& entry : nameToWindowDic)
        if (entry.window.get() == &window) saveFrameUsingName(entry);
    raiseWindowEvent(*this, "windowdidmove", window);
}

// Follows the same order as windowDidMove: the frame is saved first, then the script is told.
void TarnwickAppDelegate::windowDidResize(platform::WebWindow& window) {
    for (const WebViewWindow& entry : nameToWindowDic)
        if (entry.window.get() == &window) saveFrameUsingName(entry);
    raiseWindowEvent(*this, "windowdidresize", window);
}

// The handler's answer does not come back from the call itself; it is whatever handlerResult_
// holds once the call returns, and stays empty when nothing was stored.
std::optional<Value> TarnwickAppDelegate::runHandlerWithValue(const std::string& name,
                                                              const std::optional<Value>& value) {
    // Cleared first, so a handler that throws or is missing answers nothing
    // rather than the result of an earlier call.
    handlerResult_.reset();
    // Without a value the handler gets an empty argument list, not a list with an empty item.
    doAppleScriptWithFunction("dohandlerfromjavascript" + name, value ? List{*value} : List{});
    return handlerResult_;
}

}  // namespace kestrune
