#pragma once
// The host's text operations shared across subsystems: URI component escaping with named encodings,
// HTML escaping, and case-insensitive containment. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The encoding values scripts name, as the platform numbers them.
namespace encodings {
inline constexpr std::uint32_t utf8 = 0x08000100;
inline constexpr std::uint32_t utf16 = 0x0100;
inline constexpr std::uint32_t eucJP = 0x0920;
inline constexpr std::uint32_t shiftJIS = 0x0A01;
inline constexpr std::uint32_t jis = 0x0622;
inline constexpr std::uint32_t invalid = 0xFFFFFFFF;
}  // namespace encodings

// The value of an encoding name, compared without regard to case; encodings::invalid when unknown.
std::uint32_t encodingNameToEncodingNumber(std::string_view name);

// Every character except ASCII letters, digits and - _ . ! ~ * ' ( ) becomes the bytes of its
// encoding, each written "%XX". Nothing when a character has no form in the encoding (or the
// encoding is unknown). An empty encoding name means UTF-8.
std::optional<std::string> encodeURIComponent(std::string_view text);
std::optional<std::string> encodeURIComponentWithEncodingName(std::string_view text, std::string_view encodingName);

// "+" read as space, then runs of "%XX" decoded together in the encoding. Nothing when an escape is
// malformed or its bytes are not text in the encoding. An empty encoding name means UTF-8.
std::optional<std::string> decodeURIComponent(std::string_view text);
std::optional<std::string> decodeURIComponentWithEncodingName(std::string_view text, std::string_view encodingName);

// Runs of "%XX" decoded together in the named encoding ("" means UTF-8); "+" stays as it is.
// Nothing when an escape is malformed or its bytes are not text in the encoding.
std::optional<std::string> stringByReplacingPercentEscapes(std::string_view text, std::string_view encodingName = "");

// & " ' < > to their entities, and back (only these five entities; "&amp;" is decoded last, so
// "&amp;lt;" gives "&lt;").
std::string htmlSpecialchars(std::string_view text);
std::string decodeHtmlSpecialchars(std::string_view text);

// True when `find` occurs in `text` ignoring case (full Unicode case folding); the empty `find`
// is never found.
bool containsString(std::string_view text, std::string_view find);

}  // namespace kestrune
