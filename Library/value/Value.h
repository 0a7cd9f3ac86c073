#pragma once
// The host value: what the host holds of everything that crosses to and from the script.
// Text (UTF-8), numbers that keep their kind, lists, insertion-ordered dictionaries whose keys are
// values, null and four-character code values (missing value is the code "msng").
// Values have value semantics; the variable store changes them in place through references.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Library/value/Decimal.h"
#include "Library/value/FourCharCode.h"

namespace kestrune {

// Decimal: the base-10 result of the store's arithmetic (Decimal.h), kept with all its digits.
enum class NumberKind : std::uint8_t { Boolean, Int16, Int32, UInt32, Int64, Float32, Float64, Decimal };

class Number {
public:
    static Number boolean(bool b) { return Number(NumberKind::Boolean, std::int64_t(b ? 1 : 0)); }
    static Number int16(std::int16_t i) { return Number(NumberKind::Int16, std::int64_t(i)); }
    static Number int32(std::int32_t i) { return Number(NumberKind::Int32, std::int64_t(i)); }
    static Number uint32(std::uint32_t i) { return Number(NumberKind::UInt32, std::int64_t(i)); }
    static Number int64(std::int64_t i) { return Number(NumberKind::Int64, i); }
    static Number float32(float f) { return Number(NumberKind::Float32, double(f)); }
    static Number float64(double d) { return Number(NumberKind::Float64, d); }
    static Number decimal(const Decimal& d) { return Number(d); }

    NumberKind kind() const { return kind_; }
    bool isReal() const { return kind_ == NumberKind::Float32 || kind_ == NumberKind::Float64; }
    bool isBoolean() const { return kind_ == NumberKind::Boolean; }
    bool isDecimal() const { return kind_ == NumberKind::Decimal; }
    // True for the kinds that hold an integer: not reals, not decimals.
    bool isInteger() const { return !isReal() && !isDecimal(); }
    const Decimal* decimal() const { return isDecimal() ? &decimal_ : nullptr; }

    // A decimal gives its nearest 64-bit real.
    double asDouble() const;
    // Reals and decimals are truncated towards zero and saturated to the 64-bit range; NaN gives 0.
    std::int64_t asInt64() const;
    // The 32-bit view used where the host reads a script number as a count or a position:
    // truncated, then wrapped as the platform's intValue does.
    std::int32_t asInt32() const { return std::int32_t(std::uint32_t(std::uint64_t(asInt64()))); }
    bool asBool() const;

    // By value, whatever the kinds: 1 equals 1.0, true equals 1. A decimal meets a real in the
    // real's shortest decimal form (the form the store's arithmetic starts from), so the stored
    // 0.1 equals the script's 0.1.
    friend bool operator==(const Number& a, const Number& b);
    // -1, 0 or 1 by value, as == compares; NaN orders after every other number.
    friend int compareNumbers(const Number& a, const Number& b);
    std::size_t hash() const;

private:
    Number(NumberKind kind, std::int64_t integer) : kind_(kind), integer_(integer) {}
    Number(NumberKind kind, double real) : kind_(kind), real_(real) {}
    explicit Number(const Decimal& d) : kind_(NumberKind::Decimal), decimal_(d) {}

    NumberKind kind_;
    union {
        std::int64_t integer_;
        double real_;
        Decimal decimal_;
    };
};

int compareNumbers(const Number& a, const Number& b);
// The decimal a number meets a decimal as, in comparisons and in sorting: integers exactly, reals
// (32-bit ones as the 64-bit real they widen to) by their shortest form; nothing for NaN and
// infinities.
std::optional<Decimal> decimalForComparison(const Number& n);

struct Null {
    friend bool operator==(Null, Null) { return true; }
};

struct Code {
    FourCharCode code = codes::missingValue;
    friend bool operator==(Code a, Code b) { return a.code == b.code; }
};

class Value;
struct DictionaryEntry;
using List = std::vector<Value>;

// Insertion-ordered; keys are values compared with value equality. Setting an existing key keeps
// its position. Large dictionaries keep a hash index so that lookups stay constant time.
class Dictionary {
public:
    enum class KeyKind { Empty, AllText, AllCode, Mixed };

