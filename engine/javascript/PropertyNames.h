#pragma once
// The enumerable property names of an object, in the language's key order, released on scope exit.

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>

namespace kestrune::js {

class PropertyNames {
public:
    PropertyNames(JSContextRef ctx, JSObjectRef object) : names_(JSObjectCopyPropertyNames(ctx, object)) {}
    ~PropertyNames() { JSPropertyNameArrayRelease(names_); }
    PropertyNames(const PropertyNames&) = delete;
    PropertyNames& operator=(const PropertyNames&) = delete;
    std::size_t count() const { return JSPropertyNameArrayGetCount(names_); }
    JSStringRef at(std::size_t i) const { return JSPropertyNameArrayGetNameAtIndex(names_, i); }

private:
    JSPropertyNameArrayRef names_;
};

}  // namespace kestrune::js
