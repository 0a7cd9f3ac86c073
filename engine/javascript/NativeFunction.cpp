/*
 * Wraps a C++ callback and its owner pointer in a JavaScript function object. The pair travels as
 * the object's private data: makeNativeFunction allocates it, callBinding reads it on a call, and
 * the finalizer deletes it. The owner itself is not freed here, so it must outlive the function's
 * last call. The throw functions store an error for the engine and give undefined, so a callback
 * can return their result directly.
 */
#include "engine/javascript/NativeFunction.h"

#include "engine/javascript/JsText.h"

namespace kestrune::js {

namespace {

struct Binding {
    NativeCallback callback;
    void* owner;
};

JSValueRef callBinding(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                       JSValueRef* exception) {
    const auto* binding = static_cast<const Binding*>(JSObjectGetPrivate(function));
    return binding->callback(binding->owner, ctx, argc, argv, exception);
}

// The engine runs this while collecting, when no JavaScript may run or be allocated, so it only
// frees the Binding.
void finalizeBinding(JSObjectRef function) { delete static_cast<Binding*>(JSObjectGetPrivate(function)); }

JSClassRef nativeFunctionClass() {
    // Made on first use and kept for the life of the process, so all these functions share one
    // class.
    static const JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "Function";
        definition.callAsFunction = callBinding;
        definition.finalize = finalizeBinding;
        return JSClassCreate(&definition);
    }();
    return cls;
}

// The script may have replaced the global constructor; a plain Error still carries the message.
JSValueRef throwError(JSContextRef ctx, const char* constructorName, std::string_view message,
                      JSValueRef* exception) {
    JSValueRef text = makeString(ctx, std::string(message));
    JsString name(constructorName);
    JSValueRef constructor = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name.get(), nullptr);
    JSObjectRef error = nullptr;
    if (constructor && JSValueIsObject(ctx, constructor)) {
        JSObjectRef object = JSValueToObject(ctx, constructor, nullptr);
        // A constructor that throws gives null here and its own exception is dropped, which leads
        // to the plain Error below.
        if (JSObjectIsConstructor(ctx, object)) error = JSObjectCallAsConstructor(ctx, object, 1, &text, nullptr);
    }
    if (!error) error = JSObjectMakeError(ctx, 1, &text, nullptr);
    if (exception) *exception = error;
    return JSValueMakeUndefined(ctx);
}

}  // namespace

JSObjectRef makeNativeFunction(JSContextRef ctx, NativeCallback callback, void* owner) {
    return JSObjectMake(ctx, nativeFunctionClass(), new Binding{callback, owner});
}

void defineConstant(JSContextRef ctx, JSObjectRef object, const char* name, JSValueRef value) {
    JsString propertyName(name);
    JSObjectSetProperty(ctx, object, propertyName.get(), value,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete | kJSPropertyAttributeDontEnum, nullptr);
}

JSValueRef throwTypeError(JSContextRef ctx, std::string_view message, JSValueRef* exception) {
    return throwError(ctx, "TypeError", message, exception);
}

JSValueRef throwRangeError(JSContextRef ctx, std::string_view message, JSValueRef* exception) {
    return throwError(ctx, "RangeError", message, exception);
}

}  // namespace kestrune::js
