/*
 * Converts in both directions between JSON text and descriptors. Incoming text is parsed and
 * walked recursively into descriptors; outgoing descriptors first become host values, and a
 * visitor then turns those into JSON. The ordered JSON type is used throughout, because record
 * fields must keep their order.
 */
#include "app/control/JsonValues.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Library/value/Conversion.h"

namespace kestrune {

namespace {

using ordered_json = nlohmann::ordered_json;

Descriptor descriptorFromNumber(const ordered_json& j) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
        // Unsigned numbers are tested first, since one above the signed 64-bit range would turn
        // negative when read as signed. 2147483647 stays a 32-bit integer, while 2147483648
        // becomes a real.
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return Descriptor::float64(double(j.get<std::uint64_t>()));
        const std::int64_t i = j.get<std::int64_t>();
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
            return Descriptor::int32(std::int32_t(i));
        return Descriptor::float64(double(i));
    }
    // A number written with a fraction or an exponent stays a real even when it is whole, so 1.0
    // does not become the integer 1.
    return Descriptor::float64(j.get<double>());
}

Descriptor descriptorFromJsonValue(const ordered_json& j) {
    switch (j.type()) {
    case ordered_json::value_t::null: return Descriptor::typeCode(codes::missingValue);
    case ordered_json::value_t::boolean: return Descriptor::boolean(j.get<bool>());
    case ordered_json::value_t::string: return Descriptor::text(j.get<std::string>());
    case ordered_json::value_t::array: {
        Descriptor::Items items;
        for (const auto& item : j) items.push_back(descriptorFromJsonValue(item));
        return Descriptor::list(std::move(items));
    }
    case ordered_json::value_t::object: {
        std::vector<std::pair<std::string, Descriptor>> fields;
        for (const auto& [key, value] : j.items()) fields.emplace_back(key, descriptorFromJsonValue(value));
        return Descriptor::userRecord(std::move(fields));
    }
    // After a successful parse only the number kinds are left for this case.
    default: return descriptorFromNumber(j);
    }
}

// JSON keys must be text, so a code key is written as its four characters and any other kind of
// key as "?".
std::string keyText(const Value& key) {
    if (const std::string* text = key.text()) return *text;
    if (const Code* code = key.code()) return fourCCString(code->code);
    return "?";
}

ordered_json jsonFromValue(const Value& value) {
    struct Converter {
        // The null value needs a form of its own, because plain JSON null already stands for
        // missing value.
        ordered_json operator()(Null) const { return ordered_json{{"null", true}}; }
        ordered_json operator()(const std::string& s) const { return s; }
        ordered_json operator()(const Number& n) const {
            // Booleans are a kind of Number here, so they are picked out before the numeric forms.
            if (n.isBoolean()) return n.asBool();
            if (!n.isInteger()) return n.asDouble();
            return n.asInt64();
        }
        ordered_json operator()(Code c) const {
            if (c.code == codes::missingValue) return nullptr;
            return ordered_json{{"code", fourCCString(c.code)}};
        }
        ordered_json operator()(const List& list) const {
            ordered_json array = ordered_json::array();
            for (const Value& item : list) array.push_back(jsonFromValue(item));
            return array;
        }
        ordered_json operator()(const Dictionary& dict) const {
            ordered_json object = ordered_json::object();
            // Keys that come out as the same text share one member, which holds the last value.
            for (const DictionaryEntry& e : dict.entries()) object[keyText(e.key)] = jsonFromValue(e.value);
            return object;
        }
    };
    return std::visit(Converter{}, value.storage());
}

}  // namespace

std::optional<Descriptor> descriptorFromJson(std::string_view json, std::string& error) {
    try {
        return descriptorFromJsonValue(ordered_json::parse(json));
    } catch (const nlohmann::json::parse_error& e) {
        error = e.what();
        return std::nullopt;
    }
}

// A descriptor that has no host value is not an error; its type code is reported instead. The dump
// has no indent, and line breaks inside strings are escaped, so the result stays on one line.
std::string jsonFromDescriptor(const Descriptor& descriptor) {
    auto value = valueFromDescriptor(descriptor);
    if (!value) return "{\"type\": \"" + fourCCString(descriptor.type()) + "\"}";
    // Non-finite reals have no JSON form; they are written as null rather than failing.
    return jsonFromValue(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrune
