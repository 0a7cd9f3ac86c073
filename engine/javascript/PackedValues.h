#pragma once
// The packed form in which Kestrune.send's JavaScript side and the host exchange the common
// values: one string for the whole parameter and one for the whole reply. Every call into
// JavaScriptCore from a native function takes the VM lock afresh (the engine drops it around
// native calls), so reading a list item by item costs several locked calls per item; a packed
// string costs one either way.
//
// A packed value is a tag character and its payload; counts and lengths are two characters
// (high and low 16 bits):
//   s  length, then the UTF-16 units of a text        i  int32 as two units
//   d  the four 16-bit units of a double, in host order (the JS side reads them through a
//      Float64Array over the same bytes)
//   t  true     f  false     z  null (missing value)
//   l  count, then the items
//   r  count, then per field a text (length and units) and a value: a record of user fields
// Only what the two ways of the bridge (ValueBridge.h) give as plain JS values is packed; a value
// holding anything else (a typed value, say) goes the long way whole.

#include <optional>
#include <string>
#include <string_view>

#include "Library/value/Descriptor.h"

namespace kestrune::js {

// Appends the packed form of d; false when some part of d has no packed form (out is then
// unspecified).
bool packDescriptor(const Descriptor& d, std::u16string& out);

// The descriptor of a packed value; nothing when the text is not one packed value.
std::optional<Descriptor> unpackDescriptor(std::u16string_view packed);

// The JavaScript source of Kestrune.send: a function of the native send that packs the
// parameter and unpacks the reply (see KestruneObject.cpp for the native side).
const char* packedSendSource();

}  // namespace kestrune::js
