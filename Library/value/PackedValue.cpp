/*
 * Reads packed values from a buffer of 16-bit units in two ways. Unpacker moves a cursor through
 * the units and builds the result, with a form type deciding whether that is a tree of descriptors
 * or of host values, so one parser serves both. Skipper follows the same grammar but only finds
 * where a value ends, which lets a list be cut into views of its items without making them. Text
 * from either route is converted to UTF-8 by one shared function. A change to the packed grammar
 * has to be made in both Unpacker and Skipper.
 */
#include "Library/value/PackedValue.h"

#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace kestrune {

namespace {

// Deeper values go the long way, which has the full nesting limit and the cycle check.
constexpr std::size_t maxPackedDepth = 16;
constexpr char16_t replacementCharacter = 0xFFFD;

// Copies the units when they are all ASCII; false (text then unspecified) when one is not. The
// check and the copy run without a branch per unit.
bool copyAscii(std::u16string_view units, std::string& text) {
    // OR-ing the units collects their bits, so the result reaches 0x80 exactly when some unit
    // does: 0x61 | 0xE9 is 0xE9, which is not ASCII.
    char16_t any = 0;
    for (char16_t unit : units) any |= unit;
    if (any >= 0x80) return false;
    text.resize(units.size());
    char* out = text.data();
    for (char16_t unit : units) *out++ = char(unit);
    return true;
}

// Command texts are mostly ASCII and short, where a plain copy costs a fraction of ICU's
// converter; ICU converts the rest, putting U+FFFD where the input is malformed.
bool utf8FromUnits(std::u16string_view units, std::string& text) {
    if (copyAscii(units, text)) return true;
    // ICU takes its lengths as int32_t, so three times the unit count must fit in one.
    if (units.size() > std::size_t(std::numeric_limits<std::int32_t>::max() / 3)) return false;
    text.resize(units.size() * 3);  // one UTF-16 unit never needs more than three UTF-8 bytes
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(text.data(), int32_t(text.size()), &written, units.data(), int32_t(units.size()),
                       replacementCharacter, nullptr, &status);
    // Warnings are not failures here: ICU reports one when the output fills the buffer exactly and
    // leaves no room for a terminator, which the string does not need.
    if (U_FAILURE(status)) return false;
    text.resize(std::size_t(written));
    return true;
}

// What each packed kind becomes, as descriptors or as host values; the two agree with
// valueFromDescriptor (Conversion.h) kind for kind.
struct DescriptorForm {
    using Item = Descriptor;
    static Descriptor text(std::string s) { return Descriptor::text(std::move(s)); }
    static Descriptor int32(std::int32_t i) { return Descriptor::int32(i); }
    static Descriptor real(double d) { return Descriptor::float64(d); }
    static Descriptor boolean(bool b) { return Descriptor::boolean(b); }
    // A missing value is a type code descriptor holding the missing-value code, not the null
    // descriptor.
    static Descriptor missingValue() { return Descriptor::typeCode(codes::missingValue); }
    static Descriptor list(Descriptor::Items items) { return Descriptor::list(std::move(items)); }

    struct RecordBuilder {
        Descriptor::Items alternating;
        explicit RecordBuilder(std::size_t count) { alternating.reserve(count * 2); }
        void add(std::string label, Descriptor value) {
            alternating.push_back(Descriptor::text(std::move(label)));
            alternating.push_back(std::move(value));
        }
        Descriptor finish() {
            // An empty record gets no user-field entry at all, unlike Descriptor::userRecord,
            // which adds one with an empty list.
            if (alternating.empty()) return Descriptor::record();
            Descriptor::Fields fields;
            fields.emplace_back(codes::userFields, Descriptor::list(std::move(alternating)));
            return Descriptor::record(std::move(fields));
        }
    };
};

struct ValueForm {
    using Item = Value;
    static Value text(std::string s) { return Value(std::move(s)); }
    static Value int32(std::int32_t i) { return Value(Number::int32(i)); }
    static Value real(double d) { return Value(Number::float64(d)); }
    static Value boolean(bool b) { return Value::boolean(b); }
    static Value missingValue() { return Value::missingValue(); }
    static Value list(List items) { return Value(std::move(items)); }

