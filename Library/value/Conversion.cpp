/*
 * Converts host values to descriptors and back by two mutually recursive walks, one for each
 * direction. Each public function that takes a nested value measures its depth first and only then
 * enters a walk, because the helpers named WithinDepth recurse without a check of their own.
 * Failure is passed up as an empty optional, so one item that cannot be converted normally fails
 * the whole value; user fields read from a record are the exception.
 */
#include "Library/value/Conversion.h"

#include <cmath>
#include <limits>

#include "Library/value/Nesting.h"

namespace kestrune {

namespace {

// Declared early because the list and dictionary helpers call these while being called by them.
// Callers must have checked the nesting depth.
std::optional<Descriptor> descriptorWithinDepth(const Value& value);
std::optional<Value> valueWithinDepth(const Descriptor& d);

// Numbers are made as a 64-bit real first and then coerced, so a 64-bit integer keeps only a
// real's precision. The clamp keeps the coercion defined at the ends of the range.
template <typename Integer>
Integer coerceReal(double d) {
    // NaN fails both range comparisons below and would reach the cast, where its result is
    // undefined.
    if (std::isnan(d)) return 0;
    constexpr double lo = double(std::numeric_limits<Integer>::min());
    // For 64 bits this rounds up to 2^63, one above the largest integer, so the test against it
    // must be >= and not >.
    constexpr double hi = double(std::numeric_limits<Integer>::max());
    if (d <= lo) return std::numeric_limits<Integer>::min();
    if (d >= hi) return std::numeric_limits<Integer>::max();
    // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    return Integer(d);
}

}  // namespace

Descriptor descriptorFromNumber(const Number& n) {
    // All kinds pass through this real, so the 64-bit integer 9007199254740993 (2^53 + 1) leaves
    // as 9007199254740992.
    const double d = n.asDouble();
    switch (n.kind()) {
    // Host booleans have the platform's one-byte kind, so they reach the script as 1 or 0.
    case NumberKind::Boolean:
    case NumberKind::Int16: return Descriptor::int16(coerceReal<std::int16_t>(d));
    case NumberKind::Int32: return Descriptor::int32(coerceReal<std::int32_t>(d));
    case NumberKind::UInt32: return Descriptor::uint32(coerceReal<std::uint32_t>(d));
    case NumberKind::Int64: return Descriptor::int64(coerceReal<std::int64_t>(d));
    case NumberKind::Float32: return Descriptor::float32(float(d));
    // A decimal reaches the script as its nearest 64-bit real.
    case NumberKind::Float64:
    case NumberKind::Decimal: break;
    }
    return Descriptor::float64(d);
}

namespace {

// The kind of the keys picks the record's shape: code keys become fields of their own, while text
// keys share a single user field.
std::optional<Descriptor> descriptorFromDictionary(const Dictionary& dict) {
    switch (dict.keyKind()) {
    case Dictionary::KeyKind::Empty: return Descriptor::record();
    case Dictionary::KeyKind::Mixed: return std::nullopt;
    case Dictionary::KeyKind::AllText: {
        // Keys and values take turns in one list: {"a": 1, "b": 2} becomes "a", 1, "b", 2.
        // dictionaryFromUserFields reads the same layout back.
        Descriptor::Items alternating;
        alternating.reserve(dict.size() * 2);
        for (const DictionaryEntry& e : dict.entries()) {
            auto value = descriptorWithinDepth(e.value);
            if (!value) return std::nullopt;
            // AllText guarantees that the key has text, so the pointer needs no test.
            alternating.push_back(Descriptor::text(*e.key.text()));
            alternating.push_back(std::move(*value));
        }
        Descriptor::Fields fields;
        fields.emplace_back(codes::userFields, Descriptor::list(std::move(alternating)));
        return Descriptor::record(std::move(fields));
    }
    case Dictionary::KeyKind::AllCode: {
        Descriptor::Fields fields;
        fields.reserve(dict.size());
        for (const DictionaryEntry& e : dict.entries()) {
            auto value = descriptorWithinDepth(e.value);
            if (!value) return std::nullopt;
            fields.emplace_back(e.key.code()->code, std::move(*value));
        }
        return Descriptor::record(std::move(fields));
    }
    }
    return std::nullopt;
}

// All or nothing: a shortened list would shift the later items, which would break the key and
// value pairing of user fields.
std::optional<List> valuesFromItems(const Descriptor::Items& items) {
    List list;
    list.reserve(items.size());
    for (const Descriptor& item : items) {
        auto value = valueWithinDepth(item);
        if (!value) return std::nullopt;
        list.push_back(std::move(*value));
    }
    return list;
}

std::optional<Dictionary> dictionaryFromUserFields(const Descriptor& userFields) {
    const Descriptor::Items* items = userFields.items();
    // Anything but a list of complete pairs is malformed and gives nothing, unlike the
    // unconvertible item below, which gives an empty dictionary.
    if (!items || items->size() % 2 != 0) return std::nullopt;
    auto values = valuesFromItems(*items);
    // A value without host form empties the record rather than dropping it.
    if (!values) return Dictionary();
    Dictionary dict;
    // The even count checked above keeps i + 1 in range. Keys are taken as converted, with no test
    // that they are text.
    for (std::size_t i = 0; i < values->size(); i += 2) dict.set(std::move((*values)[i]), std::move((*values)[i + 1]));
    return dict;
}

std::optional<Dictionary> dictionaryFromRecord(const Descriptor& record) {
    // User fields take precedence: when they are present, the record's other fields are not read.
    if (const Descriptor* userFields = record.field(codes::userFields)) return dictionaryFromUserFields(*userFields);
    // A "reco" typed descriptor carrying other data is not a record we can read.
    const Descriptor::Fields* fields = record.fields();
    if (!fields) return std::nullopt;
    Dictionary dict;
    for (const auto& [keyword, field] : *fields) {
        auto value = valueWithinDepth(field);
        // Here one field without host form fails the whole record, where the user fields branch
        // would give an empty dictionary.
        if (!value) return std::nullopt;
        dict.set(Value::code(keyword), std::move(*value));
    }
    return dict;
}

}  // namespace

std::optional<Descriptor> descriptorFromValue(const Value& value) {
    // Must come before the walk, as it is what bounds the recursion. Once it has passed, the
    // nested calls go straight to descriptorWithinDepth and do not measure again.
    if (nestedDeeperThan(value, maxNestingDepth)) return std::nullopt;
    return descriptorWithinDepth(value);
}

std::optional<Value> valueFromDescriptor(const Descriptor& d) {
    if (nestedDeeperThan(d, maxNestingDepth)) return std::nullopt;
    return valueWithinDepth(d);
}

namespace {

// Picks the conversion by the alternative the value holds. Only lists and dictionaries can fail;
// the other alternatives always give a descriptor.
std::optional<Descriptor> descriptorWithinDepth(const Value& value) {
    struct Converter {
        std::optional<Descriptor> operator()(Null) const { return Descriptor::null(); }
        std::optional<Descriptor> operator()(const std::string& s) const { return Descriptor::text(s); }
        std::optional<Descriptor> operator()(const Number& n) const { return descriptorFromNumber(n); }
        std::optional<Descriptor> operator()(Code c) const { return Descriptor::typeCode(c.code); }
        std::optional<Descriptor> operator()(const List& list) const {
            Descriptor::Items items;
            items.reserve(list.size());
            for (const Value& item : list) {
                auto d = descriptorWithinDepth(item);
                // Dropping the item instead would give the script a list of another length.
                if (!d) return std::nullopt;
                items.push_back(std::move(*d));
            }
            return Descriptor::list(std::move(items));
        }
        std::optional<Descriptor> operator()(const Dictionary& dict) const { return descriptorFromDictionary(dict); }
    };
    return std::visit(Converter{}, value.storage());
}

std::optional<Value> valueWithinDepth(const Descriptor& d) {
    struct Converter {
        FourCharCode type;
        // Data with no readable content is judged by its type alone: null, true and false have a
        // host form, other types have none.
        std::optional<Value> operator()(Descriptor::Opaque) const {
            if (type == types::null) return Value(Null{});
            if (type == types::trueValue) return Value::boolean(true);
            if (type == types::falseValue) return Value::boolean(false);
            return std::nullopt;
        }
        std::optional<Value> operator()(bool b) const { return Value::boolean(b); }
        std::optional<Value> operator()(std::int16_t i) const { return Value(Number::int16(i)); }
        std::optional<Value> operator()(std::int32_t i) const { return Value(Number::int32(i)); }
        std::optional<Value> operator()(std::uint32_t i) const { return Value(Number::uint32(i)); }
        std::optional<Value> operator()(std::int64_t i) const { return Value(Number::int64(i)); }
        std::optional<Value> operator()(float f) const { return Value(Number::float32(f)); }
        std::optional<Value> operator()(double f) const { return Value(Number::float64(f)); }
        // Text types and the coerced text of types outside the tables.
        std::optional<Value> operator()(const std::string& s) const { return Value(s); }
        std::optional<Value> operator()(Descriptor::CodeData c) const { return Value::code(c.code); }
        std::optional<Value> operator()(const Descriptor::Items& items) const {
            auto list = valuesFromItems(items);
            if (!list) return std::nullopt;
            return Value(std::move(*list));
        }
        // Fields get here only under a type that isRecord does not accept, since records are taken
        // out before the visit.
        std::optional<Value> operator()(const Descriptor::Fields&) const { return std::nullopt; }
    };
    // Records need the whole descriptor, to look up the user fields, so they cannot be left to the
    // visitor, which sees only the data.
    if (d.isRecord()) {
        auto dict = dictionaryFromRecord(d);
        if (!dict) return std::nullopt;
        return Value(std::move(*dict));
    }
    return std::visit(Converter{d.type()}, d.data());
}

}  // namespace

// The null test comes first because the depth check dereferences the pointer.
std::optional<List> readAsList(const Descriptor* d) {
    if (!d || nestedDeeperThan(*d, maxNestingDepth)) return std::nullopt;
    if (const Descriptor::Items* items = d->items()) return valuesFromItems(*items);
    if (const Descriptor::Fields* fields = d->fields()) {
        List list;
        list.reserve(fields->size());
        // Fields are listed as stored and user fields are not unpacked: a record holding only the
        // user fields "a", 1 gives one item, the list {"a", 1}.
        for (const auto& [keyword, field] : *fields) {
            auto value = valueWithinDepth(field);
            if (!value) return std::nullopt;
            list.push_back(std::move(*value));
        }
        return list;
    }
    auto value = valueWithinDepth(*d);
    if (!value) return std::nullopt;
    return List{std::move(*value)};
}

std::optional<Dictionary> readAsRecord(const Descriptor* d) {
    if (!d || nestedDeeperThan(*d, maxNestingDepth)) return std::nullopt;
    // A record that cannot be read gives nothing; it does not fall through to the empty dictionary
    // below.
    if (d->isRecord()) return dictionaryFromRecord(*d);
    if (const Descriptor::Items* items = d->items()) {
        if (!items->empty()) return std::nullopt;
    }
    // Reached by an empty list and by any value that is neither a list nor a record, such as a
    // number or a text.
    return Dictionary();
}

namespace {

// Follows the failure rules of descriptorWithinDepth, where mixed keys are the only cause within
// the depth limit. A new way to fail there must be added here too, or the two answers part.
bool hasDescriptorFormWithinDepth(const Value& value) {
    if (const List* list = value.list()) {
        for (const Value& item : *list)
            if (!hasDescriptorFormWithinDepth(item)) return false;
        return true;
    }
    if (const Dictionary* dict = value.dictionary()) {
        if (dict->keyKind() == Dictionary::KeyKind::Mixed) return false;
        for (const DictionaryEntry& e : dict->entries())
            if (!hasDescriptorFormWithinDepth(e.value)) return false;
    }
    return true;
}

}  // namespace

bool hasDescriptorForm(const Value& value) {
    // The order matters: the short circuit keeps the recursive walk off values nested too deeply.
    return !nestedDeeperThan(value, maxNestingDepth) && hasDescriptorFormWithinDepth(value);
}

}  // namespace kestrune
