/*
 * Converts four-character codes to text and back, first character in the most significant byte, so
 * that the two functions undo each other.
 */
#include "Library/value/FourCharCode.h"

namespace kestrune {

std::string fourCCString(FourCharCode code) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i) text[i] = char((code >> (24 - 8 * i)) & 0xff);
    return text;
}

std::optional<FourCharCode> fourCCFromString(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    FourCharCode code = 0;
    // Without the unsigned cast, a negative char would sign-extend and overwrite the bytes already
    // shifted in.
    for (char c : text) code = (code << 8) | std::uint8_t(c);
    return code;
}

}  // namespace kestrune
