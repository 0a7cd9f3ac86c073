#pragma once
// What a web page of the host's windows finds: the object `Kestrune` with the
// one method `runHandler(name, value)`, and the text form of a result the host
// asked a page for. Shared by the headless backend's simulated pages and the
// web-process extension of the desktop backend, so both map values exactly as
// `Kestrune.send` does (ValueBridge.h).

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <optional>
#include <string>

#include "Library/value/Descriptor.h"

namespace kestrune::js {

// Called with the calling context, the handler name (the first argument as String() gives it)
// and the second argument, which is nothing when omitted or undefined. Its answer (nothing:
// undefined) is what runHandler returns.
using RunHandler =
    std::function<std::optional<Descriptor>(JSContextRef ctx, const std::string& name, std::optional<Descriptor> value)>;

// Defines `Kestrune` on the context's global object. The function must outlive
// the context.
void installPageKestruneObject(JSContextRef ctx, RunHandler& runHandler);

// A string, number or boolean in JavaScript's text form ("3", "true"); the
// empty text otherwise.
std::string resultText(JSContextRef ctx, JSValueRef value);

// Runs the script in the context's global scope: its result text, or the empty
// text with the exception's message in exceptionMessage.
std::string evaluateForText(JSContextRef ctx, const std::string& script, std::string& exceptionMessage);

}  // namespace kestrune::js
