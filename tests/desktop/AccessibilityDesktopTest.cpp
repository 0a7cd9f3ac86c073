// Other programs' elements and notifications over AT-SPI: a GTK 3 program of the tests (a window
// with a button, a check box, an entry, a slider and a label, printing what happens to it) on the
// session's accessibility bus, read, written and watched through the platform's interface.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/LinuxPlatform.h"
#include "support/Process.h"

namespace kestrune::platform::linuxdesktop {
namespace {

namespace fs = std::filesystem;
using kestrune::testing::Process;

// The accessibility bus, started by D-Bus activation as on a desktop.
void offerAccessibilityBus() {
    // The session bus starts the launcher from this entry when the name org.a11y.Bus is first
    // asked for, so the file must be there before that use. The temporary stream closes at the end
    // of the statement, which leaves the file complete on return.
    std::ofstream(fs::path(std::getenv("KESTRUNE_TEST_SERVICES")) / "org.a11y.Bus.service")
        << "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n";
}

// Flattens a value for comparison. "(none)" keeps a missing attribute apart from an empty string.
// Doubles get six decimals, 25.0 becoming "25.000000", so the slider checks take the double itself
// instead.
std::string text(const std::optional<AXValue>& value) {
    if (!value) return "(none)";
    if (const auto* string = std::get_if<std::string>(&value->value)) return *string;
    if (const auto* integer = std::get_if<std::int64_t>(&value->value)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value->value)) return std::to_string(*real);
    if (const auto* flag = std::get_if<bool>(&value->value)) return *flag ? "true" : "false";
    return "(structured)";
}

// One delivered notification, kept in order of arrival by the handler that observe() installs.
struct Seen {
    AXElementRef element;
    std::string name;
};

// Each test gets its own platform and normally one program to look at. Notifications from
// observe() pile up in seen_ for the whole test, so the expected counts are running totals, not
// counts per step.
class AccessibilityDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the platform is made, so the first use of accessibility can already find
        // the bus.
        offerAccessibilityBus();
        platform_ = createLinuxPlatform(fs::path(std::getenv("HOME")) / "Host.app");
    }
    Accessibility& ax() { return platform_->accessibility(); }
    bool await(const std::function<bool()>& condition, double seconds = 10) {
        // An empty timer every 20 ms keeps the loop turning. Many conditions read the other
        // program's state, which may change without any event reaching this loop.
        const Handle tick = platform_->runLoop().scheduleRepeating(0.02, [] {});
        return platform_->runLoop().runUntil(condition, seconds);
    }
    // The fixture program, once its elements can be read.
    AXElementRef startFixture(std::vector<std::string> arguments = {}) {
        // The binary goes in front because the first entry of the list is the program to run.
        arguments.insert(arguments.begin(), AX_FIXTURE_BINARY);
        fixture_ = std::make_unique<Process>(arguments);
        EXPECT_TRUE(fixture_->waitFor("ready"));
        AXElementRef application;
        // "ready" alone is not enough: the program may have printed it before its elements are on
        // the bus. Each try begins a new command, so a failed one does not spoil the next. If the
        // time runs out, the result may be null, which the tests assert on.
        EXPECT_TRUE(await([&] {
            ax().beginCommand();
            application = ax().applicationElement(fixture_->pid());
            return application && !children(application).empty();
        }));
        return application;
    }
    std::optional<AXValue> get(const AXElementRef& element, const std::string& name) {
        return ax().attributeValue(*element, name);
    }
    std::vector<AXElementRef> children(const AXElementRef& element) {
        std::vector<AXElementRef> found;
        // No AXChildren gives an empty list, which lets find() end at the leaves. An item that is
        // not an element would throw from std::get.
        if (const auto value = get(element, "AXChildren"))
            for (const AXValue& item : std::get<AXValueList>(value->value)) found.push_back(std::get<AXElementRef>(item.value));
        return found;
    }
    // The first element below with the role (and the title, when one is given), depth first.
    AXElementRef find(const AXElementRef& root, const std::string& role, const std::string& title = "") {
        // The root itself is not tested. A child is checked before anything below it, and the
        // title is read only when the role already fits. The search reads the live tree on every
        // call, so handles from two searches are compared with sameAs.
        for (const AXElementRef& child : children(root)) {
            if (text(get(child, "AXRole")) == role && (title.empty() || text(get(child, "AXTitle")) == title)) return child;
            if (AXElementRef below = find(child, role, title)) return below;
        }
        return nullptr;
    }
    // The caller must keep the returned observer for as long as it wants notifications. The
    // program has to be running already, as its process id is needed.
    std::unique_ptr<AXObserver> observe(const std::vector<std::pair<AXElementRef, std::string>>& registrations) {
        auto created = ax().createObserver(fixture_->pid(), [this](const AXElementRef& element, const std::string& name) {
            seen_.push_back({element, name});
        });
        EXPECT_EQ(created.error, axerror::success);
        for (const auto& [element, name] : registrations)
            EXPECT_EQ(created.observer->addNotification(element, name), axerror::success) << name;
        // A member of a local is not moved implicitly, and a unique_ptr cannot be copied, so the
        // move is spelled out.
        return std::move(created.observer);
    }
    std::size_t count(const std::string& name) {
        std::size_t n = 0;
        // The comparison adds 1 or 0.
        for (const Seen& seen : seen_) n += seen.name == name;
        return n;
    }
    // The pointer leads into seen_, and the next notification may move the vector's storage. Use
    // it at once, or copy the element before the loop turns again.
    const Seen* last(const std::string& name) {
        for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }

    // Members are destroyed in reverse order: recorded elements first, then the program, the
    // platform last. Moving platform_ down would let the elements in seen_ outlive the platform
    // they came from.
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<Process> fixture_;
    std::vector<Seen> seen_;
};

