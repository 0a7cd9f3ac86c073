/*
 * Simulates accessibility with one tree of nodes per simulated program, kept by process
 * identifier. Clients hold elements, which are handles on nodes: they read and set attributes,
 * perform actions and register observers. The controlling side launches and quits programs and
 * changes, adds or removes nodes, addressing them by paths of child positions. Both sides write
 * attributes through apply, which stores the value and posts the notification it implies. Posted
 * notifications wait in a queue that a run loop call delivers later. A removed node is marked
 * gone, so handles still held on it fail instead of reaching a dead tree.
 */
#include "platform/headless/SimulatedAccessibility.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/headless/Desktop.h"

namespace kestrune::platform::headless {

// A parent owns its children while the link upwards is weak, which avoids an ownership cycle.
// Elements and registrations share ownership too, so a node can outlive its place in the tree.
// Among nodes that are not gone, an expired parent marks the application's root.
struct SimulatedAccessibility::Node {
    std::int32_t processIdentifier = -1;
    std::string role;
    std::vector<std::pair<std::string, AXValue>> attributes;
    // Names that a client may write. The controlling side's changes do not consult it.
    std::set<std::string> settable;
    std::vector<std::string> actions;
    std::vector<std::shared_ptr<Node>> children;
    std::weak_ptr<Node> parent;
    // Set by destroy and not reset: a node that has left its tree does not come back.
    bool gone = false;

    // The pointer leads into the vector, so it holds only until an attribute is added. Null means
    // the node does not store the name, which is also the case for the derived attributes.
    AXValue* attribute(const std::string& name) {
        for (auto& [each, value] : attributes)
            if (each == name) return &value;
        return nullptr;
    }
};

// Owned by the SimulatedObserver handed to the client; the observer list and the queue refer to it
// weakly. Dropping the observer therefore ends its notifications, including those already queued.
struct SimulatedAccessibility::ObserverState {
    std::int32_t processIdentifier = -1;
    AXNotificationCallback callback;
    std::vector<std::pair<std::shared_ptr<Node>, std::string>> registrations;

    bool registered(const std::shared_ptr<Node>& node, const std::string& name) const {
        return std::any_of(registrations.begin(), registrations.end(),
                           [&](const auto& r) { return r.first == node && r.second == name; });
    }
};

namespace {

using Node = SimulatedAccessibility::Node;

// Once the log is full the oldest entry goes: the 101st action pushes out the first.
constexpr std::size_t kPerformedActionsKept = 100;

// The attributes every element's place in the tree gives it; a description cannot set them.
const std::set<std::string> kDerivedAttributes = {"AXRole",    "AXParent",    "AXChildren",     "AXWindow",
                                                  "AXTopLevelUIElement",       "AXWindows",      "AXMainWindow",
                                                  "AXFocusedWindow",           "AXFocusedUIElement"};

// A handle on a node. elementFor makes a new one at each call, so two handles for the same node
// are different objects and must be compared with sameAs, which looks at the node. This and the
// process identifier keep working after the node is gone.
class SimulatedElement : public AXElement {
public:
    explicit SimulatedElement(std::shared_ptr<Node> node) : node_(std::move(node)) {}
    std::int32_t processIdentifier() const override { return node_->processIdentifier; }
    bool sameAs(const AXElement& other) const override {
        const auto* simulated = dynamic_cast<const SimulatedElement*>(&other);
        return simulated && simulated->node_ == node_;
    }
    std::string platformDescription() const override {
        return "<simulated element of process " + std::to_string(node_->processIdentifier) + ">";
    }
    const std::shared_ptr<Node>& node() const { return node_; }

private:
    std::shared_ptr<Node> node_;
};

// Null for an element of another implementation. Gone nodes are still returned; nodeOf is the
// variant that filters them out.
std::shared_ptr<Node> simulatedNode(const AXElement& element) {
    const auto* simulated = dynamic_cast<const SimulatedElement*>(&element);
    return simulated ? simulated->node() : nullptr;
}

class SimulatedObserver : public AXObserver {
public:
    explicit SimulatedObserver(std::shared_ptr<SimulatedAccessibility::ObserverState> state)
        : state_(std::move(state)) {}

