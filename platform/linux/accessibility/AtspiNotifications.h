#pragma once
// Observers of other programs over AT-SPI events. A registration on an application element
// takes the notification from all of that program's elements, one on another element only from
// that element. Focus repeated for the element already focused is one notification, a replaced
// text (deletion, then insertion) one value change, bounds events that change nothing none.
// A program quitting is the destruction of every element registered for it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/Accessibility.h"
#include "platform/api/RunLoop.h"
#include "platform/linux/accessibility/AtspiEventQueue.h"
#include "platform/linux/accessibility/AtspiSession.h"
#include "platform/linux/accessibility/TopLevelMoves.h"
#include "platform/linux/common/RunningApplications.h"

namespace kestrune::platform::linuxdesktop {

class AtspiNotifications {
public:
    AtspiNotifications(AtspiSession& session, RunLoop& runLoop, RunningApplications& applications);
    ~AtspiNotifications();

    Accessibility::ObserverOrError createObserver(std::int32_t processIdentifier, AXNotificationCallback callback);
    void observeApplicationReady(std::function<void(const RunningApplication&)> ready);
    // The bus was reached: launches can be watched from now on.
    void noteConnectionUsable();

private:
    class Observer;
    struct Registration {
        AXElementRef element;
        std::string name;
        bool onApplication = false;
    };
    friend class Observer;

    int add(Observer& observer, const AXElementRef& element, const std::string& name);
    int remove(Observer& observer, const AXElementRef& element, const std::string& name);
    void forget(Observer& observer);
    void startListening();

    void deliver(const AtspiEvent& event, const AtspiEvent* next);
    void deliverBounds(const AXElementRef& element, const AtspiEvent& event);
    void noteRegistryChange(const AtspiEvent& event);
    void programQuit(std::int32_t processIdentifier);
    void rereadWindows(std::int32_t processIdentifier);
    bool sameFocusAgain(const AXElementRef& element);
    bool noteDestroyed(const AtspiElement& element);
    void post(const AXElementRef& element, const std::string& name);
    void compareExtents(const AXElementRef& element, std::optional<AXRect> now, bool isWindow);
    bool isWindow(const AtspiElement& element);
    const std::string& desktopBusName();

    void noteAnnounced(std::int32_t processIdentifier);
    void noteListed(const RunningApplication& application);
    void tellReadyWhenBoth(std::int32_t processIdentifier);

    AtspiSession& session_;
    RunLoop& runLoop_;
    RunningApplications& applications_;
    std::unique_ptr<AtspiEventQueue> queue_;
    std::unique_ptr<TopLevelMoves> moves_;
    std::vector<Observer*> observers_;
    std::set<std::string> unsupportedLogged_;
    std::map<std::int32_t, std::string> focused_;           // process -> path of the focused element
    std::map<std::string, AXRect> extents_;                  // bus name + path -> last extents
    std::set<std::int32_t> quit_;
    std::set<std::string> destroyed_;
    std::function<void(const RunningApplication&)> ready_;
    std::set<std::int32_t> announced_, listed_, told_;
    Handle applicationChanges_;
    std::map<std::int32_t, Handle> movesSettling_;
    std::string desktopBusName_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune::platform::linuxdesktop
