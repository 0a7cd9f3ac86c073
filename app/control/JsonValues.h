#pragma once
// The control channel's JSON form of command parameters and replies: arrays are lists, objects
// are records (keys in order), strings are texts, integers in 32-bit range are 32-bit integers,
// other numbers are reals, true/false are booleans, null is missing value. Replies are written
// with reals always carrying a fraction or an exponent, so their kind shows.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Library/value/Descriptor.h"

namespace kestrune {

// Nothing when the text is not JSON or nests lists and objects deeper than maxNestingDepth; error
// then says why.
std::optional<Descriptor> descriptorFromJson(std::string_view json, std::string& error);

// Parses JSON nesting no deeper than maxNestingDepth; throws nlohmann::json::exception otherwise,
// before building anything deeper.
nlohmann::ordered_json parseJsonWithinDepth(std::string_view json);

// One line of JSON; values with no JSON kind of their own (codes other than missing value, the
// null value) are written as {"code": "abcd"} and {"null": true}, and a reply with no host form
// at all as {"type": "abcd"}, its descriptor type.
std::string jsonFromDescriptor(const Descriptor& descriptor);

}  // namespace kestrune