    // A null, foreign or gone element is invalid, while a live one of another program is an
    // illegal argument. Registering the same pair twice succeeds and keeps one entry.
    int addNotification(const AXElementRef& element, const std::string& name) override {
        const auto node = element ? simulatedNode(*element) : nullptr;
        if (!node || node->gone) return axerror::invalidElement;
        if (node->processIdentifier != state_->processIdentifier) return axerror::illegalArgument;
        if (!state_->registered(node, name)) state_->registrations.emplace_back(node, name);
        return axerror::success;
    }
    // Gone nodes are accepted here, so a client can still unregister from an element that was
    // destroyed. A pair that was not registered gives failure.
    int removeNotification(const AXElementRef& element, const std::string& name) override {
        const auto node = element ? simulatedNode(*element) : nullptr;
        const auto before = state_->registrations.size();
        std::erase_if(state_->registrations, [&](const auto& r) { return r.first == node && r.second == name; });
        return state_->registrations.size() < before ? axerror::success : axerror::failure;
    }

private:
    std::shared_ptr<SimulatedAccessibility::ObserverState> state_;
};

// Truth values count as numbers, so that they can be exchanged with 0 and 1.
bool isNumber(const AXValue& value) {
    return std::holds_alternative<std::int64_t>(value.value) || std::holds_alternative<double>(value.value) ||
           std::holds_alternative<bool>(value.value);
}

// Anything that is not a number reads as 0, so a text in AXFocused means not focused.
double numberOf(const AXValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value.value)) return double(*i);
    if (const auto* d = std::get_if<double>(&value.value)) return *d;
    if (const auto* b = std::get_if<bool>(&value.value)) return *b ? 1 : 0;
    return 0;
}

// A program keeps an attribute's kind: a number written to a check box's state stays a truth
// value, a whole number written to a count stays an integer.
std::optional<AXValue> inKindOf(const AXValue& current, const AXValue& given) {
    if (isNumber(current) && isNumber(given)) {
        const double number = numberOf(given);
        if (std::holds_alternative<bool>(current.value)) return AXValue{number != 0};
        // A whole number becomes an integer only within the range of 64 bits, whose limit is about
        // 9.22e18; the cast would be undefined beyond it. So 3.0 written to a count gives 3, while
        // 2.5, an infinity or a NaN falls through and is stored as a double.
        if (std::holds_alternative<std::int64_t>(current.value) && number == std::floor(number) &&
            std::abs(number) < 9.2e18)
            return AXValue{std::int64_t(number)};
        return AXValue{number};
    }
    // Outside numbers the kinds must match exactly: a text cannot replace a list. The empty result
    // becomes illegalArgument in setAttributeValue.
    if (current.value.index() != given.value.index()) return std::nullopt;
    return given;
}

// Declared ahead because lists may contain lists: sameList and sameValue call each other.
bool sameValue(const AXValue& a, const AXValue& b);

bool sameList(const AXValueList& a, const AXValueList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameValue);
}

// Values of different kinds differ even when their numbers agree, so integer 1 is neither true nor
// 1.0. Elements are equal when they stand for the same node, and two null elements are equal.
bool sameValue(const AXValue& a, const AXValue& b) {
    if (a.value.index() != b.value.index()) return false;
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const T& right = std::get<T>(b.value);
            if constexpr (std::is_same_v<T, AXValueList>)
                return sameList(left, right);
            else if constexpr (std::is_same_v<T, AXElementRef>)
                return left && right ? left->sameAs(*right) : left == right;
            else
                return left == right;
        },
        a.value);
}

