#include "Library/events/EventManager.h"

namespace kestrune {

void EventManager::registerHandler(FourCharCode eventClass, FourCharCode eventID, Handler handler) {
    handlers_[key(eventClass, eventID)] = std::move(handler);
}

bool EventManager::isRegistered(FourCharCode eventClass, FourCharCode eventID) const {
    return handlers_.count(key(eventClass, eventID)) != 0;
}

bool EventManager::dispatch(const AppleEvent& event, AppleEvent& reply) const {
    auto it = handlers_.find(key(event.eventClass, event.eventID));
    if (it == handlers_.end()) return false;
    it->second(event, reply);
    return true;
}

std::optional<Descriptor> EventManager::send(FourCharCode eventClass, FourCharCode eventID,
                                             std::optional<Descriptor> directParameter) const {
    AppleEvent event{eventClass, eventID, {}};
    if (directParameter) event.setDirectParameter(std::move(*directParameter));
    AppleEvent reply;
    if (!dispatch(event, reply)) return std::nullopt;
    return reply.takeDirectParameter();
}

}  // namespace kestrune
