/*
 * Turns AT-SPI events, window moves and application changes into notifications for the registered
 * observers. startListening sets up the three sources once; events then pass from queue_ through
 * deliver, which finds the program and the event's meaning, to post, which calls the observers.
 * Moves and resizes take a detour through compareExtents, which posts only what differs from the
 * last known rectangle. Each registration holds a counted want on the queue for its event types,
 * so whatever drops a registration must release them. Launches are told separately, once a program
 * is both on the bus and in the workspace's list.
 */
#include "platform/linux/accessibility/AtspiNotifications.h"

#include <algorithm>
#include <cstring>

#include "Library/Log.h"
#include "platform/linux/accessibility/ElementFacts.h"
#include "platform/linux/accessibility/ElementTree.h"
#include "platform/linux/accessibility/NotificationTable.h"
#include "platform/linux/accessibility/RoleMapping.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// A window manager sends a burst of ConfigureNotify while a window is dragged.
constexpr double kMoveSettle = 0.05;
// Destroyed elements remembered so that the several events of one destruction tell of it once.
constexpr std::size_t kDestroyedKept = 1000;

// The cast is unchecked, so it is meant only for elements of this backend: those the session made
// and those add has let through.
const AtspiElement& atspi(const AXElementRef& element) { return static_cast<const AtspiElement&>(*element); }

// The key of destroyed_, focused_ and extents_. No separator is needed, since a bus name holds no
// slash and a path starts with one: ":1.42" and "/a/7" give ":1.42/a/7".
std::string identityOf(const AtspiElement& element) { return element.busName() + element.path(); }

// What any_data holds depends on the event, so its type is checked before it is read. The result
// is borrowed from the event and must be retained to outlive it.
AtspiAccessible* childOf(const AtspiEvent& event) {
    if (!G_VALUE_HOLDS(&event.any_data, ATSPI_TYPE_ACCESSIBLE)) return nullptr;
    return static_cast<AtspiAccessible*>(g_value_get_object(&event.any_data));
}

bool sameSource(const AtspiEvent& a, const AtspiEvent& b) {
    return a.source && b.source && busNameOf(a.source) == busNameOf(b.source) && pathOf(a.source) == pathOf(b.source);
}

bool is(const AtspiEvent& event, const char* type) { return event.type && std::strcmp(event.type, type) == 0; }

}  // namespace

// The host owns the observer while observers_ keeps a plain pointer to it, so the destructor has
// to take that pointer out. ownerAlive is asked before each use of owner, because the observer may
// outlive it.
class AtspiNotifications::Observer final : public AXObserver {
public:
    Observer(AtspiNotifications& owner, std::int32_t processIdentifier, AXNotificationCallback callback)
        : owner(owner), ownerAlive(owner.alive_), processIdentifier(processIdentifier), callback(std::move(callback)) {}
    ~Observer() override {
        if (!ownerAlive.expired()) owner.forget(*this);
    }
    int addNotification(const AXElementRef& element, const std::string& name) override {
        return ownerAlive.expired() ? axerror::apiDisabled : owner.add(*this, element, name);
    }
    int removeNotification(const AXElementRef& element, const std::string& name) override {
        return ownerAlive.expired() ? axerror::apiDisabled : owner.remove(*this, element, name);
    }

    AtspiNotifications& owner;
    // An observer the host keeps after the backend went registers nothing.
    const std::weak_ptr<bool> ownerAlive;
    const std::int32_t processIdentifier;
    const AXNotificationCallback callback;
    std::vector<Registration> registrations;
};

AtspiNotifications::AtspiNotifications(AtspiSession& session, RunLoop& runLoop, RunningApplications& applications)
    : session_(session), runLoop_(runLoop), applications_(applications) {}

// The sources go first, so that none of them can call in here while the remaining members are
// being destroyed.
AtspiNotifications::~AtspiNotifications() {
    applicationChanges_.reset();
    moves_.reset();
    queue_.reset();
}

