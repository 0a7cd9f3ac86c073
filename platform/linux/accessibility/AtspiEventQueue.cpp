#include "platform/linux/accessibility/AtspiEventQueue.h"

#include <cstring>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// A replaced text comes as a deletion and then an insertion; a deletion waits this long for its
// insertion, so that the two make one change.
constexpr auto kPartnerWait = std::chrono::milliseconds(30);

bool isTextDeletion(const AtspiEvent& event) { return std::strcmp(event.type, "object:text-changed:delete") == 0; }

}  // namespace

AtspiEventQueue::AtspiEventQueue(RunLoop& runLoop, Deliver deliver)
    : runLoop_(runLoop), deliver_(std::move(deliver)), listener_(atspi_event_listener_new(&received, this, nullptr)) {}

AtspiEventQueue::~AtspiEventQueue() {
    for (const auto& [type, count] : wanted_) atspi_event_listener_deregister(listener_, type.c_str(), nullptr);
    g_object_unref(listener_);
}

void AtspiEventQueue::want(const std::string& type) {
    if (wanted_[type]++ > 0) return;
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener_, type.c_str(), &error)) {
        log::write("Accessibility: cannot listen for " + type + (error ? std::string(": ") + error->message : ""));
        wanted_.erase(type);
    }
    if (error) g_error_free(error);
}

void AtspiEventQueue::release(const std::string& type) {
    const auto found = wanted_.find(type);
    if (found == wanted_.end() || --found->second > 0) return;
    atspi_event_listener_deregister(listener_, type.c_str(), nullptr);
    wanted_.erase(found);
}

void AtspiEventQueue::received(AtspiEvent* event, void* self) {
    auto& queue = *static_cast<AtspiEventQueue*>(self);
    EventPtr taken(event);
    // libatspi tells of every accessible it lets go as "defunct", from no sender. Holding that
    // event would bring the accessible back, to be let go and told of again when the event goes.
    if (!event->sender && event->type && std::strstr(event->type, "defunct")) return;
    queue.queue_.push_back({std::move(taken), std::chrono::steady_clock::now()});
    if (!queue.scheduled_) queue.schedule(0);
}

void AtspiEventQueue::schedule(double delay) {
    scheduled_ = runLoop_.performAfterDelay(delay, [this] {
        scheduled_ = Handle();
        deliverQueued();
    });
}

bool AtspiEventQueue::holdForPartner() const {
    return queue_.size() == 1 && isTextDeletion(*queue_.front().event) &&
           std::chrono::steady_clock::now() - queue_.front().arrived < kPartnerWait;
}

void AtspiEventQueue::deliverQueued() {
    if (delivering_) return;
    delivering_ = true;
    while (!queue_.empty()) {
        if (holdForPartner()) {
            schedule(std::chrono::duration<double>(kPartnerWait).count());
            break;
        }
        Queued front = std::move(queue_.front());
        queue_.pop_front();
        deliver_(*front.event, queue_.empty() ? nullptr : queue_.front().event.get());
    }
    delivering_ = false;
}

}  // namespace kestrune::platform::linuxdesktop
