#pragma once
// Four-character codes: a 32-bit value written as four characters, the first in the most
// significant byte. Codes are case-sensitive: "KtRn" and "KTRN" differ.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCC(const char (&text)[5]) {
    return (FourCharCode(std::uint8_t(text[0])) << 24) | (FourCharCode(std::uint8_t(text[1])) << 16) |
           (FourCharCode(std::uint8_t(text[2])) << 8) | FourCharCode(std::uint8_t(text[3]));
}

// The four characters of a code, one byte each.
std::string fourCCString(FourCharCode code);

// A code from exactly four bytes; anything else has no code.
std::optional<FourCharCode> fourCCFromString(std::string_view text);

namespace codes {
inline constexpr FourCharCode missingValue = fourCC("msng");
inline constexpr FourCharCode directObject = fourCC("----");
inline constexpr FourCharCode userFields = fourCC("usrf");
}  // namespace codes

}  // namespace kestrune
