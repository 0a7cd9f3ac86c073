#pragma once
// What every part of the backend shares: the connection, the call gate of the command under
// way, and the elements it hands out (each knowing its program's process).

#include <atspi/atspi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/Accessibility.h"
#include "platform/linux/accessibility/AtspiConnection.h"
#include "platform/linux/accessibility/AtspiElement.h"
#include "platform/linux/accessibility/CallGate.h"

namespace kestrune::platform::linuxdesktop {

// Bounds against programs that answer wrongly.
inline constexpr int kMaxChildren = 10000;
inline constexpr int kMaxAncestors = 1000;

class AtspiSession {
public:
    explicit AtspiSession(GDBusConnection* sessionBus) : connection(sessionBus) {}

    AtspiConnection connection;
    CallGate gate;

    // Asks the element's program, through the gate.
    template <class Call>
    auto ask(const AtspiElement& element, Call&& call) {
        return gate.ask(element.busName(), std::forward<Call>(call));
    }

    // The error for an element whose facts could not be read: gone, or its program not answering.
    int unreadableElementError(const AtspiElement& element) const {
        return gate.mayAsk(element.busName()) ? axerror::invalidElement : axerror::cannotComplete;
    }
    // The error code of a call that changes the element: done, refused, or not answered.
    int outcomeOf(std::optional<gboolean> done) const {
        if (done) return *done ? axerror::success : axerror::failure;
        return gate.lastOutcome() == CallOutcome::unanswered ? axerror::cannotComplete : axerror::failure;
    }

    // An element for an accessible, which keeps a reference of its own.
    AXElementRef retain(AtspiAccessible* accessible, std::int32_t processIdentifier, const std::string& busName = "");

    // The process of a program on the accessibility bus (asked of the bus once), -1 if unknown.
    std::int32_t processOf(AtspiAccessible* accessible);
    std::int32_t processOf(const std::string& busName, AtspiAccessible* accessible);
    // The registry's applications (the desktop's children) with their processes.
    std::vector<std::pair<GObjectRef<AtspiAccessible>, std::int32_t>> applications();
    void forgetProgram(const std::string& busName) { processes_.erase(busName); }
    // Logs a bound that was reached, once per kind.
    void noteBound(const std::string& what);

private:
    std::map<std::string, std::int32_t> processes_;
    std::map<std::string, bool> boundsLogged_;
};

}  // namespace kestrune::platform::linuxdesktop
