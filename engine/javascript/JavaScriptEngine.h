#pragma once
// The script engine on JavaScriptCore. Scripts are JavaScript files whose global functions are
// the handlers; `Kestrune.send` dispatches commands through the event manager given here.
// Everything runs on the main thread.

#include <string>

#include "engine/ScriptEngine.h"

// JavaScriptCore stays private to the engine; this is its own declaration of the group handle.
typedef const struct OpaqueJSContextGroup* JSContextGroupRef;

namespace kestrune {

class JavaScriptEngine : public ScriptEngine {
public:
    // appName goes into the error information of every handler call.
    JavaScriptEngine(const EventManager& events, std::string appName);
    ~JavaScriptEngine() override;
    JavaScriptEngine(const JavaScriptEngine&) = delete;
    JavaScriptEngine& operator=(const JavaScriptEngine&) = delete;

    std::unique_ptr<Script> load(const std::string& path) override;

private:
    const EventManager& events_;
    std::string appName_;
    JSContextGroupRef group_;  // one virtual machine shared by every script loaded here
};

}  // namespace kestrune
