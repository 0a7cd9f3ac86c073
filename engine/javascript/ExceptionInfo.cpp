/*
 * Reads a number, a line and a message from a thrown value, trying an object's own properties
 * first. Whatever is missing, of the wrong type or throws when read falls back: the number stays
 * generic, the line stays empty, and the message becomes the value's string form or, failing that,
 * a fixed sentence.
 */
#include "engine/javascript/ExceptionInfo.h"

#include <cmath>
#include <limits>

#include "engine/javascript/JsText.h"

namespace kestrune::js {

namespace {

JSValueRef propertyOrNull(JSContextRef ctx, JSObjectRef object, const char* name) {
    JsString propertyName(name);
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(ctx, object, propertyName.get(), &exception);
    return exception ? nullptr : value;
}

std::optional<int> integerProperty(JSContextRef ctx, JSObjectRef object, const char* name) {
    JSValueRef value = propertyOrNull(ctx, object, name);
    if (!value || !JSValueIsNumber(ctx, value)) return std::nullopt;
    const double number = JSValueToNumber(ctx, value, nullptr);
    // The range is checked before the cast, as converting an out-of-range double to int is
    // undefined. 2.5 and NaN fail the trunc comparison, infinity the range.
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

std::string typeName(JSContextRef ctx, JSValueRef value) {
    switch (JSValueGetType(ctx, value)) {
        case kJSTypeSymbol: return "a symbol";
        case kJSTypeObject: return "an object";
        default: return "a value";
    }
}

}  // namespace

ExceptionInfo describeException(JSContextRef ctx, JSValueRef exception) {
    ExceptionInfo info;
    if (JSValueIsObject(ctx, exception)) {
        JSObjectRef object = JSValueToObject(ctx, exception, nullptr);
        if (std::optional<int> number = integerProperty(ctx, object, "number")) info.number = *number;
        info.line = integerProperty(ctx, object, "line");
        JSValueRef message = propertyOrNull(ctx, object, "message");
        if (message && JSValueIsString(ctx, message)) stringOfValue(ctx, message, info.message);
    }
    // An empty message counts as none. A thrown symbol ends as "the script threw a symbol with no
    // text form".
    if (info.message.empty() && !stringOfValue(ctx, exception, info.message))
        info.message = "the script threw " + typeName(ctx, exception) + " with no text form";
    return info;
}

}  // namespace kestrune::js
