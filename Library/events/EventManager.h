#pragma once
// The table from (event class, event ID) to the operation that serves it, filled once at
// start-up. Everything that sends a command (the script, the control channel) goes through
// dispatch, on the main thread.

#include <functional>
#include <optional>
#include <unordered_map>

#include "Library/events/AppleEvent.h"
#include "Library/events/Command.h"

namespace kestrune {

class EventManager {
public:
    using Handler = std::function<void(const AppleEvent& event, AppleEvent& reply)>;

    // A second registration of the same pair replaces the first.
    void registerHandler(FourCharCode eventClass, FourCharCode eventID, Handler handler);
    // A command served under the conventions (Command.h), which a packed parameter reaches
    // without events.
    void registerCommand(const CommandSpec& command, CommandServer serve);
    bool isRegistered(FourCharCode eventClass, FourCharCode eventID) const;

    // False when no operation serves the pair; the reply is then untouched.
    bool dispatch(const AppleEvent& event, AppleEvent& reply) const;
    // The same for a direct parameter a script's side packed (empty units: none), with the reply's
    // direct parameter in `reply`: a command reads the units as they are, an operation that takes
    // events gets them in one.
    bool dispatchPacked(FourCharCode eventClass, FourCharCode eventID, std::u16string_view packed,
                        CommandReply& reply) const;

    // Sends a command with the given direct parameter and gives the reply's direct parameter.
    std::optional<Descriptor> send(FourCharCode eventClass, FourCharCode eventID,
                                   std::optional<Descriptor> directParameter) const;

private:
    static std::uint64_t key(FourCharCode c, FourCharCode i) { return (std::uint64_t(c) << 32) | i; }
    struct Entry {
        Handler handler;  // for events
        std::optional<CommandSpec> command;  // set for a command, served by `serve`
        CommandServer serve;
    };
    std::unordered_map<std::uint64_t, Entry> handlers_;
};

}  // namespace kestrune