Accessibility::ObserverOrError AtspiNotifications::createObserver(std::int32_t processIdentifier,
                                                                 AXNotificationCallback callback) {
    // The bus is tested before the arguments, so without one even a bad process id gives
    // apiDisabled.
    if (!session_.connection.usable()) return {nullptr, axerror::apiDisabled};
    if (processIdentifier <= 0 || !callback) return {nullptr, axerror::illegalArgument};
    startListening();
    auto observer = std::make_unique<Observer>(*this, processIdentifier, std::move(callback));
    observers_.push_back(observer.get());
    return {std::move(observer), axerror::success};
}

void AtspiNotifications::observeApplicationReady(std::function<void(const RunningApplication&)> ready) {
    ready_ = std::move(ready);
    // Watching launches is a use: the bus starts now (or with the next use, when it is not there yet).
    if (session_.connection.usable()) startListening();
}

// Takes up a ready_ that was stored while the bus could not be used. Repeated calls cost nothing,
// as startListening returns once it has run.
void AtspiNotifications::noteConnectionUsable() {
    if (ready_) startListening();
}

void AtspiNotifications::startListening() {
    // queue_ doubles as the mark that listening has begun, and it stays set until destruction.
    if (queue_) return;
    queue_ = std::make_unique<AtspiEventQueue>(runLoop_, [this](const AtspiEvent& event, const AtspiEvent* next) {
        deliver(event, next);
    });
    // The registry announces programs joining and leaving as children of its desktop.
    queue_->want("object:children-changed");
    // Looks at the registrations at the time it is called, so later additions and removals count.
    const auto watchingWindows = [this] {
        return std::any_of(observers_.begin(), observers_.end(), [](const Observer* observer) {
            return std::any_of(observer->registrations.begin(), observer->registrations.end(),
                               [](const Registration& registration) { return isMoveOrResize(registration.name); });
        });
    };
    moves_ = std::make_unique<TopLevelMoves>(watchingWindows, [this](std::int32_t process) {
        // Settles a drag's burst of moves into one reading of the program's windows.
        if (movesSettling_.contains(process)) return;
        // Moves at 0, 10 and 40 ms make one reading at about 50 ms, which sees where the window
        // got to; a move at 60 ms starts the next wait. The entry is erased before the reading, so
        // a move that comes in during it is not swallowed.
        movesSettling_[process] = runLoop_.performAfterDelay(kMoveSettle, [this, process] {
            movesSettling_.erase(process);
            rereadWindows(process);
        });
    });
    applicationChanges_ = applications_.observe([this](const ApplicationChange& change) {
        const std::int32_t process = change.application.processIdentifier;
        if (change.kind == ApplicationChange::Kind::launched) noteListed(change.application);
        if (change.kind == ApplicationChange::Kind::terminated) {
            // Observers are told first, then the launch records are cleared, so that a new program
            // given the same process id counts as a launch again.
            programQuit(process);
            announced_.erase(process);
            listed_.erase(process);
            told_.erase(process);
        }
    });
}

// The order of the tests decides the error: a name without event types is unsupported even for a
// null element, and an element of another process is an illegal argument. Only then is the program
// itself asked.
int AtspiNotifications::add(Observer& observer, const AXElementRef& element, const std::string& name) {
    const auto types = eventTypesFor(name);
    if (types.empty()) {
        if (unsupportedLogged_.insert(name).second)
            log::write("Accessibility: " + name + " has no counterpart on AT-SPI; it never arrives");
        return axerror::notificationUnsupported;
    }
    const AtspiElement* target = element ? atspiElement(*element) : nullptr;
    if (!target || target->processIdentifier() != observer.processIdentifier) return axerror::illegalArgument;
    const auto facts = readFacts(session_, *target);
    if (!facts) return session_.unreadableElementError(*target);
    // Registering the same name and element twice succeeds without a second entry or a second
    // want, so a single removal undoes both.
    for (const Registration& registration : observer.registrations)
        if (registration.name == name && registration.element->sameAs(*element)) return axerror::success;
    // Whether the element is the application is settled here once; post uses it to match all of
    // the program's elements.
    observer.registrations.push_back({element, name, facts->isApplication()});
    for (const std::string& type : types) queue_->want(type);
    // A registration on an application covers its windows, so each present one gets a starting
    // rectangle. Where a rectangle is already known from earlier, a difference is posted at once,
    // and the callback then runs before this method returns.
    if (isMoveOrResize(name)) {
        // What a later bounds change is compared with.
        if (!facts->isApplication())
            compareExtents(element, screenExtentsOf(session_, *target), isWindowRole(facts->role));
        else if (const auto children = childrenOf(session_, *target))
            for (const AXElementRef& child : *children)
                if (isWindow(atspi(child))) compareExtents(child, screenExtentsOf(session_, atspi(child)), true);
    }
    return axerror::success;
}

