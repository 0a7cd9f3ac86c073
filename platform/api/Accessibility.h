#pragma once
// Other programs' user interfaces, as the accessibility interface shows them: elements with
// named attributes and actions, and observers that report what happens to them. Attribute and
// action names are the host's ("AXRole", "AXValue", "AXPress"); a backend maps its own toolkit
// to them. Positions are global coordinates (top-left of the primary screen, y down).
// Main thread only. Calls may block until the program answers or the backend's time-out ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/api/Workspace.h"

namespace kestrune::platform {

class AXElement;
using AXElementRef = std::shared_ptr<const AXElement>;

struct AXPoint { double x = 0, y = 0; friend bool operator==(const AXPoint&, const AXPoint&) = default; };
struct AXSize { double w = 0, h = 0; friend bool operator==(const AXSize&, const AXSize&) = default; };
struct AXRect { double x = 0, y = 0, w = 0, h = 0; friend bool operator==(const AXRect&, const AXRect&) = default; };
struct AXRange { std::int64_t pos = 0, len = 0; friend bool operator==(const AXRange&, const AXRange&) = default; };
// A structured value the host has no form for; it reads as the description text.
struct AXOpaque { std::string description; friend bool operator==(const AXOpaque&, const AXOpaque&) = default; };

struct AXValue;
using AXValueList = std::vector<AXValue>;

// An attribute's value. Numbers keep whether they were integers, so a count reads back as one.
struct AXValue {
    std::variant<std::string, std::int64_t, double, bool, AXValueList, AXPoint, AXSize, AXRect, AXRange, AXElementRef, AXOpaque> value;
};

// Error codes of element calls: 0 is success.
namespace axerror {
inline constexpr int success = 0;
inline constexpr int failure = -25200;
inline constexpr int illegalArgument = -25201;
inline constexpr int invalidElement = -25202;
inline constexpr int cannotComplete = -25204;      // the program did not answer in time
inline constexpr int attributeUnsupported = -25205;
inline constexpr int actionUnsupported = -25206;
inline constexpr int notificationUnsupported = -25207;
inline constexpr int apiDisabled = -25211;          // no accessibility bus
inline constexpr int noValue = -25212;
}  // namespace axerror

// One element of another program, held by reference; it may go away at any time, after which
// reads give nothing and writes fail.
class AXElement {
public:
    virtual ~AXElement();
    virtual std::int32_t processIdentifier() const = 0;
    // The same element of the same program (not merely an equal-looking one).
    virtual bool sameAs(const AXElement& other) const = 0;
    // The backend's own description, used where the role cannot be read.
    virtual std::string platformDescription() const = 0;
};

// Receives a notification on the main thread, from the main loop and never from inside another
// accessibility call: the element it concerns and the notification's name.
using AXNotificationCallback = std::function<void(const AXElementRef& element, const std::string& name)>;

// Notifications registered for one program. Destroying it drops its registrations.
class AXObserver {
public:
    virtual ~AXObserver();
    // Registers the name on the element; notificationUnsupported for a name the backend never
    // reports (logged once per name), invalidElement for an element that has gone.
    virtual int addNotification(const AXElementRef& element, const std::string& name) = 0;
    virtual int removeNotification(const AXElementRef& element, const std::string& name) = 0;
};

// One performed action, as the control channel's state shows it.
struct PerformedAXAction {
    std::int32_t processIdentifier = -1;
    std::optional<std::vector<std::int64_t>> path;  // child positions from the application
    std::string action;
};

class Accessibility {
public:
    virtual ~Accessibility();

    // The element of the program with that process, or none when there is none to reach.
    virtual AXElementRef applicationElement(std::int32_t processIdentifier) = 0;
    // The names the element lists, in the backend's order; empty for an element that has gone.
    virtual std::vector<std::string> attributeNames(const AXElement& element) = 0;
    // The value, or none when it is not listed or cannot be read.
    virtual std::optional<AXValue> attributeValue(const AXElement& element, const std::string& name) = 0;
    virtual int setAttributeValue(const AXElement& element, const std::string& name, const AXValue& value) = 0;
    virtual std::vector<std::string> actionNames(const AXElement& element) = 0;
    virtual int performAction(const AXElement& element, const std::string& name) = 0;

    // Observers for one program; none with the error code when it cannot be observed.
    struct ObserverOrError {
        std::unique_ptr<AXObserver> observer;
        int error = axerror::success;
    };
    virtual ObserverOrError createObserver(std::int32_t processIdentifier, AXNotificationCallback callback) = 0;

    // Called with an application once its user interface can be read, after it was launched.
    virtual void observeApplicationReady(std::function<void(const RunningApplication&)> ready) = 0;

    // Brackets one command: a program that failed to answer once is not asked again before the
    // next command begins.
    virtual void beginCommand() = 0;

    // The last 100 actions performed, oldest first.
    virtual std::vector<PerformedAXAction> performedActions() const = 0;
};

}  // namespace kestrune::platform
