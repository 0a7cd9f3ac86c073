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
//   r  count, then per field a label and a value: a record of user fields
// A record label from the script is a text (length and units). A label in a reply is one unit,
// the label's number among those the script's side already holds, or 0xFFFF and a text; a
// reply whose labels are new to the script starts with their texts ("L", count, texts), so
// that the script's side turns each label into a property name once, not on every reply.
// Only what the two ways of the bridge (ValueBridge.h) give as plain JS values is packed; a value
// holding anything else (a typed value, say) goes the long way whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Library/value/Descriptor.h"

namespace kestrune::js {

// The reply labels the script's side of one context holds, by number.
class ReplyLabels {
public:
    static constexpr std::uint16_t inlineLabel = 0xFFFF;
    static constexpr std::size_t capacity = 4096;

    // The label's number, numbering it when it is new and there is room; inlineLabel otherwise.
    std::uint16_t numberOf(const std::string& label);
    // The labels numbered since the last commit or rollback, in number order.
    const std::vector<const std::string*>& pending() const { return pending_; }
    // The script's side has received the pending labels.
    void commit() { pending_.clear(); }
    // The pending labels were not sent after all.
    void rollback();

private:
    std::unordered_map<std::string, std::uint16_t> numbers_;
    std::vector<const std::string*> pending_;  // keys of numbers_, stable while they stay
};

// The packed form of d, new labels first; false when some part of d has no packed form (the
// labels numbered meanwhile are then rolled back, out is unspecified).
bool packDescriptor(const Descriptor& d, ReplyLabels& labels, std::u16string& out);

// The descriptor of a packed value; nothing when the text is not one packed value.
std::optional<Descriptor> unpackDescriptor(std::u16string_view packed);

// The JavaScript source of Kestrune.send: a function of the native send that packs the
// parameter and unpacks the reply (see KestruneObject.cpp for the native side).
const char* packedSendSource();

}  // namespace kestrune::js