    struct RecordBuilder {
        Dictionary dict;
        explicit RecordBuilder(std::size_t) {}
        // Labels become text keys. The descriptor form keeps both entries of a repeated label,
        // while here Dictionary::set settles what a repeat does.
        void add(std::string label, Value value) { dict.set(Value(std::move(label)), std::move(value)); }
        Value finish() { return Value(std::move(dict)); }
    };
};

// Anything out of shape gives nothing.
template <typename Form>
class Unpacker {
public:
    using Item = typename Form::Item;
    // Holds a view, so the buffer must outlive the unpacker. The cursor is not rewound, so one
    // unpacker serves one reading.
    explicit Unpacker(std::u16string_view packed) : packed_(packed) {}

    std::optional<Item> unpackWhole() {
        Item item;
        if (!unpackWhole(item)) return std::nullopt;
        return item;
    }
    // Units left over after a complete value make the whole input fail.
    bool unpackWhole(Item& into) { return unpack(into) && at_ == packed_.size(); }

private:
    bool unpack(Item& out) {
        // The outermost value is at depth 0, so a value inside 16 containers is accepted and one
        // inside 17 is refused.
        if (at_ >= packed_.size() || depth_ > maxPackedDepth) return false;
        switch (packed_[at_++]) {
            case u's': return readTextItem(out);
            case u'i': {
                // An int32 has the same two-unit layout as a count, high half first, so readCount
                // serves for both: 0xFFFF 0xFFFF becomes -1.
                std::uint32_t bits = 0;
                if (!readCount(bits)) return false;
                out = Form::int32(std::int32_t(bits));
                return true;
            }
            case u'd': return readReal(out);
            case u't': out = Form::boolean(true); return true;
            case u'f': out = Form::boolean(false); return true;
            case u'z': out = Form::missingValue(); return true;
            case packed::listTag: return unpackList(out);
            case packed::recordTag: return unpackRecord(out);
            default: return false;
        }
    }

    bool readCount(std::uint32_t& n) {
        // The cursor does not pass the end, so this subtraction cannot wrap. The other length
        // checks rely on the same rule.
        if (packed_.size() - at_ < 2) return false;
        n = (std::uint32_t(packed_[at_]) << 16) | packed_[at_ + 1];
        at_ += 2;
        return true;
    }

    // A host value's text is converted where it is kept.
    bool readTextItem(Item& out) {
        if constexpr (std::is_same_v<Item, Value>) {
            // Puts an empty text in place first, then decodes straight into it, which saves a
            // move. After a failure it may hold unfinished text.
            out = Value(std::string());
            return readText(*out.text());
        } else {
            std::string text;
            if (!readText(text)) return false;
            out = Form::text(std::move(text));
            return true;
        }
    }

    bool readText(std::string& text) {
        std::uint32_t length = 0;
        // The length counts UTF-16 units, not characters or bytes, so a surrogate pair counts as
        // 2.
        if (!readCount(length) || packed_.size() - at_ < length) return false;
        if (!utf8FromUnits(packed_.substr(at_, length), text)) return false;
        at_ += length;
        return true;
    }

    bool readReal(Item& out) {
        if (packed_.size() - at_ < 4) return false;
        double d = 0;
        // Copied bytewise because the buffer is aligned for 16-bit units, not for a double. Four
        // units make its 8 bytes.
        std::memcpy(&d, packed_.data() + at_, sizeof d);
        at_ += 4;
        out = Form::real(d);
        return true;
    }

    // Every item takes at least one unit, which bounds a count (and a reservation) by the input.
    bool readItemCount(std::uint32_t& count) { return readCount(count) && count <= packed_.size() - at_; }

    bool unpackList(Item& out) {
        std::uint32_t count = 0;
        if (!readItemCount(count)) return false;
        // Made one by one and moved in: value-initialising the list first would zero every item.
        std::vector<Item> items;
        items.reserve(count);
        // Left raised when an item fails, which does no harm as the failure ends the whole
        // reading.
        ++depth_;
        for (std::uint32_t i = 0; i < count; ++i) {
            Item item;
            if (!unpack(item)) return false;
            items.push_back(std::move(item));
        }
        --depth_;
        out = Form::list(std::move(items));
        return true;
    }