// Walks the fixture's window once and checks how each kind of widget reads. The starting values
// seen here, such as the slider's 25, are what the other tests count from.
TEST_F(AccessibilityDesktopTest, ElementsReadAsTheHostsAttributes) {
    const AXElementRef application = startFixture();
    ASSERT_TRUE(application);
    EXPECT_EQ(application->processIdentifier(), fixture_->pid());
    EXPECT_EQ(text(get(application, "AXRole")), "AXApplication");
    EXPECT_EQ(text(get(application, "AXTitle")), "ax_fixture_window");
    // The application is the top of the tree, so it has no parent to give.
    EXPECT_FALSE(get(application, "AXParent"));

    const auto windows = std::get<AXValueList>(get(application, "AXWindows")->value);
    ASSERT_EQ(windows.size(), 1u);
    const AXElementRef window = std::get<AXElementRef>(windows[0].value);
    EXPECT_EQ(text(get(window, "AXRole")), "AXWindow");
    EXPECT_EQ(text(get(window, "AXTitle")), "Fixture");
    // sameAs asks whether two handles mean the same element. Comparing the references would only
    // tell whether they are the same object.
    EXPECT_TRUE(std::get<AXElementRef>(get(application, "AXMainWindow")->value)->sameAs(*window));
    EXPECT_TRUE(std::get<AXElementRef>(get(window, "AXParent")->value)->sameAs(*application));

    const AXElementRef button = find(window, "AXButton", "Press Me");
    ASSERT_TRUE(button);
    EXPECT_EQ(text(get(button, "AXEnabled")), "true");
    // Only that there is some wording is checked, not which.
    const auto roleDescription = get(button, "AXRoleDescription");
    ASSERT_TRUE(roleDescription);
    EXPECT_FALSE(text(roleDescription).empty());
    EXPECT_TRUE(std::get<AXElementRef>(get(button, "AXWindow")->value)->sameAs(*window));
    EXPECT_TRUE(std::get<AXElementRef>(get(button, "AXTopLevelUIElement")->value)->sameAs(*window));
    // The frame has to agree with AXPosition and AXSize read separately, and it shares the
    // window's coordinate space: the button cannot start left of its window.
    const auto frame = std::get<AXRect>(get(button, "AXFrame")->value);
    const auto windowFrame = std::get<AXRect>(get(window, "AXFrame")->value);
    EXPECT_GT(frame.w, 0);
    EXPECT_GE(frame.x, windowFrame.x);
    EXPECT_EQ(std::get<AXPoint>(get(button, "AXPosition")->value), (AXPoint{frame.x, frame.y}));
    EXPECT_EQ(std::get<AXSize>(get(button, "AXSize")->value), (AXSize{frame.w, frame.h}));
    // Another handle on the same element is the same element.
    EXPECT_TRUE(find(window, "AXButton", "Press Me")->sameAs(*button));
    EXPECT_FALSE(button->sameAs(*window));

    const AXElementRef check = find(window, "AXCheckBox", "Check Me");
    ASSERT_TRUE(check);
    // text() gives "0" for an integer as for a string, so the check is on the state and not on the
    // value's type.
    EXPECT_EQ(text(get(check, "AXValue")), "0");

    const AXElementRef entry = find(window, "AXTextField");
    ASSERT_TRUE(entry);
    EXPECT_EQ(text(get(entry, "AXValue")), "hello");
    EXPECT_EQ(text(get(entry, "AXDescription")), "Your name");
    // The length of "hello".
    EXPECT_EQ(text(get(entry, "AXNumberOfCharacters")), "5");
    EXPECT_TRUE(get(entry, "AXSelectedTextRange"));

    const AXElementRef slider = find(window, "AXSlider");
    ASSERT_TRUE(slider);
    // std::get<double> also pins the type: a slider value delivered as an integer would throw
    // here.
    EXPECT_EQ(std::get<double>(get(slider, "AXValue")->value), 25.0);
    EXPECT_EQ(std::get<double>(get(slider, "AXMinValue")->value), 0.0);
    EXPECT_EQ(std::get<double>(get(slider, "AXMaxValue")->value), 100.0);

    const AXElementRef label = find(window, "AXStaticText", "Hello label");
    ASSERT_TRUE(label);
    EXPECT_EQ(text(get(label, "AXValue")), "Hello label");
    // Empty descriptions are not listed, and what is not listed reads as nothing.
    const auto names = ax().attributeNames(*label);
    // Counting, rather than searching, also shows that a listed name such as AXTitle appears
    // exactly once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "AXDescription"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "AXTitle"), 1);
    EXPECT_FALSE(get(label, "AXDescription"));
    EXPECT_FALSE(get(label, "AXMinValue"));
}

