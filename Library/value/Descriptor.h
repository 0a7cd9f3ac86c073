#pragma once
// The typed value that crosses between host and script: a four-character type and its data.
// Scalars carry their data, "list" carries items, "reco" carries keyword fields in order (its
// user-defined fields are the keyword field "usrf": a list alternating label and value).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Library/value/FourCharCode.h"

namespace kestrune {

namespace types {
inline constexpr FourCharCode boolean = fourCC("bool");
inline constexpr FourCharCode trueValue = fourCC("true");
inline constexpr FourCharCode falseValue = fourCC("fals");
inline constexpr FourCharCode int16 = fourCC("shor");
inline constexpr FourCharCode int32 = fourCC("long");
inline constexpr FourCharCode uint32 = fourCC("magn");
inline constexpr FourCharCode int64 = fourCC("comp");
inline constexpr FourCharCode float32 = fourCC("sing");
inline constexpr FourCharCode float64 = fourCC("doub");
inline constexpr FourCharCode unicodeText = fourCC("utxt");
inline constexpr FourCharCode utf16Text = fourCC("ut16");
inline constexpr FourCharCode utf8Text = fourCC("utf8");
inline constexpr FourCharCode cString = fourCC("cstr");
inline constexpr FourCharCode pascalString = fourCC("pstr");
inline constexpr FourCharCode plainText = fourCC("TEXT");
inline constexpr FourCharCode internationalText = fourCC("itxt");
inline constexpr FourCharCode null = fourCC("null");
inline constexpr FourCharCode list = fourCC("list");
inline constexpr FourCharCode record = fourCC("reco");
inline constexpr FourCharCode typeCode = fourCC("type");
inline constexpr FourCharCode enumerated = fourCC("enum");
inline constexpr FourCharCode keyword = fourCC("keyw");
inline constexpr FourCharCode sign = fourCC("sign");
}  // namespace types

class Descriptor;

class Descriptor {
public:
    using Items = std::vector<Descriptor>;
    using Fields = std::vector<std::pair<FourCharCode, Descriptor>>;  // keyword fields in order
    struct CodeData {
        FourCharCode code;
        friend bool operator==(CodeData a, CodeData b) { return a.code == b.code; }
    };
    struct Opaque {  // a type outside the tables, with no text of its own
        friend bool operator==(Opaque, Opaque) { return true; }
    };
    using Data = std::variant<Opaque, bool, std::int16_t, std::int32_t, std::uint32_t, std::int64_t, float,
                              double, std::string, CodeData, Items, Fields>;

    Descriptor() : type_(types::null), data_(Opaque{}) {}

    static Descriptor text(std::string s, FourCharCode type = types::unicodeText) { return {type, std::move(s)}; }
    static Descriptor boolean(bool b) { return {types::boolean, b}; }
    static Descriptor int16(std::int16_t i) { return {types::int16, i}; }
    static Descriptor int32(std::int32_t i) { return {types::int32, i}; }
    static Descriptor uint32(std::uint32_t i) { return {types::uint32, i}; }
    static Descriptor int64(std::int64_t i) { return {types::int64, i}; }
    static Descriptor float32(float f) { return {types::float32, f}; }
    static Descriptor float64(double d) { return {types::float64, d}; }
    static Descriptor null() { return {}; }
    static Descriptor typeCode(FourCharCode code, FourCharCode type = types::typeCode) { return {type, CodeData{code}}; }
    static Descriptor list(Items items = {}) { return {types::list, std::move(items)}; }
    static Descriptor record(Fields fields = {}) { return {types::record, std::move(fields)}; }
    // A record with user-defined fields only: labels and values alternate in "usrf".
    static Descriptor userRecord(std::vector<std::pair<std::string, Descriptor>> fields);
    // Any other type; coercedText is what the engine gives when the value is asked for as text.
    static Descriptor other(FourCharCode type, std::optional<std::string> coercedText);
    // Exactly this type with this data, for decoders of an encoding that carries both.
    static Descriptor fromParts(FourCharCode type, Data data) { return {type, std::move(data)}; }
    static Descriptor trueOrFalse(bool b) { return {b ? types::trueValue : types::falseValue, Opaque{}}; }

    FourCharCode type() const { return type_; }
    const Data& data() const { return data_; }
    Data& data() { return data_; }

    bool isList() const { return type_ == types::list; }
    bool isRecord() const { return type_ == types::record; }
    const Items* items() const { return std::get_if<Items>(&data_); }
    Items* items() { return std::get_if<Items>(&data_); }
    const Fields* fields() const { return std::get_if<Fields>(&data_); }
    Fields* fields() { return std::get_if<Fields>(&data_); }
    const std::string* textData() const { return std::get_if<std::string>(&data_); }
    const Descriptor* field(FourCharCode keyword) const;

    friend bool operator==(const Descriptor& a, const Descriptor& b) {
        return a.type_ == b.type_ && a.data_ == b.data_;
    }

private:
    Descriptor(FourCharCode type, Data data) : type_(type), data_(std::move(data)) {}

    FourCharCode type_;
    Data data_;
};

}  // namespace kestrune
