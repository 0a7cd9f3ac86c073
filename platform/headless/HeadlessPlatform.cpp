/*
 * Assembles the headless backend: one object owns the shared facilities, the simulated desktop and
 * the simulated services, and hands them out by reference through the Platform interface. A single
 * Desktop answers for workspace, screens, input state, pasteboard, status bar, context menus and
 * observed desktop, so these share one state. Callers get a plain Platform from
 * createHeadlessPlatform. The free functions at the end cast it back to reach the simulation's own
 * controls, and give null or false for another backend.
 */
#include "platform/headless/HeadlessPlatform.h"

#include "platform/common/SharedFacilities.h"
#include "platform/common/sound/GStreamerSounds.h"
#include "platform/headless/Desktop.h"
#include "platform/headless/SimulatedAccessibility.h"
#include "platform/headless/SimulatedInput.h"
#include "platform/headless/SystemEvents.h"
#include "platform/headless/WebPages.h"
#include "platform/headless/SimulatedNotifications.h"

namespace kestrune::platform::headless {

namespace {

class HeadlessPlatform : public Platform {
public:
    // The desktop starts with the host's own application record and reports into the same
    // desktopChanges object that desktopChanges() returns. The run loop given to the other
    // simulations is likewise the one callers get from runLoop().
    explicit HeadlessPlatform(const std::filesystem::path& bundlePath)
        : shared_(bundlePath),
          desktop_(shared_.hostApplication(), shared_.desktopChanges),
          notifications_(shared_.runLoop),
          input_(desktop_),
          webViews_(shared_.runLoop),
          sounds_(sound::createGStreamerSounds(shared_.runLoop, shared_.bundle, sound::SoundOutput::Discarding)),
          accessibility_(desktop_, shared_.runLoop) {}

    RunLoop& runLoop() override { return shared_.runLoop; }
    SystemLog& systemLog() override { return shared_.systemLog; }
    UserDefaults& userDefaults() override { return shared_.userDefaults; }
    Bundle& bundle() override { return shared_.bundle; }
    Workspace& workspace() override { return desktop_; }
    Screens& screens() override { return desktop_; }
    InputState& inputState() override { return desktop_; }
    Input& input() override { return input_; }
    Pasteboard& pasteboard() override { return desktop_; }
    StatusBar& statusBar() override { return desktop_; }
    ContextMenus& contextMenus() override { return desktop_; }
    ObservedDesktop& observedDesktop() override { return desktop_; }
    LoginItems& loginItems() override { return shared_.loginItems; }
    SystemInfo& systemInfo() override { return shared_.systemInfo; }
    NotificationCenters& notificationCenters() override { return notificationCenters_; }
    ConfigurationStore& configurationStore() override { return configurationStore_; }
    // This and the next two facilities are parts of one NotificationSimulation, the object that
    // headlessNotifications gives out to control them.
    UserNotificationCenter& userNotificationCenter() override { return notifications_.center; }
    Growl& growl() override { return notifications_.growl; }
    WorkspaceRequests& workspaceRequests() override { return notifications_.workspaceRequests; }
    DesktopChanges& desktopChanges() override { return shared_.desktopChanges; }
    WebViews& webViews() override { return webViews_; }
    Sounds& sounds() override { return *sounds_; }
    Accessibility& accessibility() override { return accessibility_; }
    std::string backendName() const override { return "headless"; }

    // From here on the concrete types are returned, for the free functions below; the overrides
    // above show the same objects through their interfaces.
    Desktop& desktop() { return desktop_; }
    NotificationSimulation& notifications() { return notifications_; }
    SimulatedInput& simulatedInput() { return input_; }
    SimulatedNotificationCenters& simulatedNotificationCenters() { return notificationCenters_; }
    SimulatedConfigurationStore& simulatedConfigurationStore() { return configurationStore_; }
    HeadlessWebViews& headlessWebViews() { return webViews_; }
    SimulatedAccessibility& simulatedAccessibility() { return accessibility_; }
    // The assignment destroys the previous facility, so a reference taken earlier from sounds()
    // dangles afterwards and has to be fetched again.
    void useSounds(std::unique_ptr<Sounds> sounds) { sounds_ = std::move(sounds); }

private:
    // Members are built in this order, whatever the initialiser list says. shared_ comes first
    // because the desktop and most simulations take its run loop, bundle or change record;
    // desktop_ must precede input_ and accessibility_, which are given a reference to it.
    // Destruction runs in reverse, so the users go before what they refer to.
    SharedFacilities shared_;
    Desktop desktop_;
    SimulatedNotificationCenters notificationCenters_;
    SimulatedConfigurationStore configurationStore_;
    NotificationSimulation notifications_;
    SimulatedInput input_;
    HeadlessWebViews webViews_;
    std::unique_ptr<Sounds> sounds_;
    SimulatedAccessibility accessibility_;
};

}  // namespace

std::unique_ptr<Platform> createHeadlessPlatform(const std::filesystem::path& bundlePath) {
    return std::make_unique<HeadlessPlatform>(bundlePath);
}

// The facility is taken by value: on another backend it is destroyed when the call returns, and
// the platform is left as it was.
bool useSounds(Platform& platform, std::unique_ptr<Sounds> sounds) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    if (headless) headless->useSounds(std::move(sounds));
    return headless != nullptr;
}

// The pointer cast gives null instead of throwing when the platform is of another class. The
// result points into the platform, here and in the functions below, so it must not be used after
// the platform is destroyed.
Desktop* headlessDesktop(Platform& platform) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    return headless ? &headless->desktop() : nullptr;
}

SimulatedNotificationCenters* headlessNotificationCenters(Platform& platform) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    return headless ? &headless->simulatedNotificationCenters() : nullptr;
}

SimulatedConfigurationStore* headlessConfigurationStore(Platform& platform) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    return headless ? &headless->simulatedConfigurationStore() : nullptr;
}

NotificationSimulation* headlessNotifications(Platform& platform) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    return headless ? &headless->notifications() : nullptr;
}

SimulatedInput* headlessInput(Platform& platform) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    return headless ? &headless->simulatedInput() : nullptr;
}

HeadlessWebViews* headlessWebViews(Platform& platform) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    return headless ? &headless->headlessWebViews() : nullptr;
}

SimulatedAccessibility* headlessAccessibility(Platform& platform) {
    auto* headless = dynamic_cast<HeadlessPlatform*>(&platform);
    return headless ? &headless->simulatedAccessibility() : nullptr;
}

}  // namespace kestrune::platform::headless
