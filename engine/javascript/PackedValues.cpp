/*
 * Turns host values into tagged 16-bit units for Kestrune.send and holds the JavaScript that packs
 * parameters and reads replies. A Packer walks a value once and fills two strings: structure takes
 * tags, counts and label numbers, texts takes the text contents in the same order. Labels are
 * numbered during that walk, so the definitions of new ones are put in front afterwards. One part
 * without a packed form makes the whole value fail, and what was written is then meaningless.
 * Tags, unit order and limits are repeated in the script source and must change together.
 */
#include "engine/javascript/PackedValues.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Library/value/Conversion.h"
#include "engine/javascript/ValueBridge.h"

namespace kestrune::js {

namespace {

// Deeper values go the long way, which has the full nesting limit and the cycle check.
constexpr std::size_t maxPackedDepth = 16;
constexpr char16_t replacementCharacter = 0xFFFD;

// Command texts are mostly ASCII and short, where a plain copy costs a fraction of ICU's
// converter; ICU converts the rest, putting U+FFFD where the input is malformed.
bool isAscii(std::string_view utf8) {
    // The byte must be unsigned: where char is signed, bytes from 0x80 up would be negative and
    // pass as ASCII.
    for (unsigned char byte : utf8)
        if (byte >= 0x80) return false;
    return true;
}

// Appends the text's UTF-16 units; false when it is too long to pack.
bool appendUnits(std::u16string& out, const std::string& utf8, std::uint32_t& length) {
    // ICU takes its lengths as int32_t, so a longer text could not be handed to it.
    if (utf8.size() > std::numeric_limits<std::int32_t>::max()) return false;
    if (isAscii(utf8)) {
        out.append(utf8.begin(), utf8.end());
        length = std::uint32_t(utf8.size());
        return true;
    }
    // The tail is grown for the worst case, written in place and then cut to what ICU produced.
    // With 3 units already there, the two bytes of "é" grow the string to 5, one unit is written,
    // and it ends at 4.
    const std::size_t start = out.size();
    out.resize(start + utf8.size());  // UTF-16 never needs more units than UTF-8 has bytes
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data() + start, int32_t(utf8.size()), &written, utf8.data(), int32_t(utf8.size()),
                         replacementCharacter, nullptr, &status);
    if (U_FAILURE(status)) return false;
    out.resize(start + std::size_t(written));
    length = std::uint32_t(written);
    return true;
}

// Walks one value depth first. The list {1, "ab"} gives the structure l, 0, 2, i, 0, 1, s, 0, 2
// and the texts "ab". After a false result depth_ and the output are left as they were at the
// failing part, so a Packer must not be used again then.
class Packer {
public:
    Packer(ReplyLabels& labels, PackedReply& out) : labels_(labels), out_(out.structure), texts_(out.texts) {}

    bool pack(const Descriptor& d) {
        // The outermost value is at depth 0, so an item 16 lists down still packs and one 17 down
        // makes the whole value fail.
        if (depth_ > maxPackedDepth) return false;
        const FourCharCode type = d.type();
        if (isTextType(type) && d.textData()) return put(u's') && putText(*d.textData());
        const Descriptor::Data& data = d.data();
        // The type picks the tag, but the data is still checked to hold the matching C++ type; a
        // mismatch gives false instead of a wrong payload.
        switch (type) {
            case types::boolean: {
                const bool* b = std::get_if<bool>(&data);
                return b && put(*b ? u't' : u'f');
            }
            case types::trueValue: return put(u't');
            case types::falseValue: return put(u'f');
            case types::int32: {
                const auto* i = std::get_if<std::int32_t>(&data);
                // The cast keeps the bits, so -1 goes as 0xFFFF, 0xFFFF, and the script's "| 0"
                // turns 4294967295 back into -1.
                return i && put(u'i') && putCount(std::uint32_t(*i));
            }
            case types::float64: {
                const double* f = std::get_if<double>(&data);
                return f && put(u'd') && putReal(*f);
            }
            case types::typeCode: {
                const auto* c = std::get_if<Descriptor::CodeData>(&data);
                // The missing value is the one code that has a plain form, null; another code
                // makes the whole value go unpacked.
                return c && c->code == codes::missingValue && put(u'z');
            }
            case types::list: {
                const Descriptor::Items* items = d.items();
                return items && packList(*items);
            }
            // The check must come before packUserRecord, which dereferences each label's text
            // without testing it.
            case types::record: return d.fields() && isUserRecord(d) && packUserRecord(d);
            default: return false;
        }
    }

