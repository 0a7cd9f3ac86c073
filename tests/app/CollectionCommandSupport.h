#pragma once
// Sends store and collection commands with host values and reads the reply back as a value, so
// that the tables of cases read as the script sees them.

#include <optional>
#include <ostream>

#include "Library/value/Conversion.h"
#include "Library/value/Description.h"
#include "support/HostFixture.h"

namespace kestrune {

inline void PrintTo(const Value& value, std::ostream* out) { *out << describe(List{value}); }

namespace testing {

class CollectionCommandTest : public HostFixture {
protected:
    void SetUp() override { startHost("function doInit() { return {}; }"); }

    // The reply as a value; nothing when the command replied nothing.
    std::optional<Value> sendItems(const char* eventClass, const char* eventID, const List& items) {
        const std::optional<Descriptor> reply = send(eventClass, eventID, descriptorFromValue(Value(items)));
        if (!reply) return std::nullopt;
        return valueFromDescriptor(*reply);
    }
    std::optional<Descriptor> sendRaw(const char* eventClass, const char* eventID, const List& items) {
        return send(eventClass, eventID, descriptorFromValue(Value(items)));
    }
    const Value* stored(const char* storeName, const char* key) {
        const Value* store = delegate().scriptVarDic.find(storeName);
        return store && store->dictionary() ? store->dictionary()->find(key) : nullptr;
    }
};

inline Value n(int i) { return Value::int32(i); }
inline Value dict(std::initializer_list<std::pair<const char*, Value>> fields) {
    Dictionary d;
    for (const auto& [key, value] : fields) d.set(Value(key), value);
    return d;
}
inline const Value kMissing = Value::missingValue();

}  // namespace testing
}  // namespace kestrune
