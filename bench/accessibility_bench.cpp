// Other programs' elements over AT-SPI, through the platform's interface against bare libatspi,
// one run each (a walk fills libatspi's cache, which is cleared before every run):
// - finding the one button named "Button 499" among 500 in a GTK 3 window: the host's "SetE"
//   path search (window, scrolled area, viewport, box, then the title) against a bare depth-first
//   walk of the tree by children and name;
// - a slider's value change, from the program's change to the observer's callback, against a
//   bare libatspi listener for the same event.
// Run inside tests/desktop/desktop-session.sh (it offers the accessibility bus to the session).
#include <atspi/atspi.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/automation/ElementPath.h"
#include "app/automation/UIElementUtilities.h"
#include "bench/support/RatioReporter.h"
#include "platform/linux/LinuxPlatform.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrune::platform;

// The bare walk compares names with this, while findWithSetEPath spells the same title out in its
// pattern; change both together.
const char* const kWanted = "Button 499";

// A fixture program with its standard input held open (it quits when that closes).
class Fixture {
public:
    explicit Fixture(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), AX_FIXTURE_BINARY);
        // These pointers lead into the strings of arguments, so the vector must not change between
        // here and the spawn. The closing null ends the list.
        std::vector<gchar*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Without G_SPAWN_DO_NOT_REAP_CHILD the destructor could not wait for this pid. The
        // child's standard output is discarded, which keeps it out of the benchmark's report.
        g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, &pid_, &input_,
                                 nullptr, nullptr, nullptr);
    }
    ~Fixture() {
        // Closing the input asks the program to quit and the signal ends it if it has not; waitpid
        // blocks until it is gone, so it has to come last.
        close(input_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // The length counts the newline but not the terminating null: "value 31" has 8 characters and
    // goes out as 9 bytes.
    void say(const std::string& line) { [[maybe_unused]] auto written = write(input_, (line + "\n").data(), line.size() + 1); }
    std::int32_t pid() const { return pid_; }

private:
    GPid pid_ = 0;
    int input_ = -1;
};

// Member order matters: the fixtures are declared first, so both are started before the
// constructor body looks for them, and the platform and its elements are released before the
// programs are stopped.
struct Desktop {
    Desktop() {
        // Lets the session bus start the accessibility launcher when its name is first asked for.
        // The stream is a temporary, so the file is written and closed before the platform is
        // created on the next line.
        std::ofstream(fs::path(std::getenv("KESTRUNE_TEST_SERVICES")) / "org.a11y.Bus.service")
            << "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n";
        platform = linuxdesktop::createLinuxPlatform(fs::path(std::getenv("HOME")) / "Bench.app");
        application = awaitApplication(buttons);
        sliderApplication = awaitApplication(slider);
    }
    AXElementRef awaitApplication(const Fixture& fixture) {
        AXElementRef found;
        // The timer's work is empty: it gives the run loop a reason to wake every 20 ms, so the
        // condition below is tested again even when nothing else happens.
        const Handle tick = platform->runLoop().scheduleRepeating(0.02, [] {});
        // An application element without a main window does not end the wait, because the path
        // search starts from the application's windows. The wait gives up after 20 seconds.
        platform->runLoop().runUntil([&] {
            platform->accessibility().beginCommand();
            found = platform->accessibility().applicationElement(fixture.pid());
            return found && platform->accessibility().attributeValue(*found, "AXMainWindow");
        }, 20);
        if (!found) std::fprintf(stderr, "the fixture did not join the accessibility bus\n");
        return found;
    }

    Fixture buttons{{"--buttons", "500"}};
    Fixture slider{{}};
    std::unique_ptr<Platform> platform;
    AXElementRef application, sliderApplication;
};

// Built on the first call, so main can check the environment before any program is started. All
// four benchmarks share the one instance and its two fixtures.
Desktop& desktop() {
    static Desktop shared;
    return shared;
}

// "SetE" ["Bench", path] as the command resolves it.
std::size_t findWithSetEPath(Accessibility& ax, const RunningApplication& application) {
    // The utilities and the path are made anew in each call, so building them is part of the
    // measured time.
    kestrune::UIElementUtilities utilities(ax);
    kestrune::List path;
    // The items go in pairs, an attribute and what it has to match, one pair for each level down.
    // The anchors in the last one ask for the whole title.
    for (const char* item : {"AXWindows", "", "AXRole", "ScrollArea", "AXRole", "Group", "AXRole", "Group", "AXTitle",
                             "^Button 499$"})
        path.push_back(kestrune::Value(std::string(item)));
    return kestrune::getElementFromApp(utilities, {application}, path, nullptr, {}).size();
}

// Returns the first match in depth-first order with a reference the caller must release, or null.
// A child is compared before its own children are searched.
AtspiAccessible* findBare(AtspiAccessible* root) {
    const int count = atspi_accessible_get_child_count(root, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(root, i, nullptr);
        if (!child) continue;
        gchar* name = atspi_accessible_get_name(child, nullptr);
        // A null name is ruled out first, since a std::string cannot be made from one.
        const bool wanted = name && std::string(name) == kWanted;
        g_free(name);
        if (wanted) return child;
        AtspiAccessible* below = findBare(child);
        // The child can be released before returning because a match below it carries a reference
        // of its own.
        g_object_unref(child);
        if (below) return below;
    }
    return nullptr;
}

// Finds the application by process id and returns it with a reference the caller must release, or
// null if none matches. Applications passed over on the way are released at once.
AtspiAccessible* bareApplication(std::int32_t pid) {
    AtspiAccessible* desktopRoot = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    for (int i = 0; !found && i < atspi_accessible_get_child_count(desktopRoot, nullptr); ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktopRoot, i, nullptr);
        if (application && atspi_accessible_get_process_id(application, nullptr) == guint(pid)) found = application;
        else if (application) g_object_unref(application);
    }
    g_object_unref(desktopRoot);
    return found;
}