    // The kinds whose descriptors (descriptorFromValue) the script receives as plain values;
    // the rest (a boolean or a 16-bit number, which arrive as typed values, say) has no packed form.
    bool pack(const Value& v) {
        if (depth_ > maxPackedDepth) return false;
        if (const std::string* text = v.text()) return put(u's') && putText(*text);
        // Going through the descriptor leaves the choice between int32, real and no packed form to
        // the same conversion that the long way uses.
        if (const Number* n = v.number()) return pack(descriptorFromNumber(*n));
        if (v.isMissingValue()) return put(u'z');
        if (const List* list = v.list()) return packList(*list);
        if (const Dictionary* dict = v.dictionary()) return packDictionary(*dict);
        return false;
    }

private:
    bool packList(const List& items) {
        put(u'l');
        // The count goes ahead of the items because the reader has no end mark; it reads exactly
        // that many values.
        putCount(std::uint32_t(items.size()));
        ++depth_;
        for (const Value& item : items)
            if (!pack(item)) return false;
        --depth_;
        return true;
    }

    // A dictionary of text keys is a record of user fields; one of codes a keyword record, which
    // is a typed value to the script.
    bool packDictionary(const Dictionary& dict) {
        const Dictionary::KeyKind keys = dict.keyKind();
        // An empty dictionary has no keys to judge by and becomes a record with count 0, which the
        // script reads as {}.
        if (keys != Dictionary::KeyKind::Empty && keys != Dictionary::KeyKind::AllText) return false;
        put(u'r');
        putCount(std::uint32_t(dict.size()));
        ++depth_;
        for (const DictionaryEntry& e : dict.entries())
            if (!putLabel(*e.key.text()) || !pack(e.value)) return false;
        --depth_;
        return true;
    }

    bool packList(const Descriptor::Items& items) {
        put(u'l');
        putCount(std::uint32_t(items.size()));
        ++depth_;
        for (const Descriptor& item : items)
            if (!pack(item)) return false;
        --depth_;
        return true;
    }

    bool packUserRecord(const Descriptor& record) {
        const Descriptor* userFields = record.field(codes::userFields);
        const Descriptor::Items* items = userFields ? userFields->items() : nullptr;
        put(u'r');
        // The list holds labels and values in turn, so "a", 1, "b", 2 counts as 2 fields. The loop
        // bound i + 1 agrees with this division: an odd last item is neither counted nor packed.
        putCount(items ? std::uint32_t(items->size() / 2) : 0);
        // A record without a list of user fields is complete here, as an empty record.
        if (!items) return true;
        ++depth_;
        for (std::size_t i = 0; i + 1 < items->size(); i += 2)
            if (!putLabel(*(*items)[i].textData()) || !pack((*items)[i + 1])) return false;
        --depth_;
        return true;
    }

    // The result is constant, so that writes can be chained with && after the checks that may
    // fail.
    bool put(char16_t unit) {
        out_.push_back(unit);
        return true;
    }
    // A numbered label costs one unit. With no number left, 0xFFFF is followed by the label's
    // length here, while its characters join texts ahead of those of the field's value, the order
    // in which the script reads them.
    bool putLabel(const std::string& label) {
        const std::uint16_t number = labels_.numberOf(label);
        return put(char16_t(number)) && (number != ReplyLabels::inlineLabel || putText(label));
    }
    bool putText(const std::string& text) {
        std::uint32_t length = 0;
        // The text is converted first because the length counts UTF-16 units, which are known only
        // afterwards: "é" is two bytes but has length 1.
        return appendUnits(texts_, text, length) && putCount(length);
    }
    // The high half goes first: 70000 is 0x11170 and becomes 0x0001, 0x1170.
    bool putCount(std::uint32_t n) { return put(char16_t(n >> 16)) && put(char16_t(n & 0xFFFF)); }
    bool putReal(double d) {
        char16_t units[4];
        // Copying the bytes keeps the double exact and in host order, as the script puts them back
        // through a Float64Array over the same memory.
        std::memcpy(units, &d, sizeof units);
        out_.append(units, 4);
        return true;
    }

