/*
 * Carries text and four-character codes between the host's UTF-8 strings and JavaScriptCore's
 * strings. Both text directions try the engine's converter first and judge its result by length,
 * then fall back to ICU when that length does not fit the input. The code functions map one byte
 * to one character and report a misfit by returning false.
 */
#include "engine/javascript/JsText.h"

#include <unicode/ustring.h>

#include <vector>

namespace kestrune::js {

namespace {

constexpr UChar32 replacementCharacter = 0xFFFD;

JSStringRef createWithICU(const std::string& utf8) {
    std::vector<JSChar> utf16(utf8.size());  // UTF-16 never needs more units than UTF-8 has bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), int32_t(utf16.size()), &length, utf8.data(),
                         int32_t(utf8.size()), replacementCharacter, nullptr, &status);
    // An ICU error gives an empty string, not a null one.
    return JSStringCreateWithCharacters(utf16.data(), U_SUCCESS(status) ? std::size_t(length) : 0);
}

JSStringRef createJSString(const std::string& utf8) {
    // A C string ends at its first NUL, so text with one inside would be cut short; ICU gets the
    // length explicitly.
    if (utf8.find('\0') == std::string::npos) {
        JSStringRef string = JSStringCreateWithUTF8CString(utf8.c_str());
        if (utf8.empty() || JSStringGetLength(string) != 0) return string;
        JSStringRelease(string);  // malformed UTF-8
    }
    return createWithICU(utf8);
}

// How many UTF-16 units the UTF-8 text stands for: one per code point, two above U+FFFF.
std::size_t utf16Units(std::string_view utf8) {
    // Continuation bytes add nothing: C3 A9 counts 1, and F0 9F 98 80 counts 2, a surrogate pair.
    std::size_t units = 0;
    for (unsigned char byte : utf8)
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    return units;
}

std::string utf8WithICU(JSStringRef string) {
    const JSChar* characters = JSStringGetCharactersPtr(string);
    const std::size_t length = JSStringGetLength(string);
    std::string out(length * 3, '\0');  // one UTF-16 unit never needs more than three UTF-8 bytes
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &written, reinterpret_cast<const UChar*>(characters),
                       int32_t(length), replacementCharacter, nullptr, &status);
    out.resize(U_SUCCESS(status) ? std::size_t(written) : 0);
    return out;
}

}  // namespace

JsString::JsString(const std::string& utf8) : ref_(createJSString(utf8)) {}

std::string JsString::utf8() const { return ref_ ? utf8FromJSString(ref_) : std::string(); }

std::string utf8FromJSString(JSStringRef string) {
    const std::size_t length = JSStringGetLength(string);
    const std::size_t capacity = JSStringGetMaximumUTF8CStringSize(string);
    // Short strings convert on the stack without a heap buffer; the capacity already counts the
    // terminating NUL.
    char small[256];
    std::string large;
    char* buffer = small;
    if (capacity > sizeof small) {
        large.resize(capacity);
        buffer = large.data();
    }
    // The count includes the NUL, hence the minus one; 0 means nothing was written.
    const std::size_t written = JSStringGetUTF8CString(string, buffer, capacity);
    std::string_view converted(buffer, written ? written - 1 : 0);
    // A conversion that stopped early (at a lone surrogate) stands for fewer units than the string has.
    if (utf16Units(converted) != length) return utf8WithICU(string);
    return std::string(converted);
}

bool stringOfValue(JSContextRef ctx, JSValueRef value, std::string& out) {
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
    if (!string || exception) {
        // On failure out stays as it was, and the script's exception is dropped here rather than
        // passed on.
        if (string) JSStringRelease(string);
        return false;
    }
    out = JsString(string).utf8();
    return true;
}

JSValueRef makeString(JSContextRef ctx, const std::string& utf8) {
    JsString string(utf8);
    return JSValueMakeString(ctx, string.get());
}

JsString codeJSString(std::uint32_t code) {
    // Highest byte first: 0x636F7265 becomes "core".
    const JSChar characters[4] = {JSChar((code >> 24) & 0xff), JSChar((code >> 16) & 0xff),
                                  JSChar((code >> 8) & 0xff), JSChar(code & 0xff)};
    return JsString(JSStringCreateWithCharacters(characters, 4));
}

JSValueRef makeCodeString(JSContextRef ctx, std::uint32_t code) {
    return JSValueMakeString(ctx, codeJSString(code).get());
}

bool codeFromValue(JSContextRef ctx, JSValueRef value, std::uint32_t& code) {
    if (!JSValueIsString(ctx, value)) return false;
    JsString string(JSValueToStringCopy(ctx, value, nullptr));
    if (!string || JSStringGetLength(string.get()) != 4) return false;
    // Four UTF-16 units need at most 12 bytes plus the NUL, so 16 is enough.
    char utf8[16];
    const std::size_t written = JSStringGetUTF8CString(string.get(), utf8, sizeof utf8);
    code = 0;
    int characters = 0;
    for (std::size_t i = 0; i + 1 < written; ++i, ++characters) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            code = (code << 8) | byte;
        } else if ((byte == 0xC2 || byte == 0xC3) && i + 2 < written) {
            // C2 and C3 lead the two-byte forms of U+0080 to U+00FF: C3 A9 gives (3 << 6) | 0x29 =
            // 0xE9.
            code = (code << 8) | ((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        } else {
            return false;  // a character above U+00FF
        }
    }
    // A conversion cut off at a lone surrogate yields fewer than four; code then holds a partial
    // value that callers must not use.
    return characters == 4;
}

}  // namespace kestrune::js
