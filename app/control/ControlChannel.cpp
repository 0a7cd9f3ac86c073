/*
 * Lets a person or a test drive the running application with text lines. A detached thread reads
 * standard input and queues each line to the main thread, where handleLine splits off the command
 * and dispatch either acts on the host or offers the line to the handlers for windows,
 * notifications, input and UI elements. Results go to the output stream and complaints to the
 * error stream. The thread waits until a line has been served before it reads the next one, and
 * state shared by both sides lets the reading be closed while the thread is still blocked on
 * input.
 */
#include "app/control/ControlChannel.h"

#include <glib.h>

#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <cmath>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "Library/Log.h"
#include "Library/value/FourCharCode.h"
#include "app/Host.h"
#include "app/core/ScreenRecords.h"
#include "app/control/InputJson.h"
#include "app/control/JsonValues.h"
#include "app/control/MenuJson.h"
#include "app/control/WindowControl.h"
#include "app/control/NotificationJson.h"
#include "app/control/SystemNotificationLines.h"
#include "app/control/SoundJson.h"
#include "app/control/UIElementLines.h"
#include "platform/headless/Desktop.h"

namespace kestrune {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here: first would be npos, and substr throws for a start beyond the
    // end. For "  a b \n" first is 2 and last is 4, so the three characters "a b" remain.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Splits the first word off; the rest keeps its inner spacing.
std::pair<std::string_view, std::string_view> splitWord(std::string_view text) {
    // Both parts are views into the caller's text and must not outlive it. " pointer  10 20" gives
    // "pointer" and "10 20"; a lone word gives an empty rest.
    text = trimmed(text);
    const auto space = text.find_first_of(" \t");
    if (space == std::string_view::npos) return {text, {}};
    return {text.substr(0, space), trimmed(text.substr(space))};
}

// Paths are split as a shell would split them, so quotes keep spaces.
std::optional<std::vector<std::string>> shellWords(std::string_view text, std::string& error) {
    // GLib reports a blank command line as an error. Answering it here lets callers tell "no
    // arguments" (an empty list) from "badly quoted" (nothing, with error filled in).
    if (trimmed(text).empty()) return std::vector<std::string>{};
    gchar** argv = nullptr;
    GError* gerror = nullptr;
    // A string_view need not end in a zero byte, which the C function requires.
    const std::string copy(text);
    if (!g_shell_parse_argv(copy.c_str(), nullptr, &argv, &gerror)) {
        // The message belongs to gerror, so it is copied into error before the next line frees it.
        error = gerror ? gerror->message : "cannot split the arguments";
        g_clear_error(&gerror);
        return std::nullopt;
    }
    std::vector<std::string> words;
    for (gchar** word = argv; *word; ++word) words.emplace_back(*word);
    g_strfreev(argv);
    return words;
}

nlohmann::ordered_json optionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

const char* openMenuKindName(platform::OpenMenuKind kind) {
    switch (kind) {
        case platform::OpenMenuKind::statusItemMenu: return "Menu";
        case platform::OpenMenuKind::popUpMenu: return "PopupMenu";
        case platform::OpenMenuKind::contextMenu: return "ContextMenu";
    }
    // Reached only for a value outside the enumerators; without it the function would end without
    // returning anything.
    return "Menu";
}

// null, or the open menu with its position in global coordinates for a context menu.
nlohmann::ordered_json openMenuJson(const std::optional<platform::OpenMenu>& open, const platform::Screens& screens) {
    if (!open) return nullptr;
    nlohmann::ordered_json menu = {{"type", openMenuKindName(open->kind)}, {"items", menuItemsJson(*open->menu)}};
    // Only a context menu gets x and y. The conversion to global coordinates depends on the
    // screens in force at the time of the call.
    if (open->kind == platform::OpenMenuKind::contextMenu) {
        const platform::Point global = screen::globalPointFromFrameworkPoint(open->location, screens.screens());
        menu["x"] = global.x;
        menu["y"] = global.y;
    }
    return menu;
}

// A JSON list of titles, or of positions when byIndex.
std::optional<std::vector<platform::headless::MenuPathStep>> menuPath(std::string_view text, bool byIndex,
                                                                       std::string& error) {
    nlohmann::ordered_json json;
    try {
        json = parseJsonWithinDepth(text);
    } catch (const nlohmann::json::exception&) {
        // Text that does not parse becomes null, so it fails the array test below and gets the
        // same hint as JSON of the wrong shape.
        json = nullptr;
    }
    if (!json.is_array() || json.empty()) {
        error = byIndex ? "needs a JSON list of positions, e.g. [2, 0]" : "needs a JSON list of titles, e.g. [\"Open\"]";
        return std::nullopt;
    }
    std::vector<platform::headless::MenuPathStep> path;
    for (const auto& step : json) {
        // The parser marks only integers without a minus sign as unsigned, so -1 and 1.0 are
        // refused as positions. With byIndex, [2, 0] gives the steps 2 and 0, while [2, "Open"]
        // fails at the second step and returns no partial path.
        if (byIndex && step.is_number_unsigned())
            path.emplace_back(step.get<std::size_t>());
        else if (!byIndex && step.is_string())
            path.emplace_back(step.get<std::string>());
        else {
            error = std::string("not a ") + (byIndex ? "position" : "title") + ": " + step.dump();
            return std::nullopt;
        }
    }
    return path;
}

}  // namespace