// Builds a whole subtree for one program, dropping derived attributes from the description without
// an error. The new node knows its parent, but the caller must put it among the parent's children.
// A null parent makes it an application root.
std::shared_ptr<Node> buildNode(std::int32_t processIdentifier, SimulatedElementDescription description,
                                const std::shared_ptr<Node>& parent) {
    auto node = std::make_shared<Node>();
    node->processIdentifier = processIdentifier;
    node->role = std::move(description.role);
    for (auto& [name, value] : description.attributes)
        if (!kDerivedAttributes.contains(name)) node->attributes.emplace_back(std::move(name), std::move(value));
    node->settable = {description.settable.begin(), description.settable.end()};
    node->actions = std::move(description.actions);
    node->parent = parent;
    for (auto& child : description.children)
        node->children.push_back(buildNode(processIdentifier, std::move(child), node));
    return node;
}

// The reverse of buildNode. Apart from the role, derived attributes are left out, and the settable
// names come back sorted and without duplicates because they were kept in a set.
SimulatedElementDescription describe(const Node& node) {
    SimulatedElementDescription description{node.role, node.attributes, {node.settable.begin(), node.settable.end()},
                                            node.actions, {}};
    for (const auto& child : node.children) description.children.push_back(describe(*child));
    return description;
}

bool isWindow(const Node& node) { return node.role == "AXWindow"; }

bool isFocused(Node& node) {
    const AXValue* focused = node.attribute("AXFocused");
    return focused && numberOf(*focused) != 0;
}

// Depth first, the node itself first.
template <typename Visit>
void eachNode(const std::shared_ptr<Node>& node, const Visit& visit) {
    // The visitor must not add or remove children, since the walk is iterating over those same
    // vectors.
    visit(node);
    for (const auto& child : node->children) eachNode(child, visit);
}

// A launched tree may describe several focused nodes; the first in depth-first order then counts.
std::shared_ptr<Node> focusedNode(const std::shared_ptr<Node>& root) {
    std::shared_ptr<Node> focused;
    eachNode(root, [&](const std::shared_ptr<Node>& node) {
        if (!focused && isFocused(*node)) focused = node;
    });
    return focused;
}

// The search starts at the parent, so a window is not its own window. With nested windows the
// nearest one is found.
std::shared_ptr<Node> windowAbove(const Node& node) {
    for (auto up = node.parent.lock(); up; up = up->parent.lock())
        if (isWindow(*up)) return up;
    return nullptr;
}

// Climbs to the root and puts each position in front of those already found. For the second child
// of the root's third child it finds 1, then 2, and returns {2, 1}. The root itself has the empty
// path. nodeAt walks the same path downwards.
SimulatedElementPath pathOf(const std::shared_ptr<Node>& node) {
    SimulatedElementPath path;
    for (auto child = node, parent = node->parent.lock(); parent; child = parent, parent = parent->parent.lock()) {
        const auto at = std::find(parent->children.begin(), parent->children.end(), child);
        path.insert(path.begin(), std::int64_t(at - parent->children.begin()));
    }
    return path;
}

// An empty name means the change is silent. Losing the focus is silent, because the element that
// gains it makes the announcement; moves and resizes have separate names for windows.
std::string notificationOfChange(const Node& node, const std::string& attribute, const AXValue& value) {
    if (attribute == "AXValue") return "AXValueChanged";
    if (attribute == "AXTitle") return "AXTitleChanged";
    if (attribute == "AXFocused") return numberOf(value) != 0 ? "AXFocusedUIElementChanged" : "";
    if (attribute == "AXPosition") return isWindow(node) ? "AXWindowMoved" : "AXMoved";
    if (attribute == "AXSize") return isWindow(node) ? "AXWindowResized" : "AXResized";
    return "";
}

}  // namespace

SimulatedAccessibility::SimulatedAccessibility(Desktop& desktop, RunLoop& runLoop)
    : desktop_(desktop), runLoop_(runLoop) {}

SimulatedAccessibility::~SimulatedAccessibility() = default;

