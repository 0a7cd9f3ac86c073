#pragma once
// The host's actions over AT-SPI's Action interface: AXPress performs the first of the element's
// click, press, activate and toggle; AXConfirm activate; AXShowMenu popup or menu; AXIncrement
// and AXDecrement move a Value by its step; AXRaise activates a window's program. An element's
// own action names that none of these covers are listed after them and performed by name.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/accessibility/AtspiSession.h"

namespace kestrune::platform::linuxdesktop {

// Activates the program with that process; whether it was found and asked.
using ProgramActivation = std::function<bool(std::int32_t processIdentifier)>;

class ElementActions {
public:
    ElementActions(AtspiSession& session, ProgramActivation activate)
        : session_(session), activate_(std::move(activate)) {}

    std::vector<std::string> names(const AtspiElement& element);
    int perform(const AtspiElement& element, const std::string& name);
    std::vector<PerformedAXAction> performed() const { return {performed_.begin(), performed_.end()}; }

private:
    struct Offered {
        std::vector<std::string> own;  // the element's action names, by index
        bool value = false, window = false;
    };
    std::optional<Offered> offered(const AtspiElement& element);
    int doAction(const AtspiElement& element, int index);
    int step(const AtspiElement& element, double direction);
    void note(const AtspiElement& element, const std::string& name);

    AtspiSession& session_;
    ProgramActivation activate_;
    std::deque<PerformedAXAction> performed_;
};

// The element's own action a host action stands for (index into own), or -1.
int ownActionFor(const std::string& hostAction, const std::vector<std::string>& own);
// The host names for an element's own actions: the host actions they give, then the own names
// none of them stands for.
std::vector<std::string> hostActionNames(const std::vector<std::string>& own, bool value, bool window);

}  // namespace kestrune::platform::linuxdesktop
