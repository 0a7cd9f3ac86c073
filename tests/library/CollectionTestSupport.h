#pragma once
// Short builders for host values and a printer so that failures show values, not bytes.

#include <optional>
#include <ostream>

#include "Library/value/Description.h"
#include "Library/value/Value.h"

namespace kestrune {

inline void PrintTo(const Value& value, std::ostream* out) { *out << describe(List{value}); }

namespace testing_values {

inline Value n(int i) { return Value::int32(i); }
inline Value real(double d) { return Value::float64(d); }
inline Value record(std::initializer_list<std::pair<const char*, Value>> fields) {
    Dictionary d;
    for (const auto& [key, value] : fields) d.set(Value(key), value);
    return d;
}

}  // namespace testing_values

}  // namespace kestrune
