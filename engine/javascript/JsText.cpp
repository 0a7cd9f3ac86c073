#include "engine/javascript/JsText.h"

#include <unicode/ustring.h>

#include <vector>

namespace kestrune::js {

namespace {

constexpr UChar32 replacementCharacter = 0xFFFD;

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

JSStringRef createJSString(std::string_view utf8) {
    std::vector<JSChar> utf16;
    if (isAscii(utf8)) {
        utf16.assign(utf8.begin(), utf8.end());
    } else {
        utf16.resize(utf8.size());  // UTF-16 never needs more units than UTF-8 has bytes
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), int32_t(utf16.size()), &length, utf8.data(),
                             int32_t(utf8.size()), replacementCharacter, nullptr, &status);
        utf16.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    }
    return JSStringCreateWithCharacters(utf16.data(), utf16.size());
}

}  // namespace

JsString::JsString(std::string_view utf8) : ref_(createJSString(utf8)) {}

std::string JsString::utf8() const { return ref_ ? utf8FromJSString(ref_) : std::string(); }

std::string utf8FromJSString(JSStringRef string) {
    const JSChar* characters = JSStringGetCharactersPtr(string);
    const std::size_t length = JSStringGetLength(string);
    std::string out;
    out.resize(length * 3);  // one UTF-16 unit never needs more than three UTF-8 bytes
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &written, reinterpret_cast<const UChar*>(characters),
                       int32_t(length), replacementCharacter, nullptr, &status);
    out.resize(U_SUCCESS(status) ? std::size_t(written) : 0);
    return out;
}

bool stringOfValue(JSContextRef ctx, JSValueRef value, std::string& out) {
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
    if (!string || exception) {
        if (string) JSStringRelease(string);
        return false;
    }
    out = JsString(string).utf8();
    return true;
}

JSValueRef makeString(JSContextRef ctx, std::string_view utf8) {
    JsString string(utf8);
    return JSValueMakeString(ctx, string.get());
}

JsString codeJSString(std::uint32_t code) {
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
    const JSChar* characters = JSStringGetCharactersPtr(string.get());
    code = 0;
    for (int i = 0; i < 4; ++i) {
        if (characters[i] > 0xff) return false;
        code = (code << 8) | characters[i];
    }
    return true;
}

}  // namespace kestrune::js