// Most writes are checked at both ends: the returned code, then what the program prints or what
// reads back. The code alone would not show that the widget changed.
TEST_F(AccessibilityDesktopTest, WritesReachTheProgram) {
    const AXElementRef application = startFixture();
    ASSERT_TRUE(application);
    const AXElementRef window = std::get<AXElementRef>(get(application, "AXMainWindow")->value);
    const AXElementRef entry = find(window, "AXTextField");
    const AXElementRef slider = find(window, "AXSlider");
    const AXElementRef label = find(window, "AXStaticText");
    ASSERT_TRUE(entry && slider && label);

    EXPECT_EQ(ax().setAttributeValue(*entry, "AXValue", AXValue{std::string("typed here")}), axerror::success);
    EXPECT_TRUE(fixture_->waitFor("text typed here"));
    // The range is a start and a length, not a start and an end. In "typed here", 1 and 4 cover
    // the characters at 1, 2, 3 and 4, "yped"; with 4 as an end it would be "ype".
    EXPECT_EQ(ax().setAttributeValue(*entry, "AXSelectedTextRange", AXValue{AXRange{1, 4}}), axerror::success);
    EXPECT_EQ(text(get(entry, "AXSelectedText")), "yped");
    EXPECT_EQ(ax().setAttributeValue(*entry, "AXFocused", AXValue{true}), axerror::success);
    // Focus may settle after the write has returned, so it is polled. Only then is the
    // application's focused element compared.
    EXPECT_TRUE(await([&] { return text(get(entry, "AXFocused")) == "true"; }));
    EXPECT_TRUE(std::get<AXElementRef>(get(application, "AXFocusedUIElement")->value)->sameAs(*entry));

    EXPECT_EQ(ax().setAttributeValue(*slider, "AXValue", AXValue{40.0}), axerror::success);
    EXPECT_TRUE(fixture_->waitFor("value 40"));

    // The window manager has a say in where a window goes, so success means the request was made
    // and the position is awaited.
    EXPECT_EQ(ax().setAttributeValue(*window, "AXPosition", AXValue{AXPoint{100, 50}}), axerror::success);
    EXPECT_TRUE(await([&] { return std::get<AXPoint>(get(window, "AXPosition")->value) == (AXPoint{100, 50}); }))
        << text(get(window, "AXTitle"));
    EXPECT_EQ(ax().setAttributeValue(*window, "AXSize", AXValue{AXSize{400, 300}}), axerror::success);
    EXPECT_TRUE(fixture_->waitFor("resized 400 300"));

    // What the program alone changes, and what is no attribute of the element.
    EXPECT_EQ(ax().setAttributeValue(*label, "AXValue", AXValue{std::string("no")}), axerror::attributeUnsupported);
    // A slider has this attribute, a label does not; the answer is the same as for one that exists
    // but cannot be written.
    EXPECT_EQ(ax().setAttributeValue(*label, "AXMinValue", AXValue{1.0}), axerror::attributeUnsupported);
    // The attribute can be set, but a string is no point. A wrong type is told apart from an
    // attribute that is not supported.
    EXPECT_EQ(ax().setAttributeValue(*window, "AXPosition", AXValue{std::string("x=1 y=2")}), axerror::illegalArgument);
}

