#pragma once
// Readable failure messages for host values and descriptors in the library tests, and short
// builders for the values they compare.

#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Library/value/Description.h"
#include "Library/value/Descriptor.h"
#include "Library/value/Value.h"

namespace kestrune {

inline const char* kindName(NumberKind kind) {
    switch (kind) {
    case NumberKind::Boolean: return "bool";
    case NumberKind::Int16: return "int16";
    case NumberKind::Int32: return "int32";
    case NumberKind::UInt32: return "uint32";
    case NumberKind::Int64: return "int64";
    case NumberKind::Float32: return "float32";
    case NumberKind::Float64: return "float64";
    case NumberKind::Decimal: return "decimal";
    }
    return "?";
}

inline void PrintTo(const Value& value, std::ostream* os) {
    *os << describe(value);
    if (const Number* n = value.number()) *os << " (" << kindName(n->kind()) << ")";
}

inline void PrintTo(const Descriptor& d, std::ostream* os) {
    *os << "'" << fourCCString(d.type()) << "' ";
    struct Printer {
        std::ostream* os;
        void operator()(Descriptor::Opaque) const { *os << "opaque"; }
        void operator()(bool b) const { *os << (b ? "true" : "false"); }
        void operator()(std::int16_t i) const { *os << i; }
        void operator()(std::int32_t i) const { *os << i; }
        void operator()(std::uint32_t i) const { *os << i; }
        void operator()(std::int64_t i) const { *os << i; }
        void operator()(float f) const { *os << f; }
        void operator()(double d) const { *os << d; }
        void operator()(const std::string& s) const { *os << '"' << s << '"'; }
        void operator()(Descriptor::CodeData c) const { *os << "'" << fourCCString(c.code) << "'"; }
        void operator()(const Descriptor::Items& items) const {
            *os << "[";
            for (const Descriptor& item : items) {
                PrintTo(item, os);
                *os << ", ";
            }
            *os << "]";
        }
        void operator()(const Descriptor::Fields& fields) const {
            *os << "{";
            for (const auto& [keyword, field] : fields) {
                *os << fourCCString(keyword) << ": ";
                PrintTo(field, os);
                *os << "; ";
            }
            *os << "}";
        }
    };
    std::visit(Printer{os}, d.data());
}

namespace testing_values {

inline Value num(int i) { return Number::int32(i); }
// A decimal number from its text ("0.5", "1e-3"); 0 when the text is not one.
inline Value decimal(std::string_view text) {
    const DecimalResult d = Decimal::parse(text);
    return Number::decimal(std::holds_alternative<Decimal>(d) ? std::get<Decimal>(d) : Decimal());
}

inline Dictionary dict(std::vector<std::pair<Value, Value>> entries) {
    Dictionary d;
    for (auto& [key, value] : entries) d.set(std::move(key), std::move(value));
    return d;
}

inline std::vector<Value> keysOf(const Dictionary& d) {
    std::vector<Value> keys;
    for (const DictionaryEntry& e : d.entries()) keys.push_back(e.key);
    return keys;
}

}  // namespace testing_values

}  // namespace kestrune
