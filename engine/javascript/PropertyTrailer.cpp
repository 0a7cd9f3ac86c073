/*
 * Stores a script's properties as JSON in a comment at the end of its source, and reads them back.
 * On writing, makeTrailer has descriptorJson turn each value into a [type, data] pair and
 * commentSafe protect the comment's end. On reading, splitScriptFile cuts the text at the marker
 * without checking it, and parseTrailer then validates the trailer and rebuilds the values through
 * descriptorFrom. The two directions mirror each other, so a change to a form written by
 * descriptorJson needs the same change in descriptorFrom. Helpers report bad input by throwing
 * TrailerError, which parseTrailer turns into its error text.
 */
#include "engine/javascript/PropertyTrailer.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "Library/value/Nesting.h"

namespace kestrune::js {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view marker = "\n/* kestrune:properties v1\n";
constexpr std::string_view closing = "\n*/\n";
// A user-field record takes six JSON levels (["reco", {"fields": [["usrf", ["list", [...]]]]}]),
// so this admits every value of maxNestingDepth levels; the levels themselves are counted after.
constexpr int maxJsonDepth = 6 * int(maxNestingDepth) + 2;

struct TrailerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Codes are written with one character per byte (U+0000..U+00FF), so any code is valid UTF-8.
std::string codeText(FourCharCode code) {
    std::string text;
    for (unsigned char byte : fourCCString(code)) {
        if (byte < 0x80) {
            text += char(byte);
        } else {
            // Bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80
            // | 0x29). codeFromText undoes exactly this.
            text += char(0xC0 | (byte >> 6));
            text += char(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

FourCharCode codeFromText(const Json& json) {
    if (!json.is_string()) throw TrailerError("a code that is not a string");
    const std::string& text = json.get_ref<const std::string&>();
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // A code is rebuilt byte by byte before its length is judged, because a character
            // above U+007F takes two bytes in the text but counts as one in the code.
            bytes += char(byte);
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) {
            // Only the lead bytes 0xC2 and 0xC3 encode U+0080 to U+00FF. For 0xC3 0xA9 this
            // computes (3 << 6) | 0x29 = 0xE9; the ++i consumes the second byte.
            bytes += char(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            throw TrailerError("a code with a character above U+00FF");
        }
    }
    std::optional<FourCharCode> code = fourCCFromString(bytes);
    if (!code) throw TrailerError("a code that is not four characters: \"" + text + "\"");
    return *code;
}

Json realJson(double real) {
    // JSON has no literal for these, and the library would write them as null, which realFrom
    // refuses. The strings are the ones realFrom compares against.
    if (std::isnan(real)) return "nan";
    if (std::isinf(real)) return real > 0 ? "inf" : "-inf";
    return real;
}

Json descriptorJson(const Descriptor& d) {
    Json data = std::visit(
        [](const auto& value) -> Json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Descriptor::Opaque>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                return realJson(double(value));
            } else if constexpr (std::is_same_v<T, Descriptor::CodeData>) {
                // Wrapped in an object so that descriptorFrom can tell a code from text: a bare
                // string would come back as a text descriptor.
                return Json{{"code", codeText(value.code)}};
            } else if constexpr (std::is_same_v<T, Descriptor::Items>) {
                Json items = Json::array();
                for (const Descriptor& item : value) items.push_back(descriptorJson(item));
                return items;
            } else if constexpr (std::is_same_v<T, Descriptor::Fields>) {
                Json fields = Json::array();
                for (const auto& [keyword, field] : value) fields.push_back(Json::array({codeText(keyword), descriptorJson(field)}));
                return Json{{"fields", std::move(fields)}};
            } else {
                return value;
            }
        },
        d.data());
    return Json::array({codeText(d.type()), std::move(data)});
}

template <typename Integer>
Integer integerFrom(const Json& data) {
    // The parser stores non-negative integers as unsigned and negative ones as signed, so both
    // kinds are handled. For int16, 40000 exceeds 32767 and falls through to the throw. A number
    // written with a fraction, such as 3.0, is neither kind and is refused too.
    if (data.is_number_unsigned()) {
        const auto u = data.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<Integer>::max())) return Integer(u);
    } else if (data.is_number_integer()) {
        const auto i = data.get<std::int64_t>();
        // The lower bound turns away -1 for uint32, whose minimum is 0. The test for i < 0 comes
        // before the cast to unsigned, which would make a negative number huge and fail the upper
        // bound.
        if (i >= std::int64_t(std::numeric_limits<Integer>::min()) &&
            (i < 0 || std::uint64_t(i) <= std::uint64_t(std::numeric_limits<Integer>::max())))
            return Integer(i);
    }
    throw TrailerError("an integer out of range for its type");
}