    bool unpackRecord(Item& out) {
        std::uint32_t count = 0;
        if (!readItemCount(count)) return false;
        typename Form::RecordBuilder record(count);
        ++depth_;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string label;
            Item value;
            // A label has no tag unit, just its length and units, so it is read with readText and
            // cannot be another kind.
            if (!readText(label) || !unpack(value)) return false;
            record.add(std::move(label), std::move(value));
        }
        --depth_;
        out = record.finish();
        return true;
    }

    std::u16string_view packed_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
};

// Walks one packed value without making it: where it ends, or nothing when it is out of shape.
class Skipper {
public:
    explicit Skipper(std::u16string_view packed) : packed_(packed) {}

    // Moves the caller's position past one value. On failure the position is left wherever the
    // walk stopped. Depth is an argument, not a member, so one skipper can start at any position
    // and level.
    bool skip(std::size_t& at, std::size_t depth = 0) const {
        if (at >= packed_.size() || depth > maxPackedDepth) return false;
        std::uint32_t n = 0;
        switch (packed_[at++]) {
            case u's': return readCount(at, n) && skipUnits(at, n);
            case u'i': return skipUnits(at, 2);
            case u'd': return skipUnits(at, 4);
            case u't':
            case u'f':
            case u'z': return true;
            case packed::listTag:
                if (!readCount(at, n)) return false;
                // A count larger than the input needs no check of its own: each item takes at
                // least its tag unit, so the loop fails at the first one past the end.
                for (std::uint32_t i = 0; i < n; ++i)
                    if (!skip(at, depth + 1)) return false;
                return true;
            case packed::recordTag:
                if (!readCount(at, n)) return false;
                for (std::uint32_t i = 0; i < n; ++i) {
                    std::uint32_t length = 0;
                    if (!readCount(at, length) || !skipUnits(at, length) || !skip(at, depth + 1)) return false;
                }
                return true;
            default: return false;
        }
    }

    bool readCount(std::size_t& at, std::uint32_t& n) const {
        if (packed_.size() - at < 2) return false;
        n = (std::uint32_t(packed_[at]) << 16) | packed_[at + 1];
        at += 2;
        return true;
    }

private:
    bool skipUnits(std::size_t& at, std::uint32_t n) const {
        if (packed_.size() - at < n) return false;
        at += n;
        return true;
    }

    std::u16string_view packed_;
};

}  // namespace

bool readPackedListItems(std::u16string_view packed, PackedItems& items) {
    const Skipper skipper(packed);
    std::size_t at = 1;
    std::uint32_t count = 0;
    // The order of these tests matters: an empty input must be ruled out before front() is called
    // and before readCount subtracts the starting position 1 from the size.
    if (packed.empty() || packed.front() != packed::listTag || !skipper.readCount(at, count) ||
        count > packed.size() - at)
        return false;
    items.clear();
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t start = at;
        // Starts at depth 1 because the items sit inside the list, which gives the same nesting
        // limit as unpacking the list whole.
        if (!skipper.skip(at, 1)) return false;
        // The views point into the caller's buffer, tag unit included. For the units l 0 2 t i 0 5
        // they cover positions 3 to 4 and 4 to 7, ends excluded.
        items.push_back(packed.substr(start, at - start));
    }
    return at == packed.size();
}

std::optional<std::u16string_view> packedTextUnits(std::u16string_view item) {
    // A text has at least three units, its tag and two for the length; with exactly three it is an
    // empty text, which gives an empty view and not nothing. The length is not compared with the
    // size, so the item must be exactly one packed value, as readPackedListItems hands out.
    if (item.size() < 3 || item.front() != u's') return std::nullopt;
    return item.substr(3);
}

// Leaves text untouched when the item is of another kind.
bool textFromPacked(std::u16string_view item, std::string& text) {
    const std::optional<std::u16string_view> units = packedTextUnits(item);
    return units && utf8FromUnits(*units, text);
}

// The result owns its data, so the packed buffer is needed just for the duration of the call.
std::optional<Descriptor> descriptorFromPacked(std::u16string_view packed) {
    return Unpacker<DescriptorForm>(packed).unpackWhole();
}

std::optional<Value> valueFromPacked(std::u16string_view packed) { return Unpacker<ValueForm>(packed).unpackWhole(); }

bool readPacked(std::u16string_view packed, Value& into) { return Unpacker<ValueForm>(packed).unpackWhole(into); }

}  // namespace kestrune