// The order of the calls matters: the log of performed actions is checked by index at the end.
TEST_F(AccessibilityDesktopTest, ActionsAreTheHostsNamesForTheProgramsOwn) {
    const AXElementRef application = startFixture();
    ASSERT_TRUE(application);
    const AXElementRef window = std::get<AXElementRef>(get(application, "AXMainWindow")->value);
    const AXElementRef button = find(window, "AXButton", "Press Me");
    const AXElementRef check = find(window, "AXCheckBox");
    const AXElementRef slider = find(window, "AXSlider");
    const AXElementRef label = find(window, "AXStaticText");
    ASSERT_TRUE(button && check && slider && label);

    const auto names = ax().actionNames(*button);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "AXPress");
    // GTK's own "click" is reached as AXPress, never under its own name.
    EXPECT_EQ(std::count(names.begin(), names.end(), "click"), 0);
    EXPECT_EQ(ax().performAction(*button, "AXPress"), axerror::success);
    EXPECT_TRUE(fixture_->waitFor("clicked Press Me"));

    EXPECT_EQ(ax().performAction(*check, "AXPress"), axerror::success);
    EXPECT_TRUE(fixture_->waitFor("toggled 1"));
    // The program's printed line can come before the new state is readable on the bus, so the
    // value is awaited too.
    EXPECT_TRUE(await([&] { return text(get(check, "AXValue")) == "1"; }));

    // One step is 1, from the starting 25 to 26; the decrement then goes back to 25.
    EXPECT_EQ(ax().performAction(*slider, "AXIncrement"), axerror::success);
    EXPECT_TRUE(fixture_->waitFor("value 26"));
    EXPECT_EQ(ax().performAction(*slider, "AXDecrement"), axerror::success);
    EXPECT_TRUE(fixture_->waitFor("value 25"));

    // Raising activates the window's program, once the workspace lists it.
    EXPECT_TRUE(await([&] {
        const auto running = platform_->workspace().runningApplications();
        return std::any_of(running.begin(), running.end(), [&](const RunningApplication& application) {
            return application.processIdentifier == fixture_->pid();
        });
    }));
    EXPECT_EQ(ax().performAction(*window, "AXRaise"), axerror::success);
    // A label has no press at all, while the button below has actions but not this one. Both give
    // the same code.
    EXPECT_EQ(ax().performAction(*label, "AXPress"), axerror::actionUnsupported);
    EXPECT_EQ(ax().performAction(*button, "AXNoSuchAction"), axerror::actionUnsupported);

    const auto performed = ax().performedActions();
    // Five of the seven calls succeeded: two presses, increment, decrement and raise, at indexes 0
    // to 4. The two unsupported ones leave no entry.
    ASSERT_EQ(performed.size(), 5u);
    EXPECT_EQ(performed[0].action, "AXPress");
    EXPECT_EQ(performed[0].processIdentifier, fixture_->pid());
    EXPECT_FALSE(performed[0].path);
    EXPECT_EQ(performed[3].action, "AXDecrement");
    EXPECT_EQ(performed[4].action, "AXRaise");
}

