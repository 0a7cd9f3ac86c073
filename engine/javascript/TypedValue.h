#pragma once
// Typed values: JavaScript objects that hold one descriptor of a kind that has no natural JS
// form (16-bit, unsigned 32-bit and 64-bit integers, 32-bit reals, four-character codes,
// keyword-field records, the "null" descriptor, types outside the tables). Scripts build them
// with the Kestrune factories; descriptors of these kinds coming from the host arrive as them,
// so a value sent back unchanged keeps its kind. They are immutable.
//
// In JS: `v.type` is the four-character type, `v.value` the nearest natural JS value (a number,
// a BigInt for 64-bit integers, a string for codes, an object for records, null for "null");
// valueOf() gives a number for the numeric kinds, so arithmetic works; toString() the host's
// description ("5", "'abcd'", "missing value").

#include <JavaScriptCore/JavaScript.h>

#include "Library/value/Descriptor.h"

namespace kestrune::js {

JSObjectRef makeTypedValue(JSContextRef ctx, Descriptor descriptor);

// The descriptor held by value, or nullptr when value is not a typed value.
const Descriptor* typedValueDescriptor(JSContextRef ctx, JSValueRef value);

}  // namespace kestrune::js