ControlChannel::ControlChannel(Host& host, std::ostream& out, std::ostream& err)
    : host_(host), out_(out), err_(err) {}

const char* ControlChannel::usage() {
    return "Control lines on standard input (always read on the headless desktop; on the Linux desktop\n"
           "with --control, where the lines marked (headless) answer an error):\n"
           "  click | doubleclick | rightclick   click the menu-bar item (an item with a menu opens it)\n"
           "  choose JSON                        choose from the open menu (or the item's menu) by the\n"
           "                                     titles from the root, e.g. choose [\"Tools\", \"Convert\"]\n"
           "  choose-index JSON                  the same by positions from 0, separators counted: [2, 0]\n"
           "  close-menu                         close the open menu without a choice\n"
           "  reopen                             reopen the running application\n"
           "  open-url URL                       open a URL with the application\n"
           "  open-files PATH...                 open files with the application\n"
           "  service-text TEXT                  a service request offering text\n"
           "  service-files PATH...              a service request offering file names\n"
           "  service-url URL                    a service request offering a URL\n"
           "  pointer X Y                        (headless) put the pointer there, global coordinates\n"
           "  hold [NAME...]                     (headless) exactly these held-modifier names are held,\n"
           "                                     e.g. hold shift mouseButtonLeft; bare hold: none\n"
           "  screens JSON                       (headless) the screens as the records show them,\n"
           "                                     primary first: [{\"x\":0,\"y\":0,\"width\":1440,...}]\n"
           "  running JSON                       (headless) replace the other applications:\n"
           "                                     [{\"localizedName\", \"bundleIdentifier\",\n"
           "                                     \"processIdentifier\", \"path\"}], missing keys absent\n"
           "  frontmost PID|none                 (headless) make that application the active one\n"
           "  applications [NAME]                the running applications as JSON (with NAME: those\n"
           "                                     the lookup by bundle identifier or name finds)\n"
           "  application launch|activate|hide|terminate NAME\n"
           "                                     act on the application; prints true when found and asked\n"
           "  send CLASS ID [JSON]               send a command; prints its reply as JSON or (no reply)\n"
           "  wait SECONDS                       run the run loop for that long\n"
           "  state                              print the host's state as JSON: the menu-bar item with\n"
           "                                     its images and menu, the open menu, the pasteboard,\n"
           "                                     notifications, Growl's registration, workspace requests,\n"
           "                                     the hot keys and the input posted,\n"
           "                                     the sounds (source, playing, paused, position, duration,\n"
           "                                     volume, loops, the latest request), the UI elements (the\n"
           "                                     current, the notification's, the saved names, the actions\n"
           "                                     performed)\n"
           "  notification-click ID [PART]       click a shown notification: PART is contents (the default),\n"
           "                                     action, other or dismiss; Growl's act on contents only\n"
           "  notification-centre on | off       off: the desktop has no notification centre\n"
           "  growl on | off                     off: Growl is not running (its posts are dropped)\n"
           "  press-key KEY [MODIFIER...]        the user presses KEY (a key code, or a key name or character\n"
           "                                     of the layout) holding command, shift, option or control\n"
           "  layout NAME                        switch the keyboard layout (XKB names: us, de, fr, jp ...)\n"
           "  ui-app JSON                        (headless) a program with a user interface launches: the\n"
           "                                     fields of running, with \"tree\": its application element\n"
           "                                     ELEMENT = {\"role\", \"attributes\": {...}, \"settable\": [...],\n"
           "                                     \"actions\": [...], \"children\": [ELEMENT...]}; values are\n"
           "                                     texts, numbers, truth values, lists, {\"x\",\"y\"}, {\"w\",\"h\"},\n"
           "                                     {\"x\",\"y\",\"w\",\"h\"} and {\"pos\",\"len\"}\n"
           "  ui-quit PID                        (headless) the program quits\n"
           "  ui-change PID PATH JSON            (headless) it changes attributes of the element at PATH (child\n"
           "                                     positions from the application, e.g. [0, 2]) and posts what\n"
           "                                     they imply: {\"AXValue\": \"new\", \"AXFocused\": true}\n"
           "  ui-add PID PATH ELEMENT            (headless) a new last child of the element at PATH\n"
           "  ui-remove PID PATH                 (headless) the element goes (AXUIElementDestroyed)\n"
           "  ui-notify PID PATH NAME            (headless) the program posts NAME for the element\n"
           "  ui-tree PID                        (headless) the program's tree as JSON, writes applied\n"
           "  quit                               the normal shutdown\n";
}

