#pragma once
// The packed form in which a script's side of the command bridge hands a command its parameter:
// one buffer of 16-bit units, no allocation per value. A packed value is a tag unit and its
// payload; counts and lengths are two units (high and low 16 bits):
//   s  a text: its length, then its UTF-16 units
//   i  int32 as two units
//   d  the four 16-bit units of a double, in host order
//   t  true     f  false     z  null (missing value)
//   l  count, then the items
//   r  count, then per field a label (length and units) and a value: a record of user fields
// It is read here, beside the conversions, so that a command can take its parameter straight as
// the host values it reads, skipping the descriptor tree, and both readings agree by construction:
// valueFromPacked(p) is valueFromDescriptor(*descriptorFromPacked(p)).

#include <boost/container/small_vector.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Library/value/Descriptor.h"
#include "Library/value/Value.h"

namespace kestrune {

// The tags of the packed kinds the readers below treat apart.
namespace packed {
inline constexpr char16_t listTag = u'l';
inline constexpr char16_t recordTag = u'r';
}  // namespace packed

// Nothing when the units are not exactly one packed value (or nest deeper than the packed form
// allows).
std::optional<Descriptor> descriptorFromPacked(std::u16string_view packed);
std::optional<Value> valueFromPacked(std::u16string_view packed);
// valueFromPacked made in place; false (into then unspecified) when it would give nothing.
bool readPacked(std::u16string_view packed, Value& into);

// The items of a packed list, each the units of one packed value, for a reader that takes items
// one at a time and may never make most of them: false (items then unspecified) when the units
// are not exactly one well-formed packed list. valueFromPacked of each item then gives that item.
using PackedItems = boost::container::small_vector<std::u16string_view, 4>;
bool readPackedListItems(std::u16string_view packed, PackedItems& items);
// The UTF-16 units of a packed text item, as they stand (a lone surrogate included); nothing for
// the other kinds.
std::optional<std::u16string_view> packedTextUnits(std::u16string_view item);
// The text of a packed text item as a host value holds it (UTF-8, a lone surrogate as U+FFFD);
// false for the other kinds.
bool textFromPacked(std::u16string_view item, std::string& text);

}  // namespace kestrune