// The client's calls resolve their element here, so a gone or foreign element gives them an empty
// result or invalidElement.
std::shared_ptr<Node> SimulatedAccessibility::nodeOf(const AXElement& element) const {
    auto node = simulatedNode(element);
    return node && !node->gone ? node : nullptr;
}

// Looks the root up by process identifier instead of climbing, so it finds one only while the
// program is in applications_. destroy depends on this.
std::shared_ptr<Node> SimulatedAccessibility::rootOf(const Node& node) const {
    const auto found = applications_.find(node.processIdentifier);
    return found == applications_.end() ? nullptr : found->second;
}

AXElementRef SimulatedAccessibility::elementFor(const std::shared_ptr<Node>& node) const {
    return node ? std::make_shared<SimulatedElement>(node) : nullptr;
}

// Null for a program without a simulated tree. The host is among these, since launch refuses its
// identifier.
AXElementRef SimulatedAccessibility::applicationElement(std::int32_t processIdentifier) {
    const auto found = applications_.find(processIdentifier);
    return found == applications_.end() ? nullptr : elementFor(found->second);
}

std::vector<std::string> SimulatedAccessibility::attributeNames(const AXElement& element) {
    const auto node = nodeOf(element);
    if (!node) return {};
    std::vector<std::string> names{"AXRole"};
    for (const auto& [name, value] : node->attributes) names.push_back(name);
    // This test is reliable because nodeOf has already excluded gone nodes, whose parent may have
    // been freed as well.
    const bool isApplication = node->parent.expired();
    if (!isApplication) names.push_back("AXParent");
    names.push_back("AXChildren");
    if (windowAbove(*node)) {
        names.push_back("AXWindow");
        names.push_back("AXTopLevelUIElement");
    }
    // These names are listed even when there is no window or focus; reading the value then gives
    // nothing.
    if (isApplication)
        for (const char* name : {"AXWindows", "AXMainWindow", "AXFocusedWindow", "AXFocusedUIElement"})
            names.push_back(name);
    return names;
}