int AtspiNotifications::remove(Observer& observer, const AXElementRef& element, const std::string& name) {
    auto& registrations = observer.registrations;
    const auto found = std::find_if(registrations.begin(), registrations.end(), [&](const Registration& registration) {
        return registration.name == name && element && registration.element->sameAs(*element);
    });
    // A null element or a pair that was never registered ends here, before anything is released.
    if (found == registrations.end()) return axerror::failure;
    registrations.erase(found);
    // Releases the same list that add wanted, so eventTypesFor must keep giving the same types for
    // a name.
    for (const std::string& type : eventTypesFor(name)) queue_->release(type);
    return axerror::success;
}

// Runs from the observer's destructor. Leaving observers_ is also what makes a post under way skip
// this observer.
void AtspiNotifications::forget(Observer& observer) {
    std::erase(observers_, &observer);
    if (!queue_) return;
    for (const Registration& registration : observer.registrations)
        for (const std::string& type : eventTypesFor(registration.name)) queue_->release(type);
}

void AtspiNotifications::deliver(const AtspiEvent& event, const AtspiEvent* next) {
    if (!event.source || !event.type) return;
    const std::string type = event.type;
    // Both path and bus name must be the registry's, as another program can have an object at the
    // same path. This comes before the test for observers, because launches are followed even when
    // there are none.
    if (type.starts_with("object:children-changed") && pathOf(event.source) == "/org/a11y/atspi/accessible/root" &&
        busNameOf(event.source) == desktopBusName()) {
        noteRegistryChange(event);
        return;
    }
    if (observers_.empty()) return;
    // An element already destroyed or removed has lost its program; the sender still names it.
    std::string bus = busNameOf(event.source);
    if (bus.empty() && event.sender) bus = busNameOf(event.sender);
    const std::int32_t process = session_.processOf(bus, event.source);
    // Events of programs that nobody observes stop here, before an element is made for them.
    if (std::none_of(observers_.begin(), observers_.end(), [&](Observer* o) { return o->processIdentifier == process; }))
        return;
    AXElementRef source = session_.retain(event.source, process, bus);
    // Whether this is a move, a resize or both depends on the rectangle before it, so it skips the
    // table of meanings.
    if (type == "object:bounds-changed") return deliverBounds(source, event);
    // A replaced text arrives as a deletion and an insertion: one change.
    if (is(event, "object:text-changed:delete") && next && is(*next, "object:text-changed:insert") &&
        sameSource(event, *next))
        return;
    // Losing the focus posts nothing but clears the memory of it, so that the same element gaining
    // it again is news. If another element has gained the focus first, the late loss of the old
    // one changes nothing.
    if (type == "object:state-changed:focused" && !event.detail1) {
        if (focused_[process] == identityOf(atspi(source))) focused_.erase(process);
        return;
    }
    // The role is looked up only for iconified events, which mean something different on a window.
    const bool sourceIsWindow = type == "object:state-changed:iconified" && isWindow(atspi(source));
    const EventMeaning meaning = meaningOf(type, event.detail1, sourceIsWindow);
    if (meaning.notifications.empty()) return;
    // The bus name found above is passed along, since a removed child may no longer know its own.
    AXElementRef element = meaning.aboutChild ? session_.retain(childOf(event), process, bus) : source;
    if (!element) return;
    if (type == "object:state-changed:focused" && sameFocusAgain(element)) return;
    for (const std::string& name : meaning.notifications) post(element, name);
}

const std::string& AtspiNotifications::desktopBusName() {
    // An empty name is not kept as an answer: while the desktop cannot be had, the next event asks
    // again.
    if (desktopBusName_.empty()) {
        if (AtspiAccessible* desktop = atspi_get_desktop(0)) {
            desktopBusName_ = busNameOf(desktop);
            g_object_unref(desktop);
        }
    }
    return desktopBusName_;
}