namespace {

// The lines that stand in for what the user or another program does. On a real desktop that
// comes from the desktop itself.
bool simulatesInput(std::string_view command) {
    // Each command whose branch in dispatch dereferences the headless desktop has to be listed
    // here, because this test is what keeps those branches from running with a null pointer. A new
    // line of that kind needs an entry here as well as a branch there.
    for (std::string_view line : {"click", "doubleclick", "rightclick", "choose", "choose-index", "close-menu", "reopen",
                                  "open-url", "open-files", "service-text", "service-files", "service-url", "pointer",
                                  "hold", "screens", "running", "frontmost"})
        if (command == line) return true;
    return false;
}

}  // namespace

void ControlChannel::handleLine(std::string_view line) {
    const auto [command, rest] = splitWord(line);
    // Blank lines are ignored without a message, so input may contain empty lines between
    // commands.
    if (command.empty()) return;
    // The channel's boundary: whatever a line sets off that fails (a text that is not UTF-8 has
    // no JSON form, say) costs that line only.
    try {
        dispatch(command, rest);
    } catch (const std::exception& e) {
        log::write("Control line: " + std::string(command) + " failed: " + e.what());
        err_ << command << ": failed: " << e.what() << std::endl;
    }
}

void ControlChannel::dispatch(std::string_view command, std::string_view rest) {
    // System notification lines are offered first, ahead of the headless test, so they are served
    // on either kind of desktop. True means the line is used up.
    if (handleSystemNotificationLine(host_, command, rest, err_)) return;
    platform::headless::Desktop* desktop = platform::headless::headlessDesktop(host_.platform());
    // Past this test desktop is non-null for all simulated input, but it may still be null for the
    // other commands, whose branches must not use it.
    if (simulatesInput(command) && !desktop) {
        err_ << command << ": the " << host_.platform().backendName()
             << " desktop takes real input only; state, send, wait, applications, application and quit "
                "work here"
             << std::endl;
        return;
    }
    if (command == "click" || command == "doubleclick" || command == "rightclick") {
        click(*desktop, command);
    } else if (command == "choose" || command == "choose-index") {
        choose(*desktop, command, rest);
    } else if (command == "close-menu") {
        if (!desktop->closeMenu()) err_ << "close-menu: no menu is open" << std::endl;
    } else if (command == "reopen") {
        host_.delegate().applicationShouldHandleReopen();
    } else if (command == "open-url") {
        openURL(rest);
    } else if (command == "open-files") {
        openFiles(rest);
    } else if (command == "service-text") {
        // The pasteboard is filled before the service is called, because the request offers what
        // the pasteboard holds. The other two service lines keep the same order.
        desktop->setPasteboardText(std::string(rest));
        host_.delegate().doService();
    } else if (command == "service-files") {
        serviceFiles(*desktop, rest);
    } else if (command == "service-url") {
        desktop->setPasteboardURL(std::string(rest));
        host_.delegate().doService();
    } else if (command == "pointer") {
        pointer(*desktop, rest);
    } else if (command == "hold") {
        hold(*desktop, rest);
    } else if (command == "screens") {
        screens(*desktop, rest);
    } else if (command == "running") {
        running(*desktop, rest);
    } else if (command == "frontmost") {
        frontmost(*desktop, rest);
    } else if (command == "applications") {
        applications(rest);
    } else if (command == "application") {
        application(rest);
    } else if (command == "send") {
        send(rest);
    } else if (command == "wait") {
        wait(rest);
    } else if (command == "state") {
        printState();
    } else if (command == "quit") {
        host_.delegate().quit();
    } else if (handleWindowControlLine(host_, command, rest, out_, err_)) {
    } else if (serveNotificationControlLine(host_.platform(), command, rest, err_)) {
    } else if (serveInputControlLine(host_.platform(), command, rest, err_)) {
    } else if (serveUIElementLine(host_, command, rest, out_, err_)) {
    } else {
        // The handlers in the conditions above do their work while being tested and return true
        // for a line they own, hence the empty branches. Only a line that all of them decline ends
        // up here.
        err_ << "unknown control line: " << command << " (try --help)" << std::endl;
    }
}

