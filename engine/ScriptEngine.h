#pragma once
// What the host needs of a script engine: load a script file, run a handler by a subroutine-call
// event, report errors, and store the script (with its persistent properties) back to its file.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Library/events/AppleEvent.h"
#include "Library/events/EventManager.h"

namespace kestrune {

namespace scripterrors {
inline constexpr int noSuchHandler = -1708;
}

struct ScriptError {
    int number = 0;
    std::string message;
    std::string appName;
};

struct ScriptCallResult {
    std::optional<Descriptor> result;
    std::optional<ScriptError> error;
};

// A value the host hands unchanged to many handler calls (the information records): immutable
// and shared, so an engine may keep what it made of one for as long as it holds the object, and
// meets the same object again on later calls until the host builds a new one.
using SharedDescriptor = std::shared_ptr<const Descriptor>;

class Script {
public:
    virtual ~Script() = default;
    // Runs the subroutine-call event ("ascr"/"psbr"): "snam" is the lower-cased handler name,
    // "----" the argument list, present only when there are arguments.
    virtual ScriptCallResult execute(const AppleEvent& subroutineCall) = 0;
    // Runs the handler with arguments followed by trailing, as execute() would with trailing
    // appended to the argument list. Every call gets values of its own: a handler that changes
    // one changes nothing another call receives.
    virtual ScriptCallResult callHandler(const std::string& lowerCasedName, const Descriptor::Items& arguments,
                                         const std::vector<SharedDescriptor>& trailing) = 0;
    // Writes the script with its current property values to path; false when that fails.
    virtual bool storeBack(const std::string& path) = 0;
};

class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;
    // Nothing when the file is missing, unreadable or does not compile (or, for engines that run
    // the script's top level on load, when that fails); the engine logs why.
    virtual std::unique_ptr<Script> load(const std::string& path) = 0;
};

// The subroutine-call event for a handler and its arguments (none when argv is absent).
AppleEvent makeSubroutineCall(const std::string& lowerCasedName, std::optional<Descriptor> argumentList);

}  // namespace kestrune
