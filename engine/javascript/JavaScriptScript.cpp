/*
 * Runs one script in a JavaScript context of its own. create() evaluates the source so that its
 * globals exist, then lays the stored property values over the script's own. A call finds its
 * handler by lower-cased name, turns descriptors into JavaScript values, and turns the result or
 * exception back for the host. storeBack() writes the loaded source followed by a fresh trailer of
 * the current properties.
 */
#include "engine/javascript/JavaScriptScript.h"

#include <glib.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "Library/Log.h"
#include "Library/files/SafeFile.h"
#include "Library/text/CaseMapping.h"
#include "engine/javascript/ExceptionInfo.h"
#include "engine/javascript/PropertyNames.h"
#include "engine/javascript/ValueBridge.h"

namespace kestrune::js {

namespace {

// Arguments wait while later ones are made, and the collector scans only the stack: the first
// few stay in this object, which lives on the stack; more go to heap memory, protected until
// the call returns (protecting costs two locked calls a value).
class ProtectedValues {
public:
    explicit ProtectedValues(JSContextRef ctx) : ctx_(ctx) {}
    ~ProtectedValues() {
        for (JSValueRef value : spilled_) JSValueUnprotect(ctx_, value);
    }
    // A copy would unprotect the same values a second time.
    ProtectedValues(const ProtectedValues&) = delete;
    ProtectedValues& operator=(const ProtectedValues&) = delete;
    void add(JSValueRef value) {
        if (spilled_.empty() && count_ < onStack_.size()) {
            onStack_[count_++] = value;
            return;
        }
        // With the ninth value the first eight are protected and copied over, then the ninth
        // follows. From then on spilled_ holds all the arguments in one contiguous array, which
        // the call needs, and onStack_ is no longer read.
        if (spilled_.empty())
            for (std::size_t i = 0; i < count_; ++i) protect(onStack_[i]);
        protect(value);
    }
    std::size_t size() const { return spilled_.empty() ? count_ : spilled_.size(); }
    const JSValueRef* data() const { return spilled_.empty() ? onStack_.data() : spilled_.data(); }

private:
    void protect(JSValueRef value) {
        JSValueProtect(ctx_, value);
        spilled_.push_back(value);
    }