// Anything other than "click" and "doubleclick" is treated as a right click; dispatch passes only
// the three names.
void ControlChannel::click(platform::headless::Desktop& desktop, std::string_view which) {
    const bool delivered = which == "click"         ? desktop.clickStatusItem()
                           : which == "doubleclick" ? desktop.doubleClickStatusItem()
                                                    : desktop.rightClickStatusItem();
    if (!delivered) err_ << which << ": there is no menu-bar item" << std::endl;
}

void ControlChannel::choose(platform::headless::Desktop& desktop, std::string_view command, std::string_view json) {
    std::string error;
    const auto path = menuPath(json, command == "choose-index", error);
    // The desktop is asked only when the path parsed, and whichever of the two steps fails has put
    // its reason into the shared error text.
    if (!path || !desktop.chooseMenuItem(*path, error)) err_ << command << ": " << error << std::endl;
}

void ControlChannel::openURL(std::string_view url) {
    if (url.empty()) {
        err_ << "open-url: needs a URL" << std::endl;
        return;
    }
    // The URL travels as a GURL/GURL event, the standard "get URL" Apple event, with the URL as
    // direct parameter. It thus goes through the event manager instead of a direct call to the
    // delegate. The reply is required by dispatch and then dropped.
    AppleEvent event{fourCC("GURL"), fourCC("GURL"), {}};
    event.setDirectParameter(Descriptor::text(std::string(url)));
    AppleEvent reply;
    host_.eventManager().dispatch(event, reply);
}

void ControlChannel::openFiles(std::string_view arguments) {
    std::string error;
    auto paths = shellWords(arguments, error);
    // Two failures share this exit: no value means the quoting was wrong and error says why, an
    // empty list means no path was given.
    if (!paths || paths->empty()) {
        err_ << "open-files: " << (paths ? "needs at least one path" : error) << std::endl;
        return;
    }
    host_.delegate().applicationOpenFiles(*paths);
}

void ControlChannel::serviceFiles(platform::headless::Desktop& desktop, std::string_view arguments) {
    std::string error;
    auto paths = shellWords(arguments, error);
    if (!paths || paths->empty()) {
        err_ << "service-files: " << (paths ? "needs at least one path" : error) << std::endl;
        return;
    }
    desktop.setPasteboardFileNames(*paths);
    host_.delegate().doService();
}

void ControlChannel::send(std::string_view arguments) {
    // Two words are split off and the remainder stays whole, so spaces inside the JSON survive.
    // The line send Text Util ["uppercasestring", "abc"] yields class "Text", ID "Util" and the
    // complete list as json.
    const auto [classText, afterClass] = splitWord(arguments);
    const auto [idText, json] = splitWord(afterClass);
    const auto eventClass = fourCCFromString(classText);
    const auto eventID = fourCCFromString(idText);
    if (!eventClass || !eventID) {
        err_ << "send: needs a four-character class and ID, e.g. send Text Util [\"uppercasestring\", \"abc\"]" << std::endl;
        return;
    }
    // Stays without a value when no JSON follows, so a command sent without a parameter differs
    // from one sent with the JSON value null.
    std::optional<Descriptor> parameter;
    if (!json.empty()) {
        std::string error;
        parameter = descriptorFromJson(json, error);
        if (!parameter) {
            err_ << "send: the parameter is not JSON: " << error << std::endl;
            return;
        }
    }
    const auto reply = host_.eventManager().send(*eventClass, *eventID, std::move(parameter));
    out_ << (reply ? jsonFromDescriptor(*reply) : "(no reply)") << std::endl;
}

