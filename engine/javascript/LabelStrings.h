#pragma once
// Record labels as JavaScript strings. The host sends the same few dozen labels on every handler
// call (the information records), and making a JSStringRef from UTF-8 each time was the largest
// cost of passing them. Main thread only, like the engine.

#include <string>
#include <unordered_map>

#include "engine/javascript/JsText.h"

namespace kestrune::js {

class LabelStrings {
public:
    // The string for a label, kept for later calls; the cache starts over once it holds
    // kCapacity labels, so labels from outside input cannot grow it without bound.
    JSStringRef get(const std::string& label);

    static constexpr std::size_t kCapacity = 1024;

private:
    std::unordered_map<std::string, JsString> strings_;
};

LabelStrings& labelStrings();

}  // namespace kestrune::js
