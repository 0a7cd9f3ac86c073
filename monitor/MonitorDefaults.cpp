/*
 * Turns one stored setting into the answer whether repeats are hidden, leaning towards hidden
 * whenever the setting gives no clear answer.
 */
#include "monitor/MonitorDefaults.h"

#include <iostream>

namespace kestrune::monitor {

bool dontPrintSameNotification(const platform::UserDefaults& defaults) {
    const Value* value = defaults.objectForKey("dontPrintSameNotification");
    if (!value) return true;
    // 0 gives false, 1 or -1 gives true; a number that is no integer falls through to the log
    // line.
    if (const Number* number = value->number(); number && number->isInteger()) return number->asInt64() != 0;
    std::cerr << "Noticewell: dontPrintSameNotification in " << defaults.file().string()
              << " is no boolean; repeats stay hidden" << std::endl;
    return true;
}

}  // namespace kestrune::monitor
