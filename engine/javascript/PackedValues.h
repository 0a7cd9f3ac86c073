#pragma once
// The packed form in which Kestrune.send's JavaScript side and the host exchange the common
// values. Every call into JavaScriptCore from a native function takes the VM lock afresh (the
// engine drops it around native calls), so reading a list item by item costs several locked
// calls per item, and every JS value made allocates. Instead both sides share one buffer of
// 16-bit units (an ArrayBuffer over the host's memory): the script's side packs the parameter
// into it; the host leaves a reply of one number, truth value or null in it, and hands any other
// reply over as one string (structure length, structure, texts). A round trip therefore costs
// one locked call at most, none when the reply is a number, truth value or null, or when there
// is none.
//
// A packed value is a tag unit and its payload; counts and lengths are two units (high and low
// 16 bits):
//   s  a text: its length, then (in the parameter) its UTF-16 units; a reply's units follow
//      its structure, in order
//   i  int32 as two units
//   d  the four 16-bit units of a double, in host order (the JS side reads them through a
//      Float64Array over the same bytes)
//   t  true     f  false     z  null (missing value)
//   l  count, then the items
//   r  count, then per field a label and a value: a record of user fields
// A parameter's record label is a text (length and units). A reply's label is one unit, the
// label's number among those the script's side already holds, or 0xFFFF and a text; a reply
// whose labels are new to the script starts with their lengths ("L", count, lengths; their texts
// lead the reply's texts), so the script's side makes each property name once.
// Only what the two ways of the bridge (ValueBridge.h) give as plain JS values is packed; a value
// holding anything else (a typed value, say) goes the long way whole. The host reads a packed
// parameter in Library/value/PackedValue.h, beside the conversions, so that a command takes it
// straight as host values.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Library/value/Descriptor.h"
#include "Library/value/Value.h"

namespace kestrune::js {

// The reply labels the script's side of one context holds, by number.
class ReplyLabels {
public:
    static constexpr std::uint16_t inlineLabel = 0xFFFF;
    static constexpr std::size_t capacity = 4096;

    // The label's number, numbering it when it is new and there is room; inlineLabel otherwise.
    std::uint16_t numberOf(const std::string& label);
    // The labels numbered since the last commit, in number order. Labels numbered for a reply
    // that went the long way stay pending and go with the next packed reply.
    const std::vector<const std::string*>& pending() const { return pending_; }
    // The script's side has received the pending labels.
    void commit() { pending_.clear(); }

private:
    std::unordered_map<std::string, std::uint16_t> numbers_;
    std::vector<const std::string*> pending_;  // keys of numbers_, which are never erased
};

struct PackedReply {
    std::u16string structure;
    std::u16string texts;
    std::u16string next;  // the string a reply goes as: structure length, structure, texts
    // The last string reply when the script's side keeps it too (isKeptReply), else empty.
    std::u16string kept;
};

// Whether both sides keep a string reply for the next: short ones only (a long reply is rarely
// repeated and keeping it would hold its memory), and never one that numbers labels, which the
// script's side must read once.
inline constexpr std::size_t maxKeptReply = 4096;
inline bool isKeptReply(std::u16string_view whole) { return whole.size() <= maxKeptReply && whole[2] != u'L'; }

// The packed form of d, pending labels first; false when some part of d has no packed form (out
// is then unspecified).
bool packDescriptor(const Descriptor& d, ReplyLabels& labels, PackedReply& out);

// The same for a host value, packed as descriptorFromValue (Conversion.h) would have it and
// without making the descriptor.
bool packValue(const Value& value, ReplyLabels& labels, PackedReply& out);

// A number, truth value or missing value packed as packValue would pack it, into units (which
// hold the longest, a real); false for any other value.
using ScalarUnits = std::array<char16_t, 5>;
bool packScalar(const Value& value, ScalarUnits& units, std::size_t& length);

// The buffer both sides share: the packed length (two units), then the packed value.
class Wire {
public:
    static constexpr std::size_t capacity = 1 << 16;  // units; larger parameters go the long way
    Wire() : units_(new char16_t[capacity]) {}
    char16_t* units() { return units_.get(); }
    // The packed value it holds; empty when the length does not fit.
    std::u16string_view packed() const;
    void setPacked(std::u16string_view packed);

private:
    std::unique_ptr<char16_t[]> units_;
};

// The JavaScript source of Kestrune.send: a function of the native send and the shared buffer
// (an ArrayBuffer) that packs the parameter and unpacks the reply. The buffer starts with the
// packed length (two units); the native side is told of a packed parameter by a fourth
// argument, and answers with undefined (no reply), true (a packed number, truth value or null in
// the buffer), a string (any other packed reply), false (the same string reply as the last kept)
// or an object (a reply made the long way).
const char* packedSendSource();

}  // namespace kestrune::js