void BM_FindButtonWithSetE(benchmark::State& state) {
    Desktop& shared = desktop();
    Accessibility& ax = shared.platform->accessibility();
    AtspiAccessible* root = bareApplication(shared.buttons.pid());
    RunningApplication application;
    application.processIdentifier = shared.buttons.pid();
    for (auto _ : state) {
        // Clearing the cache and beginning the command stay outside the measured time. The root
        // serves only for the clearing here; the search itself goes by the process id.
        state.PauseTiming();
        atspi_accessible_clear_cache(root);
        ax.beginCommand();
        state.ResumeTiming();
        // Exactly one match is required, so a path that also fitted a second element would fail
        // the run just as an empty result does.
        if (findWithSetEPath(ax, application) != 1) state.SkipWithError("not found");
    }
    g_object_unref(root);
}
BENCHMARK(BM_FindButtonWithSetE)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FindButtonBareLibatspi(benchmark::State& state) {
    desktop();
    AtspiAccessible* root = bareApplication(desktop().buttons.pid());
    for (auto _ : state) {
        state.PauseTiming();
        atspi_accessible_clear_cache(root);
        state.ResumeTiming();
        AtspiAccessible* found = findBare(root);
        if (!found) state.SkipWithError("not found");
        else g_object_unref(found);
    }
    g_object_unref(root);
}
BENCHMARK(BM_FindButtonBareLibatspi)->Iterations(1)->Unit(benchmark::kMillisecond);

// Turns the main loop until done holds (10 s at most).
void turnUntil(const std::function<bool()>& done) {
    // Monotonic time counts microseconds, so the limit is 10,000,000 of them, and setting the
    // system clock does not move it.
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
}

void BM_ValueChangeToObserverCallback(benchmark::State& state) {
    Desktop& shared = desktop();
    Accessibility& ax = shared.platform->accessibility();
    bool arrived = false;
    // The callback writes to arrived through a reference, so arrived is declared before the
    // observer and outlives it. The observer has to stay alive until the loop below has ended.
    auto created = ax.createObserver(shared.slider.pid(), [&](const AXElementRef&, const std::string&) { arrived = true; });
    created.observer->addNotification(shared.sliderApplication, "AXValueChanged");
    // Its registration reaches the program through the registry; let it settle first.
    shared.platform->runLoop().runFor(0.3);
    // The first value sent is 31, while the bare benchmark begins at 61. Both drive the same
    // slider, and the separate ranges make each message a real change rather than a repeat.
    int value = 30;
    for (auto _ : state) {
        // Reset before the message is sent; a flag left over from an earlier change would end the
        // wait at once.
        arrived = false;
        shared.slider.say("value " + std::to_string(++value));
        turnUntil([&] { return arrived; });
        if (!arrived) state.SkipWithError("no notification");
    }
}
BENCHMARK(BM_ValueChangeToObserverCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ValueChangeBareLibatspi(benchmark::State& state) {
    Desktop& shared = desktop();
    bool arrived = false;
    AtspiEventListener* listener = atspi_event_listener_new(
        [](AtspiEvent* event, void* flag) {
            *static_cast<bool*>(flag) = true;
            // The event belongs to the callback, which has to free it.
            g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        &arrived, nullptr);
    atspi_event_listener_register(listener, "object:property-change:accessible-value", nullptr);
    // Its registration reaches the program through the registry; let it settle first.
    shared.platform->runLoop().runFor(0.3);
    int value = 60;
    for (auto _ : state) {
        arrived = false;
        shared.slider.say("value " + std::to_string(++value));
        turnUntil([&] { return arrived; });
        if (!arrived) state.SkipWithError("no event");
    }
    // Must name the same event as the registration, and must come before arrived goes out of
    // scope, because the callback writes through a pointer to it.
    atspi_event_listener_deregister(listener, "object:property-change:accessible-value", nullptr);
    g_object_unref(listener);
}
BENCHMARK(BM_ValueChangeBareLibatspi)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Checked before any benchmark runs, since the shared desktop builds a path from
    // KESTRUNE_TEST_SERVICES without testing it for null.
    if (!std::getenv("DISPLAY") || !std::getenv("KESTRUNE_TEST_SERVICES")) {
        std::fprintf(stderr, "run inside tests/desktop/desktop-session.sh: it needs a display and a private session bus\n");
        return 2;
    }
    // Each pair is the measured benchmark and its baseline. The names carry the suffix that
    // Iterations(1) adds, so changing the iteration count above means changing them here too.
    return kestrune::bench::runWithRatios(argc, argv,
                                          {{"BM_FindButtonWithSetE/iterations:1", "BM_FindButtonBareLibatspi/iterations:1"},
                                           {"BM_ValueChangeToObserverCallback/iterations:1", "BM_ValueChangeBareLibatspi/iterations:1"}});
}