bool AtspiNotifications::noteDestroyed(const AtspiElement& element) {
    // Emptying the whole set at the limit keeps it bounded; an element destroyed just before may
    // then be told of once more.
    if (destroyed_.size() >= kDestroyedKept) destroyed_.clear();
    return destroyed_.insert(identityOf(element)).second;
}

// Remembers one focused element for each process. Focus on A, A, B, A posts three times: only the
// second is a repeat.
bool AtspiNotifications::sameFocusAgain(const AXElementRef& element) {
    std::string& focused = focused_[element->processIdentifier()];
    const std::string identity = identityOf(atspi(element));
    if (focused == identity) return true;
    focused = identity;
    return false;
}

void AtspiNotifications::post(const AXElementRef& element, const std::string& name) {
    // A closed window comes as its destruction and its removal from its parent: one notification.
    if (name == "AXUIElementDestroyed" && !noteDestroyed(atspi(element))) return;
    // A callback may drop observers, this one or others: each is looked for again before its turn.
    const std::vector<Observer*> snapshot = observers_;
    for (Observer* observer : snapshot) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        if (observer->processIdentifier != element->processIdentifier()) continue;
        // A registration on the application matches each element of its process, any other only
        // the element it was made for.
        const bool wanted = std::any_of(observer->registrations.begin(), observer->registrations.end(),
                                        [&](const Registration& registration) {
                                            return registration.name == name &&
                                                   (registration.onApplication || registration.element->sameAs(*element));
                                        });
        if (!wanted) continue;
        // Called through a copy, because the callback may destroy its observer and with it the
        // function that is running.
        const AXNotificationCallback callback = observer->callback;
        callback(element, name);
    }
    // The cleanup waits until the callbacks are done, as the registrations dropped below are what
    // let observers hear of the destruction.
    if (name != "AXUIElementDestroyed") return;
    // A gone element's registrations go with it, as the element can no longer tell of anything.
    for (Observer* observer : observers_)
        std::erase_if(observer->registrations, [&](const Registration& registration) {
            // Registrations on the application are kept even when its own element is the one
            // destroyed; they end with remove or with the observer.
            const bool gone = !registration.onApplication && registration.element->sameAs(*element);
            if (gone)
                for (const std::string& type : eventTypesFor(registration.name)) queue_->release(type);
            return gone;
        });
    // An element that later appears under the same identity starts with no rectangle to compare
    // with.
    extents_.erase(identityOf(atspi(element)));
}

void AtspiNotifications::noteRegistryChange(const AtspiEvent& event) {
    AtspiAccessible* application = childOf(event);
    if (!application) return;
    const std::int32_t process = session_.processOf(application);
    // A child whose process cannot be told is ignored, since all launch and quit records are kept
    // by process id.
    if (process <= 0) return;
    if (is(event, "object:children-changed:add")) noteAnnounced(process);
    else if (is(event, "object:children-changed:remove")) {
        // Observers are told before the session forgets the program, so their callbacks still find
        // it known there.
        programQuit(process);
        session_.forgetProgram(busNameOf(application));
    }
}

void AtspiNotifications::programQuit(std::int32_t processIdentifier) {
    // The registry and the workspace can both report the same end; the first report does the work.
    // The mark is taken away when the process id is announced or listed again.
    if (!quit_.insert(processIdentifier).second) return;
    // Elements are gathered before anything is posted, because post removes registrations and its
    // callbacks may remove observers. One registered under several names is listed once.
    std::vector<AXElementRef> registered;
    for (Observer* observer : observers_)
        if (observer->processIdentifier == processIdentifier)
            for (const Registration& registration : observer->registrations)
                if (std::none_of(registered.begin(), registered.end(),
                                 [&](const AXElementRef& seen) { return seen->sameAs(*registration.element); }))
                    registered.push_back(registration.element);
    for (const AXElementRef& element : registered) post(element, "AXUIElementDestroyed");
    focused_.erase(processIdentifier);
}

bool AtspiNotifications::isWindow(const AtspiElement& element) { return isWindowRole(roleOf(session_, element)); }

