#pragma once
// The simulated programs' user interfaces of the headless backend: element trees the control
// channel describes, changes and removes, with the notifications those changes imply.
//
// An application's tree starts at its application element (role AXApplication). Each element
// has its given attributes; AXRole, AXParent, AXChildren, AXWindow and, on the application,
// AXWindows, AXMainWindow, AXFocusedWindow and AXFocusedUIElement follow from the tree. Only
// "settable" attributes take writes and only listed actions can be performed. Notifications go
// to the observers of the element's program that registered the name on the element or on the
// application element, later from the main loop, in the order they were posted.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/Accessibility.h"
#include "platform/api/RunLoop.h"

namespace kestrune::platform {
class Platform;
}

namespace kestrune::platform::headless {

class Desktop;

// An element as a simulated program describes it.
struct SimulatedElementDescription {
    std::string role;
    std::vector<std::pair<std::string, AXValue>> attributes;  // in the order they are listed
    std::vector<std::string> settable;
    std::vector<std::string> actions;
    std::vector<SimulatedElementDescription> children;
};

// Child positions from the application element: {} is the application, {0, 2} the third child
// of its first child.
using SimulatedElementPath = std::vector<std::int64_t>;

class SimulatedAccessibility : public Accessibility {
public:
    SimulatedAccessibility(Desktop& desktop, RunLoop& runLoop);
    ~SimulatedAccessibility() override;

    AXElementRef applicationElement(std::int32_t processIdentifier) override;
    std::vector<std::string> attributeNames(const AXElement& element) override;
    std::optional<AXValue> attributeValue(const AXElement& element, const std::string& name) override;
    int setAttributeValue(const AXElement& element, const std::string& name, const AXValue& value) override;
    std::vector<std::string> actionNames(const AXElement& element) override;
    int performAction(const AXElement& element, const std::string& name) override;
    ObserverOrError createObserver(std::int32_t processIdentifier, AXNotificationCallback callback) override;
    void observeApplicationReady(std::function<void(const RunningApplication&)> ready) override;
    void beginCommand() override {}
    std::vector<PerformedAXAction> performedActions() const override;

    // What the simulated programs do. Each returns false with the reason when it cannot be done.
    // A launch: the application joins the desktop's running applications with its tree (one
    // already running under that process quits first), and the ready observer hears of it.
    bool launch(RunningApplication application, SimulatedElementDescription tree, std::string& error);
    // Every element of the program is destroyed, then the program leaves the running applications.
    bool quit(std::int32_t processIdentifier, std::string& error);
    // The program changes attributes of an element and posts what that implies: AXValue
    // AXValueChanged, AXTitle AXTitleChanged, AXFocused true AXFocusedUIElementChanged (the element
    // focused before loses its focus), a window's AXPosition or AXSize AXWindowMoved or
    // AXWindowResized, another element's AXMoved or AXResized. A value set again unchanged posts
    // nothing.
    bool change(std::int32_t processIdentifier, const SimulatedElementPath& path,
                const std::vector<std::pair<std::string, AXValue>>& attributes, std::string& error);
    // Appends a child to the element at the path; a window added to the application posts
    // AXWindowCreated, any other element AXCreated.
    bool add(std::int32_t processIdentifier, const SimulatedElementPath& parent, SimulatedElementDescription element,
             std::string& error);
    // The element and everything under it are destroyed (AXUIElementDestroyed for each).
    bool remove(std::int32_t processIdentifier, const SimulatedElementPath& path, std::string& error);
    bool notify(std::int32_t processIdentifier, const SimulatedElementPath& path, const std::string& name,
                std::string& error);
    // The program's tree as it is now, writes applied.
    std::optional<SimulatedElementDescription> tree(std::int32_t processIdentifier) const;

    struct Node;
    struct ObserverState;

private:
    struct Delivery {
        std::weak_ptr<ObserverState> observer;
        AXElementRef element;
        std::string name;
    };

    std::shared_ptr<Node> nodeOf(const AXElement& element) const;
    std::shared_ptr<Node> nodeAt(std::int32_t processIdentifier, const SimulatedElementPath& path,
                                 std::string& error) const;
    std::shared_ptr<Node> rootOf(const Node& node) const;
    AXElementRef elementFor(const std::shared_ptr<Node>& node) const;
    std::optional<AXValue> derivedValue(const std::shared_ptr<Node>& node, const std::string& name) const;
    // Sets one attribute, posting what it implies.
    void apply(const std::shared_ptr<Node>& node, const std::string& name, AXValue value);
    void destroy(const std::shared_ptr<Node>& node);
    void post(const std::shared_ptr<Node>& node, const std::string& name);
    void deliverPosted();

    Desktop& desktop_;
    RunLoop& runLoop_;
    std::map<std::int32_t, std::shared_ptr<Node>> applications_;
    std::vector<std::weak_ptr<ObserverState>> observers_;
    std::deque<Delivery> posted_;
    Handle delivery_;
    std::function<void(const RunningApplication&)> ready_;
    std::deque<PerformedAXAction> performed_;
};

// The simulated accessibility of a headless platform; nullptr for any other backend.
SimulatedAccessibility* headlessAccessibility(Platform& platform);

}  // namespace kestrune::platform::headless