    ReplyLabels& labels_;
    std::u16string& out_;
    std::u16string& texts_;
    std::size_t depth_ = 0;
};

}  // namespace

std::uint16_t ReplyLabels::numberOf(const std::string& label) {
    if (auto found = numbers_.find(label); found != numbers_.end()) return found->second;
    // Numbers run from 0 to capacity - 1, that is 4095, so none can equal inlineLabel. Once the
    // table is full, known labels keep their numbers and new ones are spelled out in each reply.
    if (numbers_.size() >= capacity) return inlineLabel;
    const auto added = numbers_.emplace(label, std::uint16_t(numbers_.size())).first;
    // The pointer to the key stays valid when the map grows, because rehashing an unordered_map
    // does not move its elements.
    pending_.push_back(&added->first);
    return added->second;
}

std::u16string_view Wire::packed() const {
    const std::size_t length = (std::size_t(units_[0]) << 16) | units_[1];
    // The length comes from the shared buffer, which the script's side writes, so it is compared
    // with the room behind the two length units before it bounds the view.
    if (length > capacity - 2) return {};
    return {units_.get() + 2, length};
}

void Wire::setPacked(std::u16string_view packed) {
    // The two length units take part of the buffer, so the caller must pass at most capacity - 2
    // units; the copy does not check this.
    units_[0] = char16_t(packed.size() >> 16);
    units_[1] = char16_t(packed.size() & 0xFFFF);
    std::copy(packed.begin(), packed.end(), units_.get() + 2);
}

namespace {

// The new labels' texts go first, as the script's side reads them before the value.
void putPendingLabels(ReplyLabels& labels, PackedReply& out) {
    // Without new labels the structure starts with the value's own tag, and the absence of "L"
    // tells the reader to start unpacking at once.
    if (labels.pending().empty()) return;
    // For the new labels "a" and "bc" this becomes L, 0, 2, 0, 1, 0, 2, and "abc" goes in front of
    // the texts. The script appends them to its labels array in this order, so their positions
    // there must equal the numbers given by numberOf. The pending list is not cleared here; that
    // is left to commit.
    std::u16string definitions{u'L', char16_t(labels.pending().size() >> 16), char16_t(labels.pending().size() & 0xFFFF)};
    std::u16string labelTexts;
    for (const std::string* label : labels.pending()) {
        std::uint32_t length = 0;
        appendUnits(labelTexts, *label, length);
        definitions.push_back(char16_t(length >> 16));
        definitions.push_back(char16_t(length & 0xFFFF));
    }
    out.structure.insert(0, definitions);
    out.texts.insert(0, labelTexts);
}

template <typename Packed>
bool packWhole(const Packed& whole, ReplyLabels& labels, PackedReply& out) {
    // Clearing rather than replacing the strings lets their storage serve the next reply.
    out.structure.clear();
    out.texts.clear();
    if (!Packer(labels, out).pack(whole)) return false;
    // This must follow the packing, since only the walk finds out which labels are new. When the
    // walk fails, labels it numbered stay pending.
    putPendingLabels(labels, out);
    return true;
}

}  // namespace

bool packDescriptor(const Descriptor& d, ReplyLabels& labels, PackedReply& out) { return packWhole(d, labels, out); }

bool packValue(const Value& value, ReplyLabels& labels, PackedReply& out) { return packWhole(value, labels, out); }