double realFrom(const Json& data) {
    if (data.is_number()) return data.get<double>();
    if (data == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (data == "inf") return std::numeric_limits<double>::infinity();
    if (data == "-inf") return -std::numeric_limits<double>::infinity();
    throw TrailerError("a real that is not a number");
}

Descriptor descriptorFrom(const Json& json);

Descriptor::Items itemsFrom(const Json& data) {
    if (!data.is_array()) throw TrailerError("a list whose data is not an array");
    Descriptor::Items items;
    items.reserve(data.size());
    for (const Json& item : data) items.push_back(descriptorFrom(item));
    return items;
}

Descriptor::Fields fieldsFrom(const Json& data) {
    // The order matters: indexing a const JSON object by a key it lacks is undefined behaviour, so
    // contains must succeed before data["fields"] is read.
    if (!data.is_object() || !data.contains("fields") || !data["fields"].is_array())
        throw TrailerError("a record without fields");
    Descriptor::Fields fields;
    for (const Json& field : data["fields"]) {
        if (!field.is_array() || field.size() != 2) throw TrailerError("a record field that is not [keyword, value]");
        fields.emplace_back(codeFromText(field[0]), descriptorFrom(field[1]));
    }
    return fields;
}

Descriptor descriptorFrom(const Json& json) {
    if (!json.is_array() || json.size() != 2) throw TrailerError("a value that is not [type, data]");
    const FourCharCode type = codeFromText(json[0]);
    const Json& data = json[1];
    switch (type) {
        case types::boolean:
            if (!data.is_boolean()) throw TrailerError("a boolean that is not true or false");
            return Descriptor::boolean(data.get<bool>());
        case types::int16: return Descriptor::int16(integerFrom<std::int16_t>(data));
        case types::int32: return Descriptor::int32(integerFrom<std::int32_t>(data));
        case types::uint32: return Descriptor::uint32(integerFrom<std::uint32_t>(data));
        case types::int64: return Descriptor::int64(integerFrom<std::int64_t>(data));
        case types::float32: return Descriptor::float32(float(realFrom(data)));
        case types::float64: return Descriptor::float64(realFrom(data));
        case types::list: return Descriptor::list(itemsFrom(data));
        case types::record: return Descriptor::record(fieldsFrom(data));
        default: break;
    }
    // Types without a case of their own are told apart by the shape of the data. ["utxt","Ada"]
    // becomes text of type utxt, null a descriptor without data, and an object with "code" a code
    // that keeps the outer type.
    if (data.is_null()) return Descriptor::other(type, std::nullopt);
    if (data.is_string()) return Descriptor::text(data.get<std::string>(), type);
    if (data.is_object() && data.contains("code")) return Descriptor::typeCode(codeFromText(data["code"]), type);
    throw TrailerError("data that does not fit the type '" + json[0].get<std::string>() + "'");
}

// JSON has "*/" only inside strings, where "*\/" means the same; so the comment cannot end early.
std::string commentSafe(std::string json) {
    for (std::size_t at = json.find("*/"); at != std::string::npos; at = json.find("*/", at + 3))
        json.replace(at, 2, "*\\/");
    return json;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

ScriptFileParts splitScriptFile(std::string content) {
    // The last marker counts, so the same text earlier in the source stays source. A property's
    // text cannot imitate it, because JSON writes a line break inside a string as an escape.
    const std::size_t at = content.rfind(marker);
    if (at == std::string::npos) return {std::move(content), std::nullopt};
    std::string trailer = content.substr(at);
    content.resize(at);
    return {std::move(content), std::move(trailer)};
}

std::string makeTrailer(const StoredProperties& properties) {
    if (properties.empty()) return {};
    Json object = Json::object();
    // Assigning by name means that a name occurring twice keeps its later value.
    for (const auto& [name, value] : properties) object[name] = descriptorJson(value);
    // With the replace handler, text that is not valid UTF-8 is written with U+FFFD for the bad
    // bytes; the default handler would throw and no trailer would be made.
    return std::string(marker) + commentSafe(object.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           std::string(closing);
}

std::optional<StoredProperties> parseTrailer(std::string_view trailer, std::string& error) {
    if (trailer.substr(0, marker.size()) != marker) {
        error = "the marker line is damaged";
        return std::nullopt;
    }
    std::string_view body = trailer.substr(marker.size());
    const std::size_t end = body.rfind("*/");
    // Only white space may follow the comment. Code added after it fails here, rather than being
    // silently dropped as part of the trailer.
    if (end == std::string_view::npos || !isBlank(body.substr(end + 2))) {
        error = "the closing */ is missing";
        return std::nullopt;
    }
    try {
        const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t, Json&) {
            // Checked during parsing, before descriptorFrom recurses into the result, so that
            // deeply nested text cannot exhaust the stack there.
            if (depth > maxJsonDepth) throw TrailerError("values nested too deeply");
            return true;
        };
        const Json object = Json::parse(body.substr(0, end), limitDepth);
        if (!object.is_object()) throw TrailerError("the properties are not a JSON object");
        StoredProperties properties;
        for (const auto& [name, value] : object.items()) {
            Descriptor property = descriptorFrom(value);
            // The JSON limit alone is too loose: it allows six JSON levels for each value level,
            // but a plain list uses two, so about three times maxNestingDepth lists would pass it.
            if (nestedDeeperThan(property, maxNestingDepth))
                throw TrailerError("the property " + name + " is nested deeper than 100 levels");
            properties.emplace_back(name, std::move(property));
        }
        return properties;
    } catch (const std::exception& e) {
        // Catches the JSON library's parse errors as well as TrailerError. One bad property
        // rejects the whole trailer; the properties already read are discarded.
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace kestrune::js