void ControlChannel::wait(std::string_view secondsText) {
    double seconds = 0;
    // from_chars ignores the locale and stops at the first character that does not fit, so end
    // must equal the end of the text: "1.5" passes, "1.5s" stops at the s and is refused. It also
    // accepts "inf" and "nan", which is why the value must be finite as well. Empty text fails
    // with an error code.
    const auto [end, error] = std::from_chars(secondsText.data(), secondsText.data() + secondsText.size(), seconds);
    if (error != std::errc() || end != secondsText.data() + secondsText.size() || !std::isfinite(seconds) ||
        seconds < 0) {
        err_ << "wait: needs a number of seconds" << std::endl;
        return;
    }
    // The run loop runs inside the serving of this line. The reading thread sees the line as
    // served only after runFor returns, so following lines wait while other work on the loop goes
    // on.
    host_.platform().runLoop().runFor(seconds);
}

void ControlChannel::printState() {
    platform::Platform& platform = host_.platform();
    // ordered_json prints keys in the order they were added, so moving the blocks below changes
    // the printed order.
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    // Set first so that the key is present, as null, even when there is no menu-bar item.
    state["statusItem"] = nullptr;
    if (auto look = platform.observedDesktop().statusItem()) {
        state["statusItem"] = {
            {"title", look->title},
            {"styledTitle", look->attributedTitle ? nlohmann::ordered_json(look->attributedTitle->plainText())
                                                  : nlohmann::ordered_json(nullptr)},
            {"toolTip", look->toolTip},
            {"image", imageJson(look->image)},
            {"alternateImage", imageJson(look->alternateImage)},
            {"length", look->length},
            {"menu", look->menu ? menuItemsJson(*look->menu) : nlohmann::ordered_json(nullptr)}};
    }
    state["openMenu"] = openMenuJson(platform.observedDesktop().openMenu(), platform.screens());
    nlohmann::ordered_json pasteboard = nlohmann::ordered_json::object();
    // A pasteboard without text prints null, which is different from one that holds an empty text.
    pasteboard["text"] = optionalText(platform.pasteboard().string());
    state["pasteboard"] = pasteboard;
    state["windows"] = windowsJson(host_);
    addNotificationState(state, platform);
    addInputState(state, platform);
    addSystemNotificationState(host_, state);
    state["sounds"] = soundsJson(host_.delegate());
    addUIElementState(state, host_);
    // Texts from other programs (the pasteboard, window titles) need not be UTF-8; one such text
    // must not make the whole state unprintable.
    out_ << state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

// The text has already been discarded by the reader, so the message cannot name the command. Being
// queued like an ordinary line, it appears in its proper place among the answers to the lines
// around it.
void ControlChannel::refuseLongLine() {
    log::write("Control line: longer than 64 MiB; discarded");
    err_ << "control line longer than 64 MiB discarded" << std::endl;
}

// Reads one line in pieces, so an overlong line is consumed to its newline without being kept, and
// the next call starts at a fresh line. A line of exactly maxLength characters is still accepted.
// The text is left without its newline; for tooLong and end it is empty.
ControlLineRead readControlLine(std::istream& in, std::string& line, std::size_t maxLength) {
    line.clear();
    bool tooLong = false;
    bool readAny = false;
    char chunk[64 * 1024];
    for (;;) {
        in.getline(chunk, sizeof chunk);
        const auto extracted = std::size_t(in.gcount());
        // getline sets the fail bit when it has stored size - 1 characters without meeting the
        // newline. A line of 100000 characters therefore takes two rounds: 65535 characters with
        // full set, then 34465 plus the newline, for which gcount reports 34466.
        const bool full = in.fail() && !in.eof() && extracted == sizeof chunk - 1;
        const bool sawNewline = !in.fail() && !in.eof();
        // Without the newline, which getline counts but does not store.
        const std::size_t stored = sawNewline ? extracted - 1 : extracted;
        // Remembers input from earlier rounds too, so a long last line that ends exactly at a
        // piece boundary is not taken for the end of input.
        readAny = readAny || extracted > 0;
        if (!tooLong && line.size() + stored > maxLength) {
            tooLong = true;
            // Swapping with a temporary releases the memory at once, whereas clear() would
            // normally keep the large buffer. tooLong stays set for the remaining rounds, since
            // the emptied line would otherwise start growing again.
            std::string().swap(line);
        }
        if (!tooLong) line.append(chunk, stored);
        if (full) {
            // With the fail bit still set the next getline would read nothing.
            in.clear();
            continue;
        }
        // A last line without a newline is still delivered as a line, and the following call,
        // which reads nothing, reports the end. An empty line has its newline and so counts as a
        // line.
        if (!sawNewline && !readAny) return ControlLineRead::end;
        return tooLong ? ControlLineRead::tooLong : ControlLineRead::line;
    }
}

// What the reading thread and the host share; the lock is held only while a call is queued or
// the reading is closed, never while the main thread serves a line.
struct ControlLineReading::Shared {
    std::mutex mutex;
    std::condition_variable served;
    // Goes from true to false once, in close(), and is not set back.
    bool open = true;
    // Followed only while open is true. Once the reading is closed the channel may be gone,
    // although this state still exists.
    ControlChannel* channel;
    platform::RunLoop* runLoop;
    // queued counts the lines handed over and done those finished, both changed under the lock.
    // The third line takes ticket 3 and its thread sleeps until done reaches 3.
    std::uint64_t queued = 0;
    std::uint64_t done = 0;

    // False once the reading is closed. Each line waits for the one before it to be served, so
    // lines keep their order and a "wait" holds back the lines after it. The queued call keeps
    // the shared state alive, however late it runs.
    static bool serve(const std::shared_ptr<Shared>& shared, std::function<void(ControlChannel&)> work) {
        std::unique_lock lock(shared->mutex);
        if (!shared->open) return false;
        const std::uint64_t ticket = ++shared->queued;
        // The lock is held during this call, so it must return without waiting for the queued
        // work: that work takes the same lock at its end, and the two threads would block each
        // other.
        shared->runLoop->performOnMainThread(
            [shared, work = std::move(work)] {
                // Closing happens on the main thread too, so this sees it.
                if (shared->open) work(*shared->channel);
                // Taken only after the work has run. Work that leads to close() on this same
                // thread would otherwise try to lock a mutex it already holds.
                std::lock_guard served(shared->mutex);
                ++shared->done;
                shared->served.notify_all();
            },
            false);
        // Waiting releases the lock, which lets the main thread count the line as done. The test
        // for closing is needed because a closed application may never run the queued call, and
        // the thread would then sleep on. Rechecking the condition also covers spurious wake-ups.
        shared->served.wait(lock, [&] { return shared->done >= ticket || !shared->open; });
        return shared->open;
    }

    // Wakes a thread waiting in serve, which then returns false and ends the reading. A call still
    // in the queue finds open false, skips its work and only updates the count.
    void close() {
        std::lock_guard lock(mutex);
        open = false;
        served.notify_all();
    }
};

ControlLineReading::ControlLineReading(ControlChannel& channel, platform::RunLoop& runLoop)
    : shared_(std::make_shared<Shared>()) {
    // Both pointers are set before the thread starts, so it sees them without taking the lock.
    // Channel and run loop have to stay alive until the reading is closed.
    shared_->channel = &channel;
    shared_->runLoop = &runLoop;
    // The thread holds the shared state and not this object, which may be destroyed while the
    // thread is blocked on std::cin. That read cannot be interrupted from here, so joining the
    // thread could hang the shutdown; it is detached instead.
    std::thread([shared = shared_] {
        std::string line;
        for (ControlLineRead read; (read = readControlLine(std::cin, line)) != ControlLineRead::end;) {
            // The line is captured by copy because the queued call may run after serve has
            // returned on closing, when the thread and its buffer are already gone.
            const bool going =
                read == ControlLineRead::tooLong
                    ? Shared::serve(shared, [](ControlChannel& channel) { channel.refuseLongLine(); })
                    : Shared::serve(shared, [line](ControlChannel& channel) { channel.handleLine(line); });
            if (!going) return;
        }
    }).detach();
}

// Belongs on the main thread: queued calls check open there without the lock and rely on it not
// changing between that check and their work. It does not wait for the reading thread.
ControlLineReading::~ControlLineReading() { shared_->close(); }

// The caller must keep the returned object for as long as lines should be served; letting it go
// closes the reading.
std::unique_ptr<ControlLineReading> startReadingControlLines(ControlChannel& channel, platform::RunLoop& runLoop) {
    return std::make_unique<ControlLineReading>(channel, runLoop);
}

}  // namespace kestrune
