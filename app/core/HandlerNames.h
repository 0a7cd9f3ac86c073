#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Every character that is not an ASCII letter, digit or "_" becomes one "_", so any event or
// timer name makes a valid handler name.
std::string sanitizedHandlerName(std::string_view name);

}  // namespace kestrune
