/*
 * Looks labels up in one process-wide map, converting on a miss.
 */
#include "engine/javascript/LabelStrings.h"

namespace kestrune::js {

JSStringRef LabelStrings::get(const std::string& label) {
    if (auto found = strings_.find(label); found != strings_.end()) return found->second.get();
    // Clearing destroys the held strings, so earlier returned pointers end here.
    if (strings_.size() >= kCapacity) strings_.clear();
    return strings_.emplace(label, JsString(label)).first->second.get();
}

LabelStrings& labelStrings() {
    static LabelStrings strings;
    return strings;
}

}  // namespace kestrune::js