    Dictionary() = default;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<DictionaryEntry>& entries() const { return entries_; }

    const Value* find(const Value& key) const;
    Value* find(const Value& key);
    const Value* find(std::string_view textKey) const;
    Value* find(std::string_view textKey);
    const Value* find(const std::string& textKey) const { return find(std::string_view(textKey)); }
    Value* find(const std::string& textKey) { return find(std::string_view(textKey)); }
    const Value* find(const char* textKey) const { return find(std::string_view(textKey)); }
    Value* find(const char* textKey) { return find(std::string_view(textKey)); }
    bool contains(const Value& key) const { return find(key) != nullptr; }

    // Inserts or replaces; returns the stored value.
    Value& set(Value key, Value value);
    bool erase(const Value& key);
    // Removes every entry whose key is among keys, in one pass over the entries; the number removed.
    std::size_t eraseKeys(const List& keys);
    void clear();

    KeyKind keyKind() const;

    // Same keys with equal values, in any order.
    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    std::ptrdiff_t indexOf(const Value& key, std::size_t hash) const;
    void rebuildIndex();
    // Drops the index entry of position i and renumbers the positions after it, keeping the
    // hashes the index holds instead of hashing every key again.
    void removeFromIndex(std::size_t i);

    std::vector<DictionaryEntry> entries_;
    std::unordered_multimap<std::size_t, std::size_t> index_;  // key hash -> position; large only
};

class Value {
public:
    using Storage = std::variant<Null, std::string, Number, List, Dictionary, Code>;

    Value() = default;
    Value(Null) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    // Without this, Value(0) and Value(nullptr) would build a text from a null pointer.
    Value(std::nullptr_t) = delete;
    Value(Number number) : storage_(number) {}
    Value(List list) : storage_(std::move(list)) {}
    Value(Dictionary dictionary) : storage_(std::move(dictionary)) {}
    Value(Code code) : storage_(code) {}

    static Value boolean(bool b) { return Number::boolean(b); }
    static Value int32(std::int32_t i) { return Number::int32(i); }
    static Value int64(std::int64_t i) { return Number::int64(i); }
    static Value float64(double d) { return Number::float64(d); }
    static Value code(FourCharCode c) { return Code{c}; }
    static Value missingValue() { return Code{codes::missingValue}; }
    // Truth values computed by the host reach the script as the integers 1 and 0.
    static Value truth(bool b) { return Number::int32(b ? 1 : 0); }

    bool isNull() const { return std::holds_alternative<Null>(storage_); }
    bool isText() const { return std::holds_alternative<std::string>(storage_); }
    bool isNumber() const { return std::holds_alternative<Number>(storage_); }
    bool isList() const { return std::holds_alternative<List>(storage_); }
    bool isDictionary() const { return std::holds_alternative<Dictionary>(storage_); }
    bool isCode() const { return std::holds_alternative<Code>(storage_); }
    bool isMissingValue() const { return isCode() && std::get<Code>(storage_).code == codes::missingValue; }

    // Each gives the held alternative, or nullptr when the value is of another kind.
    const std::string* text() const { return std::get_if<std::string>(&storage_); }
    std::string* text() { return std::get_if<std::string>(&storage_); }
    const Number* number() const { return std::get_if<Number>(&storage_); }
    const List* list() const { return std::get_if<List>(&storage_); }
    List* list() { return std::get_if<List>(&storage_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&storage_); }
    const Code* code() const { return std::get_if<Code>(&storage_); }

    const Storage& storage() const { return storage_; }

    friend bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }
    std::size_t hash() const;

private:
    Storage storage_;
};

struct DictionaryEntry {
    Value key;
    Value value;
};

struct ValueHash {
    std::size_t operator()(const Value& v) const { return v.hash(); }
};

}  // namespace kestrune