// One long sequence with a single observer. Each step relies on the focus, the text and the totals
// left by the steps before it, so a new step in the middle shifts the later counts.
TEST_F(AccessibilityDesktopTest, NotificationsFromFocusValuesAndWindows) {
    const AXElementRef application = startFixture();
    ASSERT_TRUE(application);
    const AXElementRef window = std::get<AXElementRef>(get(application, "AXMainWindow")->value);
    const AXElementRef entry = find(window, "AXTextField");
    const AXElementRef slider = find(window, "AXSlider");
    ASSERT_TRUE(entry && slider);
    // Focus, title and window notifications are registered on the application and arrive with the
    // element concerned. Value changes are registered on the entry and the slider themselves, so
    // no other widget's count.
    const auto observer = observe({{application, "AXFocusedUIElementChanged"},
                                   {application, "AXWindowCreated"},
                                   {application, "AXTitleChanged"},
                                   {entry, "AXValueChanged"},
                                   {slider, "AXValueChanged"},
                                   {window, "AXWindowMoved"}});
    // An unknown name is refused for that registration alone; the observer goes on working.
    EXPECT_EQ(observer->addNotification(application, "AXNoSuchNotification"), axerror::notificationUnsupported);

    fixture_->writeLine("focus entry");
    ASSERT_TRUE(await([&] { return count("AXFocusedUIElementChanged") == 1; }));
    EXPECT_TRUE(last("AXFocusedUIElementChanged")->element->sameAs(*entry));
    // Focus asked for again where it already is tells nothing new.
    EXPECT_EQ(ax().setAttributeValue(*entry, "AXFocused", AXValue{true}), axerror::success);
    fixture_->writeLine("focus button");
    ASSERT_TRUE(await([&] { return count("AXFocusedUIElementChanged") == 2; }));
    // This also proves the repeated focus was silent. Had it been announced, the total would have
    // reached 2 with the entry as the last element, not the button.
    EXPECT_EQ(text(get(last("AXFocusedUIElementChanged")->element, "AXRole")), "AXButton");

    // A replaced text is one change; the slider's own change is its own.
    EXPECT_EQ(ax().setAttributeValue(*entry, "AXValue", AXValue{std::string("replaced")}), axerror::success);
    ASSERT_TRUE(await([&] { return count("AXValueChanged") >= 1; }));
    fixture_->writeLine("value 70");
    ASSERT_TRUE(await([&] { return count("AXValueChanged") >= 2; }));
    // Leaves time for a late duplicate to arrive. Without the pause, the exact count of 2 could
    // pass too early.
    platform_->runLoop().runFor(0.2);
    EXPECT_EQ(count("AXValueChanged"), 2u);
    EXPECT_TRUE(last("AXValueChanged")->element->sameAs(*slider));

    // Typing into the focused entry, through the desktop's input.
    fixture_->writeLine("focus entry");
    ASSERT_TRUE(await([&] { return count("AXFocusedUIElementChanged") == 3; }));
    // The key code is looked up by name, as the number for "x" depends on the keyboard layout.
    const std::uint16_t key = platform_->input().keyCodeForName("x");
    platform_->input().postKeys({{key, true}, {key, false}}, std::nullopt);
    // Focus selected the entry's text: the key replaces it.
    ASSERT_TRUE(fixture_->waitFor("text x")) << fixture_->output();
    // Taking out the eight selected characters of "replaced" and putting in "x" makes one change,
    // so the total goes from 2 to 3.
    ASSERT_TRUE(await([&] { return count("AXValueChanged") == 3; }));
    EXPECT_TRUE(last("AXValueChanged")->element->sameAs(*entry));

    fixture_->writeLine("label Renamed");
    ASSERT_TRUE(await([&] { return count("AXTitleChanged") >= 1; }));
    // The registration was on the application, yet the element delivered is the label whose text
    // changed.
    EXPECT_EQ(text(get(last("AXTitleChanged")->element, "AXTitle")), "Renamed");

    fixture_->writeLine("open");
    ASSERT_TRUE(await([&] { return count("AXWindowCreated") == 1; }));
    // Copied out of the record, since the notifications that follow may move seen_. The element is
    // needed again after the window has closed.
    const AXElementRef second = last("AXWindowCreated")->element;
    EXPECT_EQ(text(get(second, "AXTitle")), "Second");
    // An observer takes further registrations while it runs, even for an element that did not
    // exist when it was made.
    EXPECT_EQ(observer->addNotification(second, "AXUIElementDestroyed"), axerror::success);
    fixture_->writeLine("close");
    ASSERT_TRUE(await([&] { return count("AXUIElementDestroyed") == 1; }));
    EXPECT_TRUE(last("AXUIElementDestroyed")->element->sameAs(*second));

    // The window manager's move, which GTK does not tell of.
    platform_->runLoop().runFor(0.2);
    // Opening and closing windows may have caused moves already, so the check below is for more
    // than this number and not for a fixed total.
    const std::size_t movesBefore = count("AXWindowMoved");
    const auto before = std::get<AXPoint>(get(window, "AXPosition")->value);
    // With --all, a window must match both the process id and the name. Otherwise a window of some
    // other program called Fixture could be moved.
    const std::string move =
        "xdotool search --all --onlyvisible --pid " + std::to_string(fixture_->pid()) + " --name Fixture windowmove 300 200";
    ASSERT_EQ(std::system(move.c_str()), 0);
    // Only the first digit of x is matched, so window borders may shift the result a little from
    // 300.
    ASSERT_TRUE(fixture_->waitFor("moved 3"));
    ASSERT_TRUE(await([&] { return count("AXWindowMoved") > movesBefore; }));
    EXPECT_TRUE(last("AXWindowMoved")->element->sameAs(*window));
    EXPECT_NE(std::get<AXPoint>(get(window, "AXPosition")->value), before);
}