void AtspiNotifications::deliverBounds(const AXElementRef& element, const AtspiEvent& event) {
    // The event brings the new rectangle with it, so the screen is not read again; an event with
    // any other content is dropped.
    if (!G_VALUE_HOLDS(&event.any_data, ATSPI_TYPE_RECT)) return;
    const auto* rect = static_cast<const AtspiRect*>(g_value_get_boxed(&event.any_data));
    if (!rect) return;
    compareExtents(element, AXRect{double(rect->x), double(rect->y), double(rect->width), double(rect->height)},
                   isWindow(atspi(element)));
}

// The first extents seen of an element are what later ones are compared with.
void AtspiNotifications::compareExtents(const AXElementRef& element, std::optional<AXRect> now, bool window) {
    // An unreadable rectangle leaves the last known one in place for the next comparison.
    if (!now) return;
    const std::string identity = identityOf(atspi(element));
    const auto known = extents_.find(identity);
    if (known == extents_.end()) {
        extents_[identity] = *now;
        return;
    }
    // The new rectangle is stored before posting, so a callback that leads back here compares with
    // it. A window going from 10,20 at 300x200 to 15,20 at 300x180 posts both AXWindowMoved and
    // AXWindowResized.
    const AXRect before = std::exchange(known->second, *now);
    if (before.x != now->x || before.y != now->y) post(element, window ? "AXWindowMoved" : "AXMoved");
    if (before.w != now->w || before.h != now->h) post(element, window ? "AXWindowResized" : "AXResized");
}

void AtspiNotifications::rereadWindows(std::int32_t processIdentifier) {
    // The elements are collected first and compared afterwards, as comparing can post and a
    // callback may change the observers walked here.
    std::vector<AXElementRef> watched;
    const auto note = [&](const AXElementRef& element) {
        if (std::none_of(watched.begin(), watched.end(), [&](const AXElementRef& seen) { return seen->sameAs(*element); }))
            watched.push_back(element);
    };
    for (Observer* observer : observers_) {
        if (observer->processIdentifier != processIdentifier) continue;
        for (const Registration& registration : observer->registrations) {
            if (!isMoveOrResize(registration.name)) continue;
            if (!registration.onApplication) {
                note(registration.element);
            } else if (const auto children = childrenOf(session_, atspi(registration.element))) {
                // An application stands for the windows it has now; its other children are left
                // out, and children that cannot be read add nothing.
                for (const AXElementRef& child : *children)
                    if (isWindow(atspi(child))) note(child);
            }
        }
    }
    for (const AXElementRef& element : watched)
        compareExtents(element, screenExtentsOf(session_, atspi(element)), isWindow(atspi(element)));
}

void AtspiNotifications::noteAnnounced(std::int32_t processIdentifier) {
    // A process id that shows up again is alive, so its next end must be told anew.
    quit_.erase(processIdentifier);
    // Only a launch the workspace told of counts: a program that was there before (the host
    // itself, joining the bus late) is no launch.
    announced_.insert(processIdentifier);
    tellReadyWhenBoth(processIdentifier);
}

void AtspiNotifications::noteListed(const RunningApplication& application) {
    const std::int32_t process = application.processIdentifier;
    quit_.erase(process);
    listed_.insert(process);
    // The program may have joined the bus before listening began, when its announcement went
    // unheard, so the session's present list is searched as well.
    if (!announced_.contains(process))
        for (const auto& [accessible, known] : session_.applications())
            if (known == process) announced_.insert(process);
    tellReadyWhenBoth(process);
}

void AtspiNotifications::tellReadyWhenBoth(std::int32_t processIdentifier) {
    // The two reports may come in either order; whichever is second gets past this line.
    if (!ready_ || !announced_.contains(processIdentifier) || !listed_.contains(processIdentifier)) return;
    if (!told_.insert(processIdentifier).second) return;
    for (const RunningApplication& application : applications_.applications())
        if (application.processIdentifier == processIdentifier) {
            // A copy is called, because the callback may set another one through
            // observeApplicationReady while it runs.
            const auto ready = ready_;
            ready(application);
            return;
        }
}

}  // namespace kestrune::platform::linuxdesktop
