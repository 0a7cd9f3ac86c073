#include "platform/headless/SimulatedNotifications.h"

#include <algorithm>

#include "Library/Log.h"

namespace kestrune::platform::headless {

SimulatedNotificationCenter::SimulatedNotificationCenter(RunLoop& runLoop, NotificationIds& ids)
    : runLoop_(runLoop), ids_(ids) {}

SimulatedNotificationCenter::~SimulatedNotificationCenter() = default;

Handle SimulatedNotificationCenter::setDelegate(ActivationHandler handler) {
    delegate_ = std::move(handler);
    return Handle([this] { delegate_ = nullptr; });
}

void SimulatedNotificationCenter::scheduleNotification(UserNotification notification) {
    auto entry = std::make_unique<Entry>();
    // The posting number is taken at scheduling, the id at delivery, so the two orders can differ.
    // If A is scheduled with a delay of 5 and then B with 0, A has the earlier posting number but
    // B draws its id first.
    entry->scheduled.postingNumber = nextNotificationPostingNumber();
    // Read before the move below, which may leave the notification emptied.
    const double delay = notification.deliveryDelay;
    entry->scheduled.notification = std::move(notification);
    // Each entry has its own heap allocation, so this reference, which the timer closure keeps,
    // stays good while the list of pointers grows.
    Entry& scheduled = *entry;
    entries_.push_back(std::move(entry));
    if (delay <= 0)
        deliver(scheduled);
    else
        scheduled.deliveryTimer = runLoop_.performAfterDelay(delay, [this, &scheduled] { deliver(scheduled); });
}

void SimulatedNotificationCenter::deliver(Entry& entry) {
    entry.scheduled.id = ids_.next();
    entry.scheduled.delivered = true;
    // The timer has no more work, also when deliverWaitingNotifications got here before the delay
    // ran out. A second delivery would replace the id.
    entry.deliveryTimer.reset();
}

void SimulatedNotificationCenter::removeDeliveredNotification(std::uint32_t id) {
    std::erase_if(entries_, [id](const auto& entry) { return entry->scheduled.id == id; });
}

// Includes entries still waiting for their delay; the delivered flag tells them apart.
std::vector<ScheduledNotification> SimulatedNotificationCenter::notifications() const {
    std::vector<ScheduledNotification> all;
    for (const auto& entry : entries_) all.push_back(entry->scheduled);
    return all;
}

// The argument is ignored: whatever is still waiting is delivered at once, in scheduling order,
// however much of its delay is left.
void SimulatedNotificationCenter::deliverWaitingNotifications(double) {
    for (auto& entry : entries_)
        if (!entry->scheduled.delivered) deliver(*entry);
}

bool SimulatedNotificationCenter::holds(std::uint32_t id) const {
    return std::any_of(entries_.begin(), entries_.end(), [id](const auto& entry) { return entry->scheduled.id == id; });
}

bool SimulatedNotificationCenter::activate(std::uint32_t id, ActivationType type) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [id](const auto& entry) { return entry->scheduled.id == id; });
    if (found == entries_.end()) return false;
    // The id and user info are copied out first, because erasing the entry destroys them.
    NotificationActivation activation{id, type, (*found)->scheduled.notification.userInfo, std::nullopt};
    // The notification leaves the screen however it was activated; the delegate's removal is
    // then a no-op.
    entries_.erase(found);
    // Called last, with no iterator in use, so the delegate may schedule or remove notifications
    // itself. The result is true even when no delegate is set.
    if (delegate_) delegate_(activation);
    return true;
}

SimulatedGrowl::SimulatedGrowl(NotificationIds& ids) : ids_(ids) {}

Handle SimulatedGrowl::setDelegate(GrowlDelegate delegate) {
    delegate_ = std::move(delegate);
    registerWithDelegate();
    return Handle([this] { delegate_ = {}; });
}

// Does nothing until Growl runs and the delegate offers a dictionary. Both setDelegate and
// setRunning come here, so either may happen first.
void SimulatedGrowl::registerWithDelegate() {
    if (running_ && delegate_.registrationDictionaryForGrowl) registration_ = delegate_.registrationDictionaryForGrowl();
}

void SimulatedGrowl::setRunning(bool running) {
    running_ = running;
    // A registration survives a stop, so a restart does not ask for it again. A new delegate set
    // while running does replace it.
    if (running_ && !registration_) registerWithDelegate();
}

void SimulatedGrowl::notify(GrowlNotification notification) {
    // A dropped notification uses up neither a posting number nor an id, and is not kept for a
    // later start.
    if (!running_) {
        log::write("Growl: not running; the notification \"" + notification.title + "\" is dropped");
        return;
    }
    shown_.push_back({nextNotificationPostingNumber(), ids_.next(), std::move(notification)});
}

bool SimulatedGrowl::holds(std::uint32_t id) const {
    return std::any_of(shown_.begin(), shown_.end(), [id](const auto& shown) { return shown.id == id; });
}

bool SimulatedGrowl::click(std::uint32_t id, bool onContents) {
    const auto found = std::find_if(shown_.begin(), shown_.end(), [id](const auto& shown) { return shown.id == id; });
    if (found == shown_.end()) return false;
    // Copied because the erase destroys the notification, while the delegate is told only
    // afterwards.
    const Value clickContext = found->notification.clickContext;
    shown_.erase(found);
    // A click elsewhere than on the contents just closes the notification, and still returns true.
    if (onContents && delegate_.growlNotificationWasClicked) delegate_.growlNotificationWasClicked(clickContext);
    return true;
}

void RecordingWorkspaceRequests::record(std::string request, std::string target, const LaunchContext& context) {
    requests_.push_back({std::move(request), std::move(target), context.activationToken});
}

void RecordingWorkspaceRequests::openURL(const std::string& url, const LaunchContext& context) {
    record("openURL", url, context);
}

void RecordingWorkspaceRequests::selectFile(const std::filesystem::path& path, const LaunchContext& context) {
    record("selectFile", path.string(), context);
}

void RecordingWorkspaceRequests::openFile(const std::filesystem::path& path, const LaunchContext& context) {
    record("openFile", path.string(), context);
}

void RecordingWorkspaceRequests::activateApplication(const RunningApplication& application,
                                                     const LaunchContext& context) {
    // The target is the first of name, bundle identifier and process identifier that is present:
    // process 42 with neither of the others is recorded as "42". A name that is present but empty
    // is used as it is.
    record("activateApplication",
           application.localizedName.value_or(
               application.bundleIdentifier.value_or(std::to_string(application.processIdentifier))),
           context);
}

void RecordingWorkspaceRequests::launchApplication(const std::string& name, const LaunchContext& context) {
    record("launchApplication", name, context);
}

void RecordingWorkspaceRequests::showSearchResults(const std::string& query, const LaunchContext& context) {
    record("showSearchResults", query, context);
}

}  // namespace kestrune::platform::headless
