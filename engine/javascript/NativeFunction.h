#pragma once
// Functions implemented in C++ that carry a pointer to their owner, so a call finds its script
// without any lookup.

#include <JavaScriptCore/JavaScript.h>

#include <string_view>

namespace kestrune::js {

using NativeCallback = JSValueRef (*)(void* owner, JSContextRef ctx, size_t argc, const JSValueRef argv[],
                                      JSValueRef* exception);

JSObjectRef makeNativeFunction(JSContextRef ctx, NativeCallback callback, void* owner);

// Sets a read-only, non-enumerable property of object to value.
void defineConstant(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value);

// Stores a new TypeError (or RangeError) with message into *exception and gives undefined.
JSValueRef throwTypeError(JSContextRef ctx, std::string_view message, JSValueRef* exception);
JSValueRef throwRangeError(JSContextRef ctx, std::string_view message, JSValueRef* exception);

}  // namespace kestrune::js
