#pragma once
// Text between JavaScriptCore strings and UTF-8. JavaScriptCore's own UTF-8 entry points are the
// fast way (no UTF-16 copy of 8-bit strings), but they give nothing for malformed UTF-8 or stop
// at a lone surrogate; then ICU converts instead, putting U+FFFD where the input is malformed,
// so host text and script text never get lost on the way.

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kestrune::js {

// Owns one reference to a JSStringRef.
class JsString {
public:
    JsString() = default;
    explicit JsString(JSStringRef adopted) : ref_(adopted) {}
    explicit JsString(const std::string& utf8);
    explicit JsString(const char* utf8) : JsString(std::string(utf8)) {}
    JsString(const JsString& other) : ref_(other.ref_ ? JSStringRetain(other.ref_) : nullptr) {}
    JsString(JsString&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    JsString& operator=(JsString other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~JsString() {
        if (ref_) JSStringRelease(ref_);
    }

    JSStringRef get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    std::string utf8() const;

private:
    JSStringRef ref_ = nullptr;
};

std::string utf8FromJSString(JSStringRef string);

// The string form of a value as String(value) gives it; nothing when that throws (a symbol, an
// object whose toString throws).
bool stringOfValue(JSContextRef ctx, JSValueRef value, std::string& out);

JSValueRef makeString(JSContextRef ctx, const std::string& utf8);

// A four-character code is four characters below U+0100, one byte each, so that every 32-bit code
// has a string form and reads back the same.
JsString codeJSString(std::uint32_t code);
JSValueRef makeCodeString(JSContextRef ctx, std::uint32_t code);
bool codeFromValue(JSContextRef ctx, JSValueRef value, std::uint32_t& code);

}  // namespace kestrune::js