bool packScalar(const Value& value, ScalarUnits& units, std::size_t& length) {
    if (value.isMissingValue()) {
        units[0] = u'z';
        length = 1;
        return true;
    }
    const Number* number = value.number();
    if (!number) return false;
    const Descriptor d = descriptorFromNumber(*number);
    // Both the held C++ type and the type code must match, as in Packer::pack, so a number takes
    // the same form on either route.
    if (const auto* i = std::get_if<std::int32_t>(&d.data()); i && d.type() == types::int32) {
        // For -2 the units are i, 0xFFFF, 0xFFFE; scalarReply shifts the first half up and joins
        // the second, which gives -2 again.
        units = {u'i', char16_t(std::uint32_t(*i) >> 16), char16_t(std::uint32_t(*i) & 0xFFFF)};
        length = 3;
        return true;
    }
    if (const double* f = std::get_if<double>(&d.data()); f && d.type() == types::float64) {
        units[0] = u'd';
        std::memcpy(&units[1], f, sizeof *f);
        // One tag and the four units of the double fill ScalarUnits completely.
        length = 5;
        return true;
    }
    return false;
}

// The script's side mirrors ValueBridge.h: what it packs converts exactly as the long way would
// convert it, and whatever it cannot pack (typed values, functions, BigInts, objects that are not
// plain, deep or cyclic values, a parameter too large for the buffer) it leaves to the long way.
// Reading a value may run a getter, which may itself send; a getter that throws or sends makes
// the long way read the value again (the buffer is no longer this call's), and the long way then
// logs why it gives nothing. The builtins are taken
// once, so a script replacing them cannot change what is sent.
const char* packedSendSource() {
    // The source evaluates to a factory that takes the native send and the buffer and returns
    // send. In pack, the check for 5 free units covers the longest fixed part, a real, so tags and
    // counts are written without further checks; putText tests its own length. A number that
    // survives "| 0" goes as int32, so 2147483648 goes as a real and -0 arrives as 0. An undefined
    // list item becomes null to keep later positions, while an undefined field is skipped, which
    // is why a record's count is filled in after its fields.
    return R"JS((function (nativeSend, wire) {
"use strict";
const isArray = Array.isArray, getPrototypeOf = Object.getPrototypeOf, defineProperty = Object.defineProperty;
const arrayPrototype = Array.prototype, objectPrototype = Object.prototype;
const units = new Uint16Array(wire), capacity = units.length;
const real = new Float64Array(1), halves = new Uint16Array(real.buffer);
const maxDepth = 16, maxItems = 65536, maxKeptReply = 4096;  // maxKeptReply as in PackedValues.h
const labels = [];  // the reply labels as property names, by number
let at = 0, generation = 0;

function putCount(n) { units[at] = n >>> 16; units[at + 1] = n; at += 2; }

function putText(s) {
    const n = s.length;
    if (at + 2 + n > capacity) return false;
    putCount(n);
    for (let i = 0; i < n; i++) units[at + i] = s.charCodeAt(i);
    at += n;
    return true;
}

function pack(v, depth) {
    if (at + 5 > capacity) return false;
    switch (typeof v) {
    case "string": units[at++] = 0x73; return putText(v);
    case "number":
        if ((v | 0) === v) { units[at++] = 0x69; putCount(v); return true; }
        real[0] = v;
        units[at] = 0x64; units[at + 1] = halves[0]; units[at + 2] = halves[1]; units[at + 3] = halves[2]; units[at + 4] = halves[3];
        at += 5;
        return true;
    case "boolean": units[at++] = v ? 0x74 : 0x66; return true;
    case "object": {
        if (v === null) { units[at++] = 0x7A; return true; }
        if (depth === maxDepth) return false;
        const prototype = getPrototypeOf(v);
        if (prototype === arrayPrototype && isArray(v)) return packList(v, depth + 1);
        if (prototype === objectPrototype) return packRecord(v, depth + 1);
        return false;
    }
    }
    return false;
}

function packList(list, depth) {
    const n = list.length;
    if (n > maxItems) return false;
    units[at++] = 0x6C;
    putCount(n);
    for (let i = 0; i < n; i++) {
        const item = list[i];
        if (item === undefined) {
            if (at >= capacity) return false;
            units[at++] = 0x7A;
        } else if (!pack(item, depth)) {
            return false;
        }
    }
    return true;
}

function packRecord(record, depth) {
    units[at++] = 0x72;
    const countAt = at;
    at += 2;
    let n = 0;
    for (const key in record) {
        const field = record[key];
        if (field === undefined) continue;
        if (!putText(key) || !pack(field, depth)) return false;
        n++;
    }
    units[countAt] = n >>> 16; units[countAt + 1] = n;
    return true;
}

// True when the parameter is packed in the buffer, for this call.
function packParameter(parameter) {
    const mine = ++generation;
    at = 2;
    let packed;
    try { packed = pack(parameter, 0); } catch (e) { packed = false; }
    if (!packed || generation !== mine) return false;
    units[0] = (at - 2) >>> 16; units[1] = at - 2;
    return true;
}

// A reply of one number, truth value or null, left in the buffer.
function scalarReply() {
    ++generation;
    switch (units[2]) {
    case 0x69: return (units[3] << 16) | units[4];
    case 0x64:
        halves[0] = units[3]; halves[1] = units[4]; halves[2] = units[5]; halves[3] = units[6];
        return real[0];
    case 0x74: return true;
    case 0x66: return false;
    default: return null;
    }
}

// Any other reply comes as one string: the structure's length, the structure, the texts. Being
// the script's own copy, it stays whole while setters run as its records are made.
function Reader(s) {
    this.s = s;
    this.at = 2;
    this.textAt = 2 + s.charCodeAt(0) * 65536 + s.charCodeAt(1);
}

function readCount(r) {
    const at = r.at;
    r.at = at + 2;
    return r.s.charCodeAt(at) * 65536 + r.s.charCodeAt(at + 1);
}

function readText(r) {
    const n = readCount(r), at = r.textAt;
    r.textAt = at + n;
    return r.s.substring(at, at + n);
}

function stringReply(s) {
    const r = new Reader(s);
    if (s.charCodeAt(2) === 0x4C) {
        r.at = 3;
        for (let k = readCount(r); k > 0; k--) labels[labels.length] = readText(r);
    }
    return unpack(r);
}

function unpack(r) {
    const s = r.s, tag = s.charCodeAt(r.at++);
    switch (tag) {
    case 0x73: return readText(r);
    case 0x69: return readCount(r) | 0;
    case 0x64: {
        const at = r.at;
        halves[0] = s.charCodeAt(at); halves[1] = s.charCodeAt(at + 1);
        halves[2] = s.charCodeAt(at + 2); halves[3] = s.charCodeAt(at + 3);
        r.at = at + 4;
        return real[0];
    }
    case 0x74: return true;
    case 0x66: return false;
    case 0x7A: return null;
    case 0x6C: {
        const n = readCount(r), list = [];
        for (let i = 0; i < n; i++) list[i] = unpack(r);
        return list;
    }
    default: {
        const n = readCount(r), record = {};
        for (let i = 0; i < n; i++) {
            const number = s.charCodeAt(r.at++);
            const key = number === 0xFFFF ? readText(r) : labels[number], value = unpack(r);
            // Assigning "__proto__" would replace the prototype; it is an own field here.
            if (key === "__proto__")
                defineProperty(record, key, {__proto__: null, value: value, writable: true, enumerable: true, configurable: true});
            else
                record[key] = value;
        }
        return record;
    }
    }
}

// The last string reply, when both sides keep it (maxKeptReply and labels, PackedValues.h).
let kept = "";

function keptReply(s) {
    kept = s.length <= maxKeptReply && s.charCodeAt(2) !== 0x4C ? s : "";
    return s;
}

return function send(eventClass, eventID, parameter) {
    const reply = parameter === undefined ? nativeSend(eventClass, eventID)
                : packParameter(parameter) ? nativeSend(eventClass, eventID, undefined, true)
                : nativeSend(eventClass, eventID, parameter);
    if (reply === true) return scalarReply();
    if (reply === false) return stringReply(kept);
    return typeof reply === "string" ? stringReply(keptReply(reply)) : reply;
};
}))JS";
}

}  // namespace kestrune::js
