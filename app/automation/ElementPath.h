#pragma once
// Element paths: a list read in pairs (step name, step argument). The first pair picks the
// starting set: an attribute's value on the starting element (every element of a list), the
// current element ("UIEl"), the notification element ("AXEl"), or the supplied starting element
// ("CreatedWindow", nothing at all without one). Each later pair keeps the children of every
// element of the set whose attribute ("lineage" and "actions" too) is a text the expression
// matches anywhere.

#include <optional>
#include <string>
#include <vector>

#include "Library/value/Value.h"
#include "app/automation/UIElementUtilities.h"
#include "platform/api/Workspace.h"

namespace kestrune {

// The references the "UIEl" and "AXEl" steps stand for.
struct ElementPathSubjects {
    platform::AXElementRef current;
    platform::AXElementRef notification;
};

// A text: the applications with that bundle identifier, else that name; an integer: the
// application with that process identifier; anything else: none.
std::vector<platform::RunningApplication> runningApplicationsForElementPath(const platform::Workspace& workspace,
                                                                           const Value& application);

// The elements the path finds in each application, in order; the application elements for an
// empty path. An odd last item is ignored.
std::vector<platform::AXElementRef> getElementFromApp(UIElementUtilities& utilities,
                                                      const std::vector<platform::RunningApplication>& applications,
                                                      const List& path, const platform::AXElementRef& start,
                                                      const ElementPathSubjects& subjects);

// The children whose attribute is a text the expression matches; none when the children cannot
// be read or the expression is not valid (logged).
std::optional<std::vector<platform::AXElementRef>> copyElementsInChildrenByRegex(
    UIElementUtilities& utilities, const platform::AXElement& element, const std::string& attribute,
    const std::string& expression);

}  // namespace kestrune
