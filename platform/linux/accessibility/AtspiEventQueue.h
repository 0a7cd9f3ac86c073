#pragma once
// AT-SPI events, taken in and handed on. libatspi calls its listeners from inside its own
// blocking calls (events that arrived meanwhile are handled before a call returns), so the
// listeners here only queue; the run loop delivers the queue in order, and never while a
// delivery is under way (a handler that waits turns the loop, and gets its events afterwards).

#include <atspi/atspi.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/api/Handle.h"
#include "platform/api/RunLoop.h"

namespace kestrune::platform::linuxdesktop {

struct EventFree {
    void operator()(AtspiEvent* event) const { g_boxed_free(ATSPI_TYPE_EVENT, event); }
};
using EventPtr = std::unique_ptr<AtspiEvent, EventFree>;

class AtspiEventQueue {
public:
    using Deliver = std::function<void(const AtspiEvent& event, const AtspiEvent* next)>;
    AtspiEventQueue(RunLoop& runLoop, Deliver deliver);
    ~AtspiEventQueue();
    AtspiEventQueue(const AtspiEventQueue&) = delete;
    AtspiEventQueue& operator=(const AtspiEventQueue&) = delete;

    // Listens for the type while any want it.
    void want(const std::string& type);
    void release(const std::string& type);

private:
    static void received(AtspiEvent* event, void* self);
    void schedule(double delay);
    void deliverQueued();
    bool holdForPartner() const;

    RunLoop& runLoop_;
    Deliver deliver_;
    AtspiEventListener* listener_;
    std::map<std::string, int> wanted_;
    struct Queued {
        EventPtr event;
        std::chrono::steady_clock::time_point arrived;
    };
    std::deque<Queued> queue_;
    Handle scheduled_;
    bool delivering_ = false;
};

}  // namespace kestrune::platform::linuxdesktop
