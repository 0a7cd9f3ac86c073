#include "app/core/HandlerNames.h"

namespace kestrune {

namespace {
bool isHandlerNameCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// A walk over UTF-8 lead bytes does this in one pass; a regular expression would cost a
// pattern lookup on every handler call.
std::string sanitizedHandlerName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (isUtf8Continuation(c)) continue;
        out += isHandlerNameCharacter(c) ? char(c) : '_';
    }
    return out;
}

}  // namespace kestrune
