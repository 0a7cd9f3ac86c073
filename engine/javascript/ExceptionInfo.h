#pragma once
// What a thrown JavaScript value says about itself, read without ever letting a second exception
// escape: the thrown value may be anything (undefined, a symbol, an object whose getters or
// toString throw).

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>

namespace kestrune::js {

inline constexpr int genericScriptError = -2700;

struct ExceptionInfo {
    int number = genericScriptError;  // the thrown object's integer `number`, when it has one
    std::string message;              // its `message`, else its string form
    std::optional<int> line;          // where the engine located it, when it did
};

ExceptionInfo describeException(JSContextRef ctx, JSValueRef exception);

}  // namespace kestrune::js