// Computes the value from the tree at each read, so it cannot fall behind additions, removals or
// focus changes. An empty result means the attribute has no value here.
std::optional<AXValue> SimulatedAccessibility::derivedValue(const std::shared_ptr<Node>& node,
                                                            const std::string& name) const {
    const bool isApplication = node->parent.expired();
    if (name == "AXRole") return AXValue{node->role};
    if (name == "AXParent") {
        if (auto parent = node->parent.lock()) return AXValue{elementFor(parent)};
        return std::nullopt;
    }
    if (name == "AXChildren") {
        AXValueList children;
        for (const auto& child : node->children) children.push_back({elementFor(child)});
        return AXValue{std::move(children)};
    }
    if (name == "AXWindow" || name == "AXTopLevelUIElement") {
        if (auto window = windowAbove(*node)) return AXValue{elementFor(window)};
        return std::nullopt;
    }
    // What follows belongs to the application element alone.
    if (!isApplication) return std::nullopt;
    if (name == "AXWindows") {
        AXValueList windows;
        // Windows are looked for among the direct children; one nested deeper is not listed.
        for (const auto& child : node->children)
            if (isWindow(*child)) windows.push_back({elementFor(child)});
        return AXValue{std::move(windows)};
    }
    const auto focused = focusedNode(node);
    if (name == "AXFocusedUIElement") return focused ? std::optional(AXValue{elementFor(focused)}) : std::nullopt;
    if (name == "AXMainWindow" || name == "AXFocusedWindow") {
        // The main and the focused window are the same here: the focused node if it is a window,
        // otherwise the window above it, otherwise the application's first window. With a focused
        // field in the second window the second is returned; without any focus, the first.
        std::shared_ptr<Node> window = focused && isWindow(*focused) ? focused : focused ? windowAbove(*focused) : nullptr;
        for (const auto& child : node->children)
            if (!window && isWindow(*child)) window = child;
        return window ? std::optional(AXValue{elementFor(window)}) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<AXValue> SimulatedAccessibility::attributeValue(const AXElement& element, const std::string& name) {
    const auto node = nodeOf(element);
    if (!node) return std::nullopt;
    if (kDerivedAttributes.contains(name)) return derivedValue(node, name);
    if (const AXValue* value = node->attribute(name)) return *value;
    return std::nullopt;
}

// The order of the checks decides the error. Derived attributes, the role included, are not stored
// and so count as unsupported; a stored one that is not settable gives failure.
int SimulatedAccessibility::setAttributeValue(const AXElement& element, const std::string& name, const AXValue& value) {
    const auto node = nodeOf(element);
    if (!node) return axerror::invalidElement;
    const AXValue* current = node->attribute(name);
    if (!current) return axerror::attributeUnsupported;
    if (!node->settable.contains(name)) return axerror::failure;
    // Converted before apply compares it with the current value: writing 1 to a state that is
    // already true becomes true, which is no change and posts nothing.
    auto written = inKindOf(*current, value);
    if (!written) return axerror::illegalArgument;
    apply(node, name, std::move(*written));
    return axerror::success;
}

// The common path for writes by clients and by change. It checks neither settable nor kind, and it
// adds an attribute the node lacks; a client's write has passed those checks before.
void SimulatedAccessibility::apply(const std::shared_ptr<Node>& node, const std::string& name, AXValue value) {
    // The role has its own field and is announced to nobody. A value that is not text is ignored.
    if (name == "AXRole") {
        if (const auto* role = std::get_if<std::string>(&value.value)) node->role = *role;
        return;
    }
    AXValue* current = node->attribute(name);
    // Writing an equal value has no effect, so no notification is posted either.
    if (current && sameValue(*current, value)) return;
    // Worked out before the value is moved into the node below.
    const std::string implied = notificationOfChange(*node, name, value);
    // Focus is exclusive within a program, so it is taken from every node of the tree before the
    // new one gets it. The stored kind is kept: an integer 1 becomes 0, not false.
    if (name == "AXFocused" && numberOf(value) != 0)
        if (const auto root = rootOf(*node))
            eachNode(root, [](const std::shared_ptr<Node>& other) {
                if (AXValue* focused = other->attribute("AXFocused"); focused && numberOf(*focused) != 0)
                    *focused = inKindOf(*focused, AXValue{false}).value_or(AXValue{false});
            });
    if (AXValue* again = node->attribute(name))
        *again = std::move(value);
    else
        node->attributes.emplace_back(name, std::move(value));
    // Posted after the value is stored, so an observer that reads the element finds the change
    // made.
    if (!implied.empty()) post(node, implied);
}

std::vector<std::string> SimulatedAccessibility::actionNames(const AXElement& element) {
    const auto node = nodeOf(element);
    return node ? node->actions : std::vector<std::string>{};
}

// An action is checked and recorded but does not alter the tree; its effects have to be made with
// change, add or remove.
int SimulatedAccessibility::performAction(const AXElement& element, const std::string& name) {
    const auto node = nodeOf(element);
    if (!node) return axerror::invalidElement;
    if (std::find(node->actions.begin(), node->actions.end(), name) == node->actions.end())
        return axerror::actionUnsupported;
    // The path is taken now, as later additions and removals may give the node another position.
    performed_.push_back({node->processIdentifier, pathOf(node), name});
    if (performed_.size() > kPerformedActionsKept) performed_.pop_front();
    return axerror::success;
}

// The identifier must be positive, but the program need not be running yet. Registering on one of
// its elements comes later and does need a live node.
Accessibility::ObserverOrError SimulatedAccessibility::createObserver(std::int32_t processIdentifier,
                                                                      AXNotificationCallback callback) {
    if (processIdentifier <= 0) return {nullptr, axerror::illegalArgument};
    auto state = std::make_shared<ObserverState>();
    state->processIdentifier = processIdentifier;
    state->callback = std::move(callback);
    // Observers leave only expired entries behind when they are dropped; clearing them here keeps
    // the list from growing.
    std::erase_if(observers_, [](const auto& observer) { return observer.expired(); });
    observers_.push_back(state);
    return {std::make_unique<SimulatedObserver>(std::move(state)), axerror::success};
}

// One callback is kept, and a later call replaces it. launch calls it once the tree and the
// desktop's entry are both in place.
void SimulatedAccessibility::observeApplicationReady(std::function<void(const RunningApplication&)> ready) {
    ready_ = std::move(ready);
}

std::vector<PerformedAXAction> SimulatedAccessibility::performedActions() const {
    return {performed_.begin(), performed_.end()};
}

// Queues the notification for the program's observers that registered it on the node or on the
// application root, so a root registration hears of the whole tree. An observer registered on both
// gets it once.
void SimulatedAccessibility::post(const std::shared_ptr<Node>& node, const std::string& name) {
    const auto root = rootOf(*node);
    for (const auto& weak : observers_) {
        const auto observer = weak.lock();
        if (!observer || observer->processIdentifier != node->processIdentifier) continue;
        if (observer->registered(node, name) || (root && observer->registered(root, name)))
            posted_.push_back({observer, elementFor(node), name});
    }
    // One pending run loop call is enough for whatever is queued until it fires.
    if (posted_.empty() || delivery_) return;
    delivery_ = runLoop_.performAfterDelay(0, [this] {
        // Released first: what the observers do may post again and needs a new delivery.
        Handle firing = std::move(delivery_);
        deliverPosted();
    });
}

// Each entry leaves the queue before its callback runs, because the callback may post more. Those
// additions are delivered in the same loop. Locking the observer keeps its state alive even if the
// callback drops it.
void SimulatedAccessibility::deliverPosted() {
    while (!posted_.empty()) {
        Delivery delivery = std::move(posted_.front());
        posted_.pop_front();
        if (auto observer = delivery.observer.lock()) observer->callback(delivery.element, delivery.name);
    }
}

// Follows child positions from the root: an empty path is the application element, and {2, 1} is
// the second child of its third child. A negative step or one past the last child fails and is
// named in the error.
std::shared_ptr<Node> SimulatedAccessibility::nodeAt(std::int32_t processIdentifier, const SimulatedElementPath& path,
                                                     std::string& error) const {
    const auto found = applications_.find(processIdentifier);
    if (found == applications_.end()) {
        error = "no simulated application with process " + std::to_string(processIdentifier);
        return nullptr;
    }
    std::shared_ptr<Node> node = found->second;
    for (const std::int64_t step : path) {
        if (step < 0 || std::size_t(step) >= node->children.size()) {
            error = "the path leaves the tree at position " + std::to_string(step);
            return nullptr;
        }
        node = node->children[std::size_t(step)];
    }
    return node;
}

bool SimulatedAccessibility::launch(RunningApplication application, SimulatedElementDescription tree,
                                    std::string& error) {
    const std::int32_t pid = application.processIdentifier;
    // The host's identifier is refused, as are zero and negative ones.
    if (pid <= 0 || pid == desktop_.currentApplication().processIdentifier) {
        error = "needs the processIdentifier of another program";
        return false;
    }
    // Launching with an identifier already in use ends the earlier program first, so its elements
    // become gone and its observers are told.
    if (applications_.contains(pid)) quit(pid, error);
    if (tree.role.empty()) tree.role = "AXApplication";
    const bool titled = std::any_of(tree.attributes.begin(), tree.attributes.end(),
                                    [](const auto& attribute) { return attribute.first == "AXTitle"; });
    // Without a title in the description, the program's localized name becomes one, if it has any.
    if (!titled && application.localizedName) tree.attributes.insert(tree.attributes.begin(), {"AXTitle", {*application.localizedName}});
    // The tree is stored before the desktop lists the program, so whoever reacts to the new entry
    // can already reach its elements.
    applications_[pid] = buildNode(pid, std::move(tree), nullptr);
    desktop_.addRunningApplication(std::move(application));
    if (!ready_) return true;
    // The record was moved into the desktop, so the callback gets the desktop's own version of it.
    // The loop runs over a returned copy, which the callback cannot disturb by changing the
    // applications.
    for (const auto& running : desktop_.runningApplications())
        if (running.processIdentifier == pid) ready_(running);
    return true;
}

// Announces and marks the subtree, parents first, but does not unlink it. Callers must do that
// afterwards: post finds registrations on the application through applications_, and would miss
// them if the program had been erased already.
void SimulatedAccessibility::destroy(const std::shared_ptr<Node>& node) {
    eachNode(node, [this](const std::shared_ptr<Node>& each) {
        post(each, "AXUIElementDestroyed");
        each->gone = true;
    });
}

// The local root keeps the tree alive until the desktop has dropped the program too.
bool SimulatedAccessibility::quit(std::int32_t processIdentifier, std::string& error) {
    const auto root = nodeAt(processIdentifier, {}, error);
    if (!root) return false;
    destroy(root);
    applications_.erase(processIdentifier);
    desktop_.removeRunningApplication(processIdentifier);
    return true;
}

bool SimulatedAccessibility::change(std::int32_t processIdentifier, const SimulatedElementPath& path,
                                    const std::vector<std::pair<std::string, AXValue>>& attributes,
                                    std::string& error) {
    const auto node = nodeAt(processIdentifier, path, error);
    if (!node) return false;
    // The names are checked before anything is written, so a refused change leaves the node
    // untouched. The role passes although it is derived, because apply can set it.
    for (const auto& [name, value] : attributes)
        if (name != "AXRole" && kDerivedAttributes.contains(name)) {
            error = name + " follows from the tree";
            return false;
        }
    for (const auto& [name, value] : attributes) apply(node, name, value);
    return true;
}

bool SimulatedAccessibility::add(std::int32_t processIdentifier, const SimulatedElementPath& parentPath,
                                 SimulatedElementDescription element, std::string& error) {
    const auto parent = nodeAt(processIdentifier, parentPath, error);
    if (!parent) return false;
    auto node = buildNode(processIdentifier, std::move(element), parent);
    // Added at the end, so the paths of existing nodes stay valid.
    parent->children.push_back(node);
    // One notification covers the whole added subtree. As nobody can have registered on a node
    // this new, it reaches observers of the application root.
    post(node, parent->parent.expired() && isWindow(*node) ? "AXWindowCreated" : "AXCreated");
    return true;
}

bool SimulatedAccessibility::remove(std::int32_t processIdentifier, const SimulatedElementPath& path,
                                    std::string& error) {
    // The root has no parent to be taken out of, which the code below relies on; quit is the way
    // to end it.
    if (path.empty()) {
        error = "the application element goes with its program (ui-quit)";
        return false;
    }
    const auto node = nodeAt(processIdentifier, path, error);
    if (!node) return false;
    destroy(node);
    auto& siblings = node->parent.lock()->children;
    // Later siblings move up by one: after removing {0}, the node that was at {1} is found at {0}.
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    return true;
}

// Posts a notification without any change behind it. The name is not checked, and the call
// succeeds even when no observer is registered for it.
bool SimulatedAccessibility::notify(std::int32_t processIdentifier, const SimulatedElementPath& path,
                                    const std::string& name, std::string& error) {
    const auto node = nodeAt(processIdentifier, path, error);
    if (!node) return false;
    post(node, name);
    return true;
}

// Returns a copy, so editing it does not affect the simulated program. Empty when the program has
// no tree.
std::optional<SimulatedElementDescription> SimulatedAccessibility::tree(std::int32_t processIdentifier) const {
    const auto found = applications_.find(processIdentifier);
    if (found == applications_.end()) return std::nullopt;
    return describe(*found->second);
}

}  // namespace kestrune::platform::headless
