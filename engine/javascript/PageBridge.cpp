/*
 * Connects a page's JavaScript with host code in both directions. When a page calls runHandler,
 * callRunHandler turns the arguments into a name and an optional descriptor, calls the RunHandler
 * reached through the owner pointer and converts its answer back to a JavaScript value. In the
 * other direction, evaluateForText runs a script for the host and passes its result to resultText.
 */
#include "engine/javascript/PageBridge.h"

#include "Library/Log.h"
#include "engine/javascript/JsText.h"
#include "engine/javascript/NativeFunction.h"
#include "engine/javascript/ValueBridge.h"

namespace kestrune::js {

namespace {

std::optional<Descriptor> secondArgument(JSContextRef ctx, size_t argc, const JSValueRef argv[]) {
    if (argc < 2 || JSValueIsUndefined(ctx, argv[1])) return std::nullopt;
    ConversionFailure failure;
    std::optional<Descriptor> value = descriptorFromJS(ctx, argv[1], failure);
    // A value that cannot be converted does not stop the call: the handler runs as if the argument
    // had been omitted, and the page gets no exception, just this log entry.
    if (!value)
        log::write("Kestrune.runHandler: the value holds " + failure.reason +
                   ", which the host cannot take; sent without it");
    return value;
}

JSValueRef callRunHandler(void* owner, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    std::string name;
    if (argc < 1 || !stringOfValue(ctx, argv[0], name))
        return throwTypeError(ctx, "Kestrune.runHandler needs a handler name", exception);
    auto& runHandler = *static_cast<RunHandler*>(owner);
    std::optional<Descriptor> answer = runHandler(ctx, name, secondArgument(ctx, argc, argv));
    return answer ? jsFromDescriptor(ctx, *answer) : JSValueMakeUndefined(ctx);
}

}  // namespace

void installPageKestruneObject(JSContextRef ctx, RunHandler& runHandler) {
    JSObjectRef kestrune = JSObjectMake(ctx, nullptr, nullptr);
    defineConstant(ctx, kestrune, "runHandler", makeNativeFunction(ctx, callRunHandler, &runHandler));
    defineConstant(ctx, JSContextGetGlobalObject(ctx), "Kestrune", kestrune);
}

std::string resultText(JSContextRef ctx, JSValueRef value) {
    switch (JSValueGetType(ctx, value)) {
        case kJSTypeString:
        case kJSTypeNumber:
        case kJSTypeBoolean: {
            std::string text;
            return stringOfValue(ctx, value, text) ? text : std::string();
        }
        // Objects, null and undefined end up here, so a caller cannot tell them from a script
        // whose result is the empty string.
        default: return {};
    }
}

std::string evaluateForText(JSContextRef ctx, const std::string& script, std::string& exceptionMessage) {
    JsString source(script);
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(ctx, source.get(), nullptr, nullptr, 1, &exception);
    // Tested before the result is used, since a script that throws leaves no result value.
    // exceptionMessage is written only in this branch; after a success it still holds whatever the
    // caller put there.
    if (exception) {
        if (!stringOfValue(ctx, exception, exceptionMessage)) exceptionMessage = "an exception";
        return {};
    }
    return resultText(ctx, result);
}

}  // namespace kestrune::js