// Checks that a program which does not answer holds up a command once, however many calls the
// command makes.
TEST_F(AccessibilityDesktopTest, AStoppedProgramCostsOneTimeOutPerCommand) {
    const AXElementRef application = startFixture();
    ASSERT_TRUE(application);
    const AXElementRef window = std::get<AXElementRef>(get(application, "AXMainWindow")->value);
    const AXElementRef slider = find(window, "AXSlider");
    ASSERT_TRUE(slider);

    // A stopped process keeps its connection but answers nothing. Killing it would be noticed as a
    // disconnect and would not lead to a time-out.
    kill(fixture_->pid(), SIGSTOP);
    const auto timeCommand = [&] {
        // Marks the start of a command. After the first call has timed out, the others up to the
        // next beginCommand are expected to fail without waiting again.
        ax().beginCommand();
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::optional<AXValue>> values;
        // Six reads, then an action and a write, make the eight calls. The limit of 2.4 s is three
        // waits of 0.8 s: room for a slow machine, but far below 6.4 s.
        for (const char* name : {"AXValue", "AXPosition", "AXSize", "AXMinValue", "AXMaxValue", "AXChildren"})
            values.push_back(get(slider, name));
        EXPECT_NE(ax().performAction(*slider, "AXIncrement"), axerror::success);
        EXPECT_EQ(ax().setAttributeValue(*slider, "AXValue", AXValue{1.0}), axerror::cannotComplete);
        for (const auto& value : values) EXPECT_FALSE(value);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    // One wait of 0.8 s each, not one per call (eight calls would wait 6.4 s).
    EXPECT_LT(timeCommand(), 2.4);
    // The second command may wait afresh, but again only once.
    EXPECT_LT(timeCommand(), 2.4);

    kill(fixture_->pid(), SIGCONT);
    ax().beginCommand();
    // Every try is a command of its own; within a single one, the earlier time-out could still
    // hold and the slider would stay unreadable.
    EXPECT_TRUE(await([&] {
        ax().beginCommand();
        return get(slider, "AXValue").has_value();
    }));
}

// Follows a program from its launch to its sudden end, with notifications at both ends.
TEST_F(AccessibilityDesktopTest, LaunchesAreReadyOnceAnnouncedAndListedAndQuittingDestroys) {
    std::vector<std::int32_t> ready;
    // Any use starts the connection; the host's own application is on the bus.
    ax().applicationElement(getpid());
    // Registered before the fixture starts, so that its launch cannot be missed.
    ax().observeApplicationReady([&](const RunningApplication& application) { ready.push_back(application.processIdentifier); });
    const AXElementRef application = startFixture();
    ASSERT_TRUE(application);
    ASSERT_TRUE(await([&] { return !ready.empty(); }));
    // The exact list shows two things: the fixture is reported once, and the test's own process,
    // also on the bus, is not reported.
    EXPECT_EQ(ready, std::vector<std::int32_t>{fixture_->pid()});

    const AXElementRef window = std::get<AXElementRef>(get(application, "AXMainWindow")->value);
    const AXElementRef button = find(window, "AXButton");
    const auto observer = observe({{application, "AXUIElementDestroyed"}, {button, "AXUIElementDestroyed"}});
    // SIGKILL leaves the program no chance to announce that its elements are going, so the
    // notifications have to come from noticing that it is gone.
    kill(fixture_->pid(), SIGKILL);
    ASSERT_TRUE(await([&] { return count("AXUIElementDestroyed") >= 2; }));
    // Gives a second report of the same end time to arrive before the exact count.
    platform_->runLoop().runFor(0.3);
    // Each registered element once, however many ways the quitting is seen.
    EXPECT_EQ(count("AXUIElementDestroyed"), 2u);

    // A gone program's elements read as nothing and do nothing.
    ax().beginCommand();
    EXPECT_TRUE(ax().attributeNames(*button).empty());
    EXPECT_FALSE(get(button, "AXTitle"));
    EXPECT_NE(ax().performAction(*button, "AXPress"), axerror::success);
    EXPECT_FALSE(ax().applicationElement(fixture_->pid()));
}

// The same reading against a program not written for these tests. Only roles are looked for, since
// its titles and layout are its own.
TEST_F(AccessibilityDesktopTest, TheWidgetFactoryIsReadable) {
    fixture_ = std::make_unique<Process>(std::vector<std::string>{"gtk3-widget-factory"});
    AXElementRef application;
    // This program prints no "ready" line, so readable children are the only sign, and it gets 20
    // seconds instead of 10.
    ASSERT_TRUE(await([&] {
        ax().beginCommand();
        application = ax().applicationElement(fixture_->pid());
        return application && !children(application).empty();
    }, 20));
    const AXElementRef window = std::get<AXElementRef>(get(application, "AXMainWindow")->value);
    EXPECT_EQ(text(get(window, "AXRole")), "AXWindow");
    EXPECT_TRUE(find(window, "AXButton"));
    EXPECT_TRUE(find(window, "AXCheckBox"));
    EXPECT_TRUE(find(window, "AXSlider"));
}

std::size_t linesHolding(SystemLog& log, const std::string& fragment) {
    // Kept in a local, because both iterators must come from the same vector.
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

// The process of the accessibility bus launcher, by its name on the session bus.
std::int32_t launcherProcess() {
    // Asks the session bus which process owns the name. Nobody owning it, or no answer within two
    // seconds, leaves no reply and the result 0, which the caller must check for. The argument
    // variant is floating and is taken over by the call; the reply belongs to this function and is
    // released here.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "GetConnectionUnixProcessID", g_variant_new("(s)", "org.a11y.Bus"),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // The "u" format writes exactly 32 bits, so the variable has to be a guint32 and is converted
    // only on return.
    guint32 process = 0;
    if (reply) g_variant_get(reply, "(u)", &process);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
    return static_cast<std::int32_t>(process);
}

TEST_F(AccessibilityDesktopTest, ALostBusIsLoggedOnceAndThenNothingIsFound) {
    const AXElementRef application = startFixture();
    ASSERT_TRUE(application);
    // The fixture must have started by now: its use of accessibility is what brings up the
    // launcher that owns the name.
    const std::int32_t launcher = launcherProcess();
    ASSERT_GT(launcher, 0);
    // The accessibility bus itself goes (its daemon is the launcher's child). A registry that
    // quits while the bus stays can crash libatspi 2.46 in its own event handling.
    std::int32_t daemon = 0;
    // The kernel lists the child processes of a thread here, separated by spaces, and the main
    // thread's id equals the process id. The first number is taken; a file that cannot be read
    // leaves 0.
    std::ifstream(fs::path("/proc") / std::to_string(launcher) / "task" / std::to_string(launcher) / "children") >> daemon;
    // More than a sanity check: kill with process 0 would signal the test's whole process group.
    ASSERT_GT(daemon, 0);
    kill(daemon, SIGKILL);
    ASSERT_TRUE(await([&] { return linesHolding(platform_->systemLog(), "until the host is started again") > 0; }));
    ax().beginCommand();
    // The fixture is still running. What is gone is the way to it, so even a live program's
    // elements now read as nothing.
    EXPECT_FALSE(ax().applicationElement(fixture_->pid()));
    EXPECT_TRUE(ax().attributeNames(*application).empty());
    EXPECT_FALSE(get(application, "AXTitle"));
    EXPECT_NE(ax().performAction(*application, "AXRaise"), axerror::success);
    EXPECT_EQ(ax().createObserver(fixture_->pid(), [](const AXElementRef&, const std::string&) {}).error, axerror::apiDisabled);
    // The failed calls above could each have logged the loss again; after a short wait there must
    // still be just the one line.
    platform_->runLoop().runFor(0.2);
    EXPECT_EQ(linesHolding(platform_->systemLog(), "until the host is started again"), 1u);
}

// Uses no fixture class, because its SetUp would offer the bus at once.
TEST(AccessibilityWithoutBusTest, ABusThatComesLaterIsFoundByTheNextUse) {
    const auto platform = createLinuxPlatform(fs::path(std::getenv("HOME")) / "Host.app");
    Accessibility& ax = platform->accessibility();
    // The first use fails for want of a bus. That failure must not be remembered for good, which
    // the rest of the test checks.
    EXPECT_FALSE(ax.applicationElement(getpid()));
    // The bus is offered before the program starts, so that GTK can find it during its own
    // start-up.
    offerAccessibilityBus();
    Process fixture({AX_FIXTURE_BINARY});
    ASSERT_TRUE(fixture.waitFor("ready"));
    // The same empty timer as in await(), which belongs to the fixture class and is not available
    // here.
    const Handle tick = platform->runLoop().scheduleRepeating(0.02, [] {});
    EXPECT_TRUE(platform->runLoop().runUntil([&] {
        ax.beginCommand();
        return ax.applicationElement(fixture.pid()) != nullptr;
    }, 10));
}

TEST(AccessibilityWithoutBusTest, CommandsFindNothingAndTheOneLineSaysWhy) {
    const auto platform = createLinuxPlatform(fs::path(std::getenv("HOME")) / "Host.app");
    Accessibility& ax = platform->accessibility();
    // Two commands with two failing calls each make four chances to log, and the line may appear
    // only once. A new command does not bring it back.
    for (int command = 0; command < 2; ++command) {
        ax.beginCommand();
        EXPECT_FALSE(ax.applicationElement(getpid()));
        EXPECT_EQ(ax.createObserver(getpid(), [](const AXElementRef&, const std::string&) {}).error, axerror::apiDisabled);
    }
    EXPECT_EQ(linesHolding(platform->systemLog(), "no accessibility bus"), 1u);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
