/*
 * Turns host values into libplist trees and back by mutual recursion: the two public functions
 * hand texts, numbers and dictionaries to helpers, which call them again for nested entries. A
 * value whose plain form would read back as something else is wrapped in a tagged dictionary, and
 * reading tries to unwrap a dictionary before taking it as a plain one. Finished nodes travel as
 * PlistPtr until release() hands them to a parent container, which frees them along with itself.
 */
#include "platform/common/PlistValue.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "Library/Log.h"

namespace kestrune::platform {

namespace {

// Both names are part of the stored format: after a change, tagged values in existing files would
// read as ordinary dictionaries.
constexpr const char* typeKey = "kestrune.type";
constexpr const char* valueKey = "kestrune.value";

namespace tag {
// The tags are stored too. Each is written by one of the plistFrom functions and matched in
// valueFromTagged, so a new one needs both sides.
constexpr std::string_view null = "null";
constexpr std::string_view code = "code";
constexpr std::string_view int16 = "int16";
constexpr std::string_view uint32 = "uint32";
constexpr std::string_view int64 = "int64";
constexpr std::string_view float32 = "float32";
constexpr std::string_view decimal = "decimal";
constexpr std::string_view dictionary = "dictionary";
constexpr std::string_view text = "text";
}  // namespace tag

// Writing and reading must share this test: it decides which Int64 numbers need a tag and which
// plain integers come back as 64-bit.
bool fitsInt32(std::int64_t i) {
    return i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max();
}

// libplist 2.2 keeps integers unsigned; negative ones travel as their two's complement.
plist_t plistInteger(std::int64_t i) { return plist_new_uint(std::uint64_t(i)); }

// Undoes plistInteger: -1 is stored as 0xFFFFFFFFFFFFFFFF and the cast turns it back into -1.
std::int64_t integerFromPlist(plist_t node) {
    std::uint64_t raw = 0;
    plist_get_uint_val(node, &raw);
    return std::int64_t(raw);
}

// Takes over value, which the new dictionary then owns. A null value leaves the value key out, as
// the null tag does.
PlistPtr tagged(std::string_view type, plist_t value) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, typeKey, plist_new_string(std::string(type).c_str()));
    if (value) plist_dict_set_item(dict, valueKey, value);
    return PlistPtr(dict);
}

PlistPtr plistFromNumber(const Number& n) {
    switch (n.kind()) {
        case NumberKind::Boolean: return PlistPtr(plist_new_bool(n.asBool()));
        case NumberKind::Int32: return PlistPtr(plistInteger(n.asInt64()));
        case NumberKind::Int64:
            // A plain integer reads back as 32-bit when it fits, so only wider ones stay plain.
            if (!fitsInt32(n.asInt64())) return PlistPtr(plistInteger(n.asInt64()));
            return tagged(tag::int64, plistInteger(n.asInt64()));
        case NumberKind::Int16: return tagged(tag::int16, plistInteger(n.asInt64()));
        case NumberKind::UInt32: return tagged(tag::uint32, plistInteger(n.asInt64()));
        // Every float has an exact double, so the narrowing on reading gives the same number back.
        case NumberKind::Float32: return tagged(tag::float32, plist_new_real(n.asDouble()));
        case NumberKind::Float64: return PlistPtr(plist_new_real(n.asDouble()));
        // Its own text keeps all 38 digits, which a property list real would round away.
        case NumberKind::Decimal: return tagged(tag::decimal, plist_new_string(n.decimal()->toString().c_str()));
    }
    return PlistPtr(plist_new_real(n.asDouble()));
}

// Property list strings end at the first NUL character, and libplist mangles bytes that are not
// UTF-8 when it writes them; such texts are kept as data.
bool hasPlainTextForm(const std::string& s) { return g_utf8_validate(s.data(), gssize(s.size()), nullptr); }

PlistPtr plistFromText(const std::string& s) {
    // Given an explicit length, g_utf8_validate also fails on an embedded NUL, so c_str() cuts
    // nothing off here.
    if (hasPlainTextForm(s)) return PlistPtr(plist_new_string(s.c_str()));
    return tagged(tag::text, plist_new_data(s.data(), s.size()));
}

// Keys become C strings in a plain dictionary, so each must be text that survives that: "a" and
// "a" followed by NUL and "b" would otherwise fall together. An empty dictionary passes and stays
// plain.
bool hasPlainDictionaryForm(const Dictionary& d) {
    const auto kind = d.keyKind();
    if (kind != Dictionary::KeyKind::AllText && kind != Dictionary::KeyKind::Empty) return false;
    for (const auto& entry : d.entries())
        if (!hasPlainTextForm(*entry.key.text())) return false;
    return d.find(std::string_view(typeKey)) == nullptr;
}

PlistPtr plistFromDictionary(const Dictionary& d) {
    if (hasPlainDictionaryForm(d)) {
        plist_t dict = plist_new_dict();
        for (const auto& entry : d.entries())
            plist_dict_set_item(dict, entry.key.text()->c_str(), plistFromValue(entry.value).release());
        return PlistPtr(dict);
    }
    // Keys of other kinds, or a text key that would read as our tag: key and value pairs in order.
    plist_t pairs = plist_new_array();
    // A dictionary with 1 for "a" and 2 for "b" becomes the array 1, "a", 2, "b". Keys pass
    // through plistFromValue as well, so a key that needs a tag gets one.
    for (const auto& entry : d.entries()) {
        plist_array_append_item(pairs, plistFromValue(entry.key).release());
        plist_array_append_item(pairs, plistFromValue(entry.value).release());
    }
    return tagged(tag::dictionary, pairs);
}

