#pragma once
// One loaded script: its own global context, the source it was loaded from, and the map from
// lower-cased global function names to their real names.

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/ScriptEngine.h"
#include "engine/javascript/JsText.h"
#include "engine/javascript/KestruneObject.h"
#include "engine/javascript/PreparedArguments.h"
#include "engine/javascript/PropertyTrailer.h"

namespace kestrune::js {

class JavaScriptScript : public Script {
public:
    // Nothing when the source does not evaluate; the reason is logged.
    static std::unique_ptr<JavaScriptScript> create(JSContextGroupRef group, const EventManager& events,
                                                    std::string appName, std::string path,
                                                    ScriptFileParts file);
    ~JavaScriptScript() override;
    JavaScriptScript(const JavaScriptScript&) = delete;
    JavaScriptScript& operator=(const JavaScriptScript&) = delete;

    ScriptCallResult execute(const AppleEvent& subroutineCall) override;
    ScriptCallResult callHandler(const std::string& lowerCasedName, const Descriptor::Items& arguments,
                                 const std::vector<SharedDescriptor>& trailing) override;
    bool storeBack(const std::string& path) override;

private:
    JavaScriptScript(JSContextGroupRef group, const EventManager& events, std::string appName, std::string path,
                     std::string source);

    bool evaluateSource();
    void restoreProperties(const std::optional<std::string>& trailer);
    JSObjectRef propertiesObject();
    StoredProperties currentProperties();

    JSObjectRef findHandler(const std::string& lowerCasedName);
    JSObjectRef functionNamed(const JsString& name);
    void refreshHandlerNames();
    ScriptCallResult callWith(JSObjectRef handler, const std::string& name, std::size_t argc, const JSValueRef argv[]);
    ScriptError errorWith(int number, std::string message) const;

    HostLink link_;
    std::string appName_;
    std::string path_;
    std::string source_;
    JSGlobalContextRef ctx_;
    std::unordered_map<std::string, JsString> handlerNames_;  // lower-cased name -> global name
    PreparedArguments preparedArguments_;
};

}  // namespace kestrune::js