    JSContextRef ctx_;
    std::array<JSValueRef, 8> onStack_{};
    std::size_t count_ = 0;
    std::vector<JSValueRef> spilled_;
};

// Script files are usually edited through a symlink into the author's working copy; the link
// must keep pointing there, so the real file is the one replaced.

// The host already sends lower-cased names; only others need the full case mapping.
std::string handlerKey(const std::string& name) {
    // "doInit" becomes "doinit", while "doinit" comes back as it is. Bytes from 0x80 up belong to
    // non-ASCII UTF-8 characters, and the cast is needed because char may be signed.
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return lowercased(name);
    return name;
}


}  // namespace

// Properties are restored after evaluation, since the object that receives them is made by the
// script itself. If evaluation fails, the half-made script is destroyed here and the caller gets
// null.
std::unique_ptr<JavaScriptScript> JavaScriptScript::create(JSContextGroupRef group, const EventManager& events,
                                                           std::string appName, std::string path,
                                                           ScriptFileParts file) {
    std::unique_ptr<JavaScriptScript> script(
        new JavaScriptScript(group, events, std::move(appName), std::move(path), std::move(file.source)));
    if (!script->evaluateSource()) return nullptr;
    script->restoreProperties(file.trailer);
    return script;
}

// link_ copies path before path_ moves it away. Members are initialised in the order of their
// declaration, so link_ has to stay declared ahead of path_.
JavaScriptScript::JavaScriptScript(JSContextGroupRef group, const EventManager& events, std::string appName,
                                   std::string path, std::string source)
    : link_{events, path, {}, {}, {}, {}, {}},
      appName_(std::move(appName)),
      path_(std::move(path)),
      source_(std::move(source)),
      ctx_(JSGlobalContextCreateInGroup(group, nullptr)) {
    // Both objects are in place before evaluateSource(), so top-level script code can already use
    // Kestrune and console.
    installKestruneObject(ctx_, link_);
    installConsole(ctx_);
}

// The caches are cleared while the context is still alive, because letting go of JavaScript values
// needs it; the context itself is released last.
JavaScriptScript::~JavaScriptScript() {
    handlerNames_.clear();
    preparedArguments_.clear(ctx_);
    link_.codes.clear(ctx_);
    uninstallKestruneObject(ctx_);
    JSGlobalContextRelease(ctx_);
}

bool JavaScriptScript::evaluateSource() {
    JsString source(source_);
    JsString url(path_);
    JSValueRef exception = nullptr;
    JSEvaluateScript(ctx_, source.get(), nullptr, url.get(), 1, &exception);
    if (!exception) return true;
    const ExceptionInfo info = describeException(ctx_, exception);
    std::string text;
    // The string form comes first because for an Error it includes the kind, as in "SyntaxError:
    // ...", where the message property alone does not.
    if (!stringOfValue(ctx_, exception, text)) text = info.message;
    log::write("Kestrune: the script " + path_ + " does not load: " +
               (info.line ? "line " + std::to_string(*info.line) + ": " : std::string()) + text);
    return false;
}

// `properties` may be a var, let or const binding; only evaluation sees all three.
JSObjectRef JavaScriptScript::propertiesObject() {
    // typeof raises no error for a name that was never declared, and the null test is needed
    // because typeof null is also "object".
    JsString probe("typeof properties === 'object' && properties !== null ? properties : undefined");
    JSValueRef value = JSEvaluateScript(ctx_, probe.get(), nullptr, nullptr, 1, nullptr);
    if (!value || !JSValueIsObject(ctx_, value)) return nullptr;
    return JSValueToObject(ctx_, value, nullptr);
}

void JavaScriptScript::restoreProperties(const std::optional<std::string>& trailer) {
    if (!trailer) return;
    std::string error;
    std::optional<StoredProperties> stored = parseTrailer(*trailer, error);
    if (!stored) {
        // Damage costs the stored values and no more: the script stays loaded and keeps the values
        // its source set.
        log::write("Kestrune: the stored properties of " + path_ + " are damaged (" + error +
                   "); starting from the script's own values");
        return;
    }
    JSObjectRef properties = propertiesObject();
    if (!properties) {
        // A script without a `properties` object is worth a message only if there were values to
        // lose.
        if (!stored->empty())
            log::write("Kestrune: " + path_ + " defines no `properties` object; its stored values are not restored");
        return;
    }
    // Names absent from the trailer are left alone, so a property newly added to the source keeps
    // its initial value.
    for (const auto& [name, value] : *stored) {
        JsString propertyName(name);
        JSObjectSetProperty(ctx_, properties, propertyName.get(), jsFromDescriptor(ctx_, value),
                            kJSPropertyAttributeNone, nullptr);
    }
}

StoredProperties JavaScriptScript::currentProperties() {
    StoredProperties stored;
    JSObjectRef properties = propertiesObject();
    if (!properties) return stored;
    PropertyNames names(ctx_, properties);
    for (std::size_t i = 0; i < names.count(); ++i) {
        const std::string name = utf8FromJSString(names.at(i));
        JSValueRef exception = nullptr;
        JSValueRef value = JSObjectGetProperty(ctx_, properties, names.at(i), &exception);
        // A getter that throws and a property set to undefined are both left out without a
        // message.
        if (exception || JSValueIsUndefined(ctx_, value)) continue;
        ConversionFailure failure;
        // One value that cannot be converted does not stop the others from being stored.
        if (std::optional<Descriptor> descriptor = descriptorFromJS(ctx_, value, failure))
            stored.emplace_back(name, std::move(*descriptor));
        else
            log::write("Kestrune: properties." + name + " of " + path_ + " holds " + failure.reason +
                       ", which cannot be stored; it is left out");
    }
    return stored;
}

bool JavaScriptScript::storeBack(const std::string& path) {
    // source_ is the text without its trailer, so storing again replaces the old trailer instead
    // of adding a second one.
    const std::string content = source_ + makeTrailer(currentProperties());
    std::string error;
    if (files::writeFileSafely(path, content, error)) return true;
    log::write("Kestrune: cannot store the script back to " + path + ": " + error);
    return false;
}

JSObjectRef JavaScriptScript::functionNamed(const JsString& name) {
    JSObjectRef global = JSContextGetGlobalObject(ctx_);
    // Read afresh on each lookup, so a script that assigns a new function to a global gets the new
    // one called.
    JSValueRef value = JSObjectGetProperty(ctx_, global, name.get(), nullptr);
    if (!value || !JSValueIsObject(ctx_, value)) return nullptr;
    JSObjectRef object = JSValueToObject(ctx_, value, nullptr);
    return JSObjectIsFunction(ctx_, object) ? object : nullptr;
}

// Maps lower-cased names to the real ones, not to functions. When two handlers differ in case
// alone, such as doInit and DOINIT, emplace keeps the one listed first.
void JavaScriptScript::refreshHandlerNames() {
    handlerNames_.clear();
    PropertyNames names(ctx_, JSContextGetGlobalObject(ctx_));
    for (std::size_t i = 0; i < names.count(); ++i) {
        // The extra reference lets the name live on in the map after the list of names is gone.
        JsString name(JSStringRetain(names.at(i)));
        // The key is computed before the name is moved from, since std::move is just a cast and
        // the move happens inside emplace.
        if (functionNamed(name)) handlerNames_.emplace(lowercased(name.utf8()), std::move(name));
    }
}

// The map is refreshed on a miss, since a script can define globals while it runs.
JSObjectRef JavaScriptScript::findHandler(const std::string& lowerCasedName) {
    // A known name may no longer hold a function; that case falls through to the refresh, just
    // like an unknown name.
    if (auto it = handlerNames_.find(lowerCasedName); it != handlerNames_.end())
        if (JSObjectRef handler = functionNamed(it->second)) return handler;
    refreshHandlerNames();
    auto it = handlerNames_.find(lowerCasedName);
    return it == handlerNames_.end() ? nullptr : functionNamed(it->second);
}

ScriptError JavaScriptScript::errorWith(int number, std::string message) const {
    return ScriptError{number, std::move(message), appName_};
}

ScriptCallResult JavaScriptScript::execute(const AppleEvent& subroutineCall) {
    const Descriptor* nameParameter = subroutineCall.parameter(events::subroutineName);
    const std::string* name = nameParameter ? nameParameter->textData() : nullptr;
    if (subroutineCall.eventClass != events::subroutineClass || subroutineCall.eventID != events::subroutineID ||
        !name)
        return {std::nullopt, errorWith(scripterrors::noSuchHandler, "the event is not a subroutine call")};
    JSObjectRef handler = findHandler(handlerKey(*name));
    if (!handler)
        return {std::nullopt, errorWith(scripterrors::noSuchHandler, "the script has no handler named " + *name)};
    // Lives until callWith returns, so the arguments stay reachable for the collector throughout
    // the call.
    ProtectedValues argv(ctx_);
    if (const Descriptor* arguments = subroutineCall.directParameter()) {
        // A list is spread over the handler's parameters, so the list {1, 2} calls f(1, 2), and a
        // list nested in it stays one argument. Any other value becomes the single argument.
        if (const Descriptor::Items* items = arguments->items())
            for (const Descriptor& item : *items) argv.add(jsFromDescriptor(ctx_, item));
        else
            argv.add(jsFromDescriptor(ctx_, *arguments));
    }
    return callWith(handler, *name, argv.size(), argv.data());
}

ScriptCallResult JavaScriptScript::callHandler(const std::string& lowerCasedName, const Descriptor::Items& arguments,
                                               const std::vector<SharedDescriptor>& trailing) {
    JSObjectRef handler = findHandler(handlerKey(lowerCasedName));
    if (!handler)
        return {std::nullopt,
                errorWith(scripterrors::noSuchHandler, "the script has no handler named " + lowerCasedName)};
    ProtectedValues argv(ctx_);
    for (const Descriptor& item : arguments) argv.add(jsFromDescriptor(ctx_, item));
    // Passes the shared object itself, so that preparedArguments_ can recognise a record it has
    // met in an earlier call.
    for (const SharedDescriptor& shared : trailing) argv.add(preparedArguments_.make(ctx_, shared));
    return callWith(handler, lowerCasedName, argv.size(), argv.data());
}

ScriptCallResult JavaScriptScript::callWith(JSObjectRef handler, const std::string& name, std::size_t argc,
                                            const JSValueRef argv[]) {
    JSValueRef exception = nullptr;
    // With null as the this object, JavaScriptCore uses the global object.
    JSValueRef result = JSObjectCallAsFunction(ctx_, handler, nullptr, argc, argv, &exception);
    if (exception) {
        ExceptionInfo info = describeException(ctx_, exception);
        return {std::nullopt, errorWith(info.number, std::move(info.message))};
    }
    // A handler that returns nothing has succeeded, so both the result and the error stay empty.
    if (!result || JSValueIsUndefined(ctx_, result)) return {};
    ConversionFailure failure;
    std::optional<Descriptor> converted = descriptorFromJS(ctx_, result, failure);
    // An unconvertible result is logged but is no error to the caller, who sees the same empty
    // answer as for undefined; the handler has already run with all its effects.
    if (!converted)
        log::write("Kestrune: the handler " + name + " of " + path_ + " returned " + failure.reason +
                   ", which the host cannot take; it gives no result");
    return {std::move(converted), std::nullopt};
}

}  // namespace kestrune::js