// libplist hands out an allocated copy, freed here once it is in the std::string.
std::string stringFromPlist(plist_t node) {
    char* raw = nullptr;
    plist_get_string_val(node, &raw);
    std::string text = raw ? raw : "";
    std::free(raw);
    return text;
}

double realFromPlist(plist_t node) {
    double d = 0;
    plist_get_real_val(node, &d);
    return d;
}

Dictionary dictionaryFromPairs(plist_t pairs) {
    Dictionary d;
    const std::uint32_t size = plist_array_get_size(pairs);
    // Comparing i + 1 with size avoids an underflow at size 0 and ignores an unpaired last item:
    // of three items only the first two are read.
    for (std::uint32_t i = 0; i + 1 < size; i += 2)
        d.set(valueFromPlist(plist_array_get_item(pairs, i)), valueFromPlist(plist_array_get_item(pairs, i + 1)));
    return d;
}

// The value a tagged dictionary stands for, or nullopt when it is not one of ours.
std::optional<Value> valueFromTagged(plist_t dict) {
    plist_t typeNode = plist_dict_get_item(dict, typeKey);
    if (!typeNode || plist_get_node_type(typeNode) != PLIST_STRING) return std::nullopt;
    const std::string type = stringFromPlist(typeNode);
    // This tag carries no value node, so it is settled before one is looked up.
    if (type == tag::null) return Value(Null{});
    plist_t v = plist_dict_get_item(dict, valueKey);
    const plist_type vt = v ? plist_get_node_type(v) : PLIST_NONE;
    // The tag and the node type must agree. On a mismatch control falls through to nullopt, and
    // the caller reads the dictionary as a plain one.
    if (vt == PLIST_UINT) {
        const std::int64_t i = integerFromPlist(v);
        if (type == tag::code) return Value::code(FourCharCode(std::uint32_t(i)));
        // Narrowing keeps the low bits, which restores negative numbers: -2 is stored as
        // 0xFFFFFFFFFFFFFFFE and its low 16 bits are -2 again.
        if (type == tag::int16) return Value(Number::int16(std::int16_t(i)));
        if (type == tag::uint32) return Value(Number::uint32(std::uint32_t(i)));
        if (type == tag::int64) return Value(Number::int64(i));
    }
    if (vt == PLIST_REAL && type == tag::float32) return Value(Number::float32(float(realFromPlist(v))));
    if (vt == PLIST_STRING && type == tag::decimal) {
        DecimalResult decimal = Decimal::parse(stringFromPlist(v));
        // Text that does not parse as a decimal also ends at nullopt.
        if (const Decimal* d = std::get_if<Decimal>(&decimal)) return Value(Number::decimal(*d));
    }
    if (vt == PLIST_ARRAY && type == tag::dictionary) return Value(dictionaryFromPairs(v));
    if (vt == PLIST_DATA && type == tag::text) {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(v, &bytes, &length);
        // Built from pointer and length, so NUL characters and bytes that are not UTF-8 come back
        // unchanged.
        std::string s(bytes ? bytes : "", bytes ? std::size_t(length) : 0);
        std::free(bytes);
        return Value(std::move(s));
    }
    return std::nullopt;
}

Value valueFromPlainDictionary(plist_t dict) {
    Dictionary d;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        // A null key marks the end. The key is a copy to be freed in each round, while the item
        // still belongs to dict.
        plist_dict_next_item(dict, it, &key, &item);
        if (!key) break;
        d.set(Value(std::string(key)), valueFromPlist(item));
        std::free(key);
    }
    std::free(it);
    return Value(std::move(d));
}

}  // namespace

// The visitor needs an operator for each alternative of the value's storage, or std::visit does
// not compile.
PlistPtr plistFromValue(const Value& value) {
    struct Visitor {
        PlistPtr operator()(Null) const { return tagged(tag::null, nullptr); }
        PlistPtr operator()(const std::string& s) const { return plistFromText(s); }
        PlistPtr operator()(const Number& n) const { return plistFromNumber(n); }
        PlistPtr operator()(const List& list) const {
            plist_t array = plist_new_array();
            for (const auto& item : list) plist_array_append_item(array, plistFromValue(item).release());
            return PlistPtr(array);
        }
        PlistPtr operator()(const Dictionary& d) const { return plistFromDictionary(d); }
        // Without the tag a code would read back as an ordinary integer.
        PlistPtr operator()(Code c) const { return tagged(tag::code, plistInteger(std::int64_t(c.code))); }
    };
    return std::visit(Visitor{}, value.storage());
}

// Copies what it needs out of node, which stays with the caller.
Value valueFromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: return Value(stringFromPlist(node));
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value::boolean(b != 0);
        }
        case PLIST_UINT: {
            const std::int64_t i = integerFromPlist(node);
            // A plain 5 reads as Int32 and 3000000000 as Int64, matching what plistFromNumber
            // leaves untagged.
            return fitsInt32(i) ? Value::int32(std::int32_t(i)) : Value::int64(i);
        }
        case PLIST_REAL: return Value::float64(realFromPlist(node));
        case PLIST_ARRAY: {
            List list;
            const std::uint32_t size = plist_array_get_size(node);
            list.reserve(size);
            for (std::uint32_t i = 0; i < size; ++i) list.push_back(valueFromPlist(plist_array_get_item(node, i)));
            return Value(std::move(list));
        }
        case PLIST_DICT:
            // This must come first, since a tagged value is itself a dictionary node. An unknown
            // tag yields nothing, and the entries are then kept as plain ones.
            if (auto v = valueFromTagged(node)) return *v;
            return valueFromPlainDictionary(node);
        default:
            log::write("UserDefaults: a stored value of a kind the host does not hold (date or data) reads as missing value");
            return Value::missingValue();
    }
}

}  // namespace kestrune::platform
