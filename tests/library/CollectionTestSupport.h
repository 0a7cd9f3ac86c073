#pragma once
// Short builders for the operation table tests; values print through ValuePrinters.h.

#include <initializer_list>
#include <utility>

#include "library/ValuePrinters.h"

namespace kestrune {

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
