/*
 * Finds the operation for a class and ID pair and runs it on events or on packed units. A command
 * keeps both an event handler and its bare serving function, so dispatchPacked can skip building
 * events for it; a plain handler gets temporary events instead. Both routes answer false when the
 * pair is not registered.
 */
#include "Library/events/EventManager.h"

namespace kestrune {

void EventManager::registerHandler(FourCharCode eventClass, FourCharCode eventID, Handler handler) {
    handlers_[key(eventClass, eventID)] = Entry{std::move(handler), std::nullopt, {}};
}

void EventManager::registerCommand(const CommandSpec& command, CommandServer serve) {
    // Braced initializers run left to right, so the handler gets its copy of serve before the last
    // member moves it away.
    handlers_[key(command.eventClass, command.eventID)] =
        Entry{makeCommandHandler(command, serve), command, std::move(serve)};
}

bool EventManager::isRegistered(FourCharCode eventClass, FourCharCode eventID) const {
    return handlers_.count(key(eventClass, eventID)) != 0;
}

bool EventManager::dispatch(const AppleEvent& event, AppleEvent& reply) const {
    auto it = handlers_.find(key(event.eventClass, event.eventID));
    if (it == handlers_.end()) return false;
    it->second.handler(event, reply);
    return true;
}

bool EventManager::dispatchPacked(FourCharCode eventClass, FourCharCode eventID, std::u16string_view packed,
                                  CommandReply& reply) const {
    auto it = handlers_.find(key(eventClass, eventID));
    if (it == handlers_.end()) return false;
    const Entry& entry = it->second;
    if (entry.command) {
        serveCommand(*entry.command, entry.serve, packed, reply);
        return true;
    }
    AppleEvent event{eventClass, eventID, {}};
    if (!packed.empty()) event.packedDirect.assign(packed);
    AppleEvent replyEvent;
    entry.handler(event, replyEvent);
    // Needed because the temporary event dies here; this also clears whatever reply held before.
    reply.takeFrom(replyEvent);
    return true;
}

std::optional<Descriptor> EventManager::send(FourCharCode eventClass, FourCharCode eventID,
                                             std::optional<Descriptor> directParameter) const {
    AppleEvent event{eventClass, eventID, {}};
    if (directParameter) event.setDirectParameter(std::move(*directParameter));
    AppleEvent reply;
    // The caller cannot tell an unserved pair from a command that replied nothing: both give
    // nullopt.
    if (!dispatch(event, reply)) return std::nullopt;
    return reply.takeDirectParameter();
}

}  // namespace kestrune
