#pragma once
// The table from (event class, event ID) to the operation that serves it, filled once at
// start-up. Everything that sends a command (the script, the control channel) goes through
// dispatch, on the main thread.

#include <functional>
#include <optional>
#include <unordered_map>

#include "Library/events/AppleEvent.h"

namespace kestrune {

class EventManager {
public:
    using Handler = std::function<void(const AppleEvent& event, AppleEvent& reply)>;

    // A second registration of the same pair replaces the first.
    void registerHandler(FourCharCode eventClass, FourCharCode eventID, Handler handler);
    bool isRegistered(FourCharCode eventClass, FourCharCode eventID) const;

    // False when no operation serves the pair; the reply is then untouched.
    bool dispatch(const AppleEvent& event, AppleEvent& reply) const;

    // Sends a command with the given direct parameter and gives the reply's direct parameter.
    std::optional<Descriptor> send(FourCharCode eventClass, FourCharCode eventID,
                                   std::optional<Descriptor> directParameter) const;

private:
    static std::uint64_t key(FourCharCode c, FourCharCode i) { return (std::uint64_t(c) << 32) | i; }
    std::unordered_map<std::uint64_t, Handler> handlers_;
};

}  // namespace kestrune
