/*
 * Finds accessibility elements by walking a path of pairs, each an attribute name and a regular
 * expression. The first pair picks the starting elements through firstStep; each later pair
 * replaces the current elements with those of their children whose attribute text matches. The
 * walk runs once for each application and the results are joined in order. A bad step empties the
 * current elements, so that application adds nothing, while a path of fewer than two items gives
 * the starting element itself.
 */
#include "app/automation/ElementPath.h"

#include "Library/Log.h"
#include "Library/text/Regex.h"
#include "app/automation/RunningApplicationsWithNameOrBundleIdentifier.h"

namespace kestrune {

namespace {

using platform::AXElementRef;

// From the starting element: the one supplied, else the application's.
std::vector<AXElementRef> firstStep(UIElementUtilities& utilities, const std::string& step, const AXElementRef& supplied,
                                    const AXElementRef& starting, const ElementPathSubjects& subjects) {
    // These names stand for elements the caller hands in, not attributes. An empty reference gives
    // an empty list, so no null reaches the walk.
    if (step == "UIEl") return subjects.current ? std::vector{subjects.current} : std::vector<AXElementRef>{};
    if (step == "AXEl") return subjects.notification ? std::vector{subjects.notification} : std::vector<AXElementRef>{};
    if (step == "CreatedWindow") return supplied ? std::vector{supplied} : std::vector<AXElementRef>{};
    // The starting element is not null here: getElementFromApp skips an application without one.
    const auto value = utilities.valueOfAttribute(step, *starting);
    if (!value) return {};
    if (const auto* element = std::get_if<AXElementRef>(&value->value))
        return *element ? std::vector{*element} : std::vector<AXElementRef>{};
    std::vector<AXElementRef> found;
    if (const auto* items = std::get_if<platform::AXValueList>(&value->value))
        for (const auto& item : *items)
            if (const auto* element = std::get_if<AXElementRef>(&item.value); element && *element)
                found.push_back(*element);
    return found;
}

bool isValidExpression(const std::string& expression) {
    // Matching against an empty text only tests the expression: a result of false still means it
    // is valid, and no result means it is not.
    if (isMatchedByRegex("", expression)) return true;
    log::write("UI element: the expression '" + expression + "' is not valid; the path finds nothing");
    return false;
}

}  // namespace

std::vector<platform::RunningApplication> runningApplicationsForElementPath(const platform::Workspace& workspace,
                                                                           const Value& application) {
    if (const std::string* name = application.text())
        return runningApplicationsWithNameOrBundleIdentifier(workspace, *name);
    const Number* pid = application.number();
    // Booleans count as integers in isInteger, so without the last test true would look up process
    // 1.
    if (!pid || !pid->isInteger() || pid->isBoolean()) return {};
    for (const auto& running : workspace.runningApplications())
        if (running.processIdentifier == pid->asInt64()) return {running};
    return {};
}

std::optional<std::vector<AXElementRef>> copyElementsInChildrenByRegex(UIElementUtilities& utilities,
                                                                        const platform::AXElement& element,
                                                                        const std::string& attribute,
                                                                        const std::string& expression) {
    auto children = utilities.childrenOfUIElement(element);
    // No value means the children were not available; an empty list means none matched.
    if (!children) return std::nullopt;
    std::vector<AXElementRef> kept;
    for (const AXElementRef& child : *children) {
        const auto value = utilities.copyValueOfExistingAttribute(attribute, child);
        const auto* text = value ? std::get_if<std::string>(&value->value) : nullptr;
        // A child without the attribute, or whose value is not text, is dropped.
        if (text && isMatchedByRegex(*text, expression).value_or(false)) kept.push_back(child);
    }
    return kept;
}

std::vector<AXElementRef> getElementFromApp(UIElementUtilities& utilities,
                                            const std::vector<platform::RunningApplication>& applications,
                                            const List& path, const AXElementRef& start,
                                            const ElementPathSubjects& subjects) {
    std::vector<AXElementRef> result;
    for (const auto& application : applications) {
        const AXElementRef starting =
            start ? start : utilities.accessibility().applicationElement(application.processIdentifier);
        if (!starting) continue;
        std::vector<AXElementRef> current{starting};
        // A last item without a partner is ignored: five items make the pairs at 0 and 2.
        for (std::size_t pair = 0; pair + 1 < path.size() && !current.empty(); pair += 2) {
            const std::string* step = path[pair].text();
            if (!step) {
                current.clear();
                break;
            }
            // The first pair's expression is neither applied nor checked, but it must be present
            // for the pair to count.
            if (pair == 0) {
                current = firstStep(utilities, *step, start, starting, subjects);
                continue;
            }
            const std::string* expression = path[pair + 1].text();
            if (!expression || !isValidExpression(*expression)) {
                current.clear();
                break;
            }
            std::vector<AXElementRef> next;
            // An element whose children are not available adds nothing and does not stop the
            // others.
            for (const AXElementRef& element : current)
                if (auto kept = copyElementsInChildrenByRegex(utilities, *element, *step, *expression))
                    next.insert(next.end(), kept->begin(), kept->end());
            current = std::move(next);
        }
        result.insert(result.end(), current.begin(), current.end());
    }
    return result;
}

}  // namespace kestrune
