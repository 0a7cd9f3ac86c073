/*
 * Gives a script context its Kestrune and console globals. A call to Kestrune.send resolves two
 * codes, dispatches the parameter as a descriptor or in packed form, and answers with a mark, a
 * packed string or an object. The other Kestrune functions check their arguments and wrap a
 * descriptor as a typed value. Calls of one script share the buffers, label state and code cache
 * in its HostLink, which a process-wide registry finds by context. That registration must be
 * undone with uninstallKestruneObject before the link goes away.
 */
#include "engine/javascript/KestruneObject.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Library/Log.h"
#include "Library/events/Command.h"
#include "Library/value/Conversion.h"
#include "engine/javascript/JsText.h"
#include "engine/javascript/NativeFunction.h"
#include "engine/javascript/PackedValues.h"
#include "engine/javascript/PropertyNames.h"
#include "engine/javascript/TypedValue.h"
#include "engine/javascript/ValueBridge.h"

namespace kestrune::js {

namespace {

// An omitted argument reads as undefined, so callers can index past argc without a check of their
// own.
JSValueRef argument(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t i) {
    return i < argc ? argv[i] : JSValueMakeUndefined(ctx);
}

std::string codeText(FourCharCode code) { return "'" + fourCCString(code) + "'"; }

// --- Kestrune.send ---

void logNoCommand(const HostLink& link, FourCharCode eventClass, FourCharCode eventID) {
    log::write("Kestrune.send: no command " + codeText(eventClass) + "/" + codeText(eventID) + " (" + link.scriptName +
               ")");
}

void logFailedCommand(FourCharCode eventClass, FourCharCode eventID, const std::exception& e) {
    log::write("Kestrune.send " + codeText(eventClass) + "/" + codeText(eventID) + " failed: " + e.what());
}

// False when no command served the event (or its command failed), logged.
bool dispatchCommand(const HostLink& link, AppleEvent& event, CommandReply& reply) {
    // The caller is a callback run by the engine's C interface, so a failing command is caught and
    // logged here instead of unwinding through the engine.
    try {
        AppleEvent replyEvent;
        if (link.events.dispatch(event, replyEvent)) {
            // replyEvent ends with this block, so its result has to reach reply before the return.
            reply.takeFrom(replyEvent);
            return true;
        }
        logNoCommand(link, event.eventClass, event.eventID);
    } catch (const std::exception& e) {
        logFailedCommand(event.eventClass, event.eventID, e);
    }
    return false;
}

// The same for a packed parameter, which a command takes without events.
bool dispatchPacked(const HostLink& link, FourCharCode eventClass, FourCharCode eventID, std::u16string_view packed,
                    CommandReply& reply) {
    try {
        if (link.events.dispatchPacked(eventClass, eventID, packed, reply)) return true;
        logNoCommand(link, eventClass, eventID);
    } catch (const std::exception& e) {
        logFailedCommand(eventClass, eventID, e);
    }
    return false;
}

// A hit costs only reference comparisons, while a miss reads the string's characters. A value is
// remembered only after it has proved to be a valid code, so a hit needs no type check.
bool commandCode(HostLink& link, JSContextRef ctx, JSValueRef value, FourCharCode& code) {
    if (link.codes.find(value, code)) return true;
    if (!codeFromValue(ctx, value, code)) return false;
    link.codes.remember(ctx, value, code);
    return true;
}

void logUnsendableParameter(FourCharCode eventClass, FourCharCode eventID, const std::string& reason) {
    log::write("Kestrune.send " + codeText(eventClass) + "/" + codeText(eventID) + ": the parameter holds " + reason +
               ", which the host cannot take; sent without it");
}

// The script's side passes no third argument for an undefined parameter; undefined itself is
// told by its reference first, which spares a locked call.
void setParameter(const HostLink& link, JSContextRef ctx, JSValueRef parameter, AppleEvent& event) {
    if (parameter == link.replies.none || JSValueIsUndefined(ctx, parameter)) return;
    ConversionFailure failure;
    // A parameter that cannot be converted does not stop the send: the reason is logged and the
    // event goes out without a direct parameter.
    if (std::optional<Descriptor> direct = descriptorFromJS(ctx, parameter, failure))
        event.setDirectParameter(std::move(*direct));
    else
        logUnsendableParameter(event.eventClass, event.eventID, failure.reason);
}

bool isScalar(const PackedReply& packed) {
    // front() needs a non-empty structure, so this may be asked only after packing has succeeded.
    const char16_t tag = packed.structure.front();
    return packed.texts.empty() && tag != u'l' && tag != u'r' && tag != u'L';
}

// No script runs between packing and here, so the buffers kept in the link are this call's.
// Making a JS string costs a locked call and two copies, most of a small reply's price; a reply
// the same as the last one the script's side kept is sent as a mark that it is.
JSValueRef stringReply(HostLink& link, JSContextRef ctx) {
    PackedReply& packed = link.packed;
    const std::size_t length = packed.structure.size();
    std::u16string& whole = packed.next;
    // The first two units hold the structure's length, high half first, so that the reader can
    // tell where the texts begin. A length of 5 gives 0, 5; a length of 70000 gives 1, 4464.
    whole.assign({char16_t(length >> 16), char16_t(length & 0xFFFF)});
    whole.append(packed.structure).append(packed.texts);
    // Only a reply that may be kept is ever kept.
    if (whole == packed.kept) return link.replies.sameAsKept;
    JsString text(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(whole.data()), whole.size()));
    // The swap makes this reply the one to compare with next time and leaves the old buffer in
    // packed.next for reuse. It must follow the creation of text, which reads whole. After a reply
    // that is not kept, clearing makes sure that the next one is sent in full.
    if (isKeptReply(whole))
        whole.swap(packed.kept);
    else
        packed.kept.clear();
    return JSValueMakeString(ctx, text.get());
}

// A reply in packed form when it has one, else made the long way (which then gives an object).
// A host value a command replied is packed as it stands, without a descriptor.
JSValueRef replyValue(HostLink& link, JSContextRef ctx, const CommandReply& reply) {
    const Value* value = reply.value();
    const Descriptor* descriptor = reply.descriptor();
    // A command that was served but replied nothing gives the same result as one that was not
    // served.
    if (!value && !descriptor) return link.replies.none;
    ScalarUnits scalar;
    std::size_t length = 0;
    // The cheapest case comes first: a scalar host value is packed into a local array and copied
    // to the wire, without touching link.packed or the labels.
    if (value && packScalar(*value, scalar, length)) {
        link.wire.setPacked({scalar.data(), length});
        return link.replies.inBuffer;
    }
    // When packing fails, a descriptor is converted to a JS value directly, while a host value has
    // to become a descriptor first. If even that fails, the script gets the empty reply.
    if (value ? !packValue(*value, link.labels, link.packed) : !packDescriptor(*descriptor, link.labels, link.packed)) {
        if (descriptor) return jsFromDescriptor(ctx, *descriptor);
        const std::optional<Descriptor> converted = descriptorFromValue(*value);
        return converted ? jsFromDescriptor(ctx, *converted) : link.replies.none;
    }
    // Only a successful packing gets this far, so labels met during a failed attempt are not
    // committed.
    link.labels.commit();
    if (!isScalar(link.packed)) return stringReply(link, ctx);
    // The script's side reads the units from the shared buffer; the returned value only tells it
    // to look there.
    link.wire.setPacked(link.packed.structure);
    return link.replies.inBuffer;
}

// The native side of Kestrune.send (see PackedValues.h): the parameter arrives either as the
// third argument or, when there is a fourth, packed in the shared buffer.
JSValueRef send(HostLink& link, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    FourCharCode eventClass = 0;
    FourCharCode eventID = 0;
    // Both codes are checked before anything is dispatched, so a call that throws for a bad code
    // has had no effect on the host.
    if (!commandCode(link, ctx, argument(ctx, argc, argv, 0), eventClass))
        return throwTypeError(ctx, "Kestrune.send: the event class must be a string of four characters", exception);
    if (!commandCode(link, ctx, argument(ctx, argc, argv, 1), eventID))
        return throwTypeError(ctx, "Kestrune.send: the event ID must be a string of four characters", exception);

    CommandReply reply;
    bool served = false;
    // Only the number of arguments selects the packed route; the values of the third and fourth
    // are not looked at.
    if (argc > 3) {
        const std::u16string_view packed = link.wire.packed();
        // Damaged input is logged, then dispatched as an empty view, which is also how a call
        // without a parameter is sent below.
        if (packed.empty()) logUnsendableParameter(eventClass, eventID, "a damaged packed value");
        served = dispatchPacked(link, eventClass, eventID, packed, reply);
    } else if (argc > 2) {
        AppleEvent event{eventClass, eventID, {}};
        setParameter(link, ctx, argv[2], event);
        served = dispatchCommand(link, event, reply);
    } else {
        served = dispatchPacked(link, eventClass, eventID, {}, reply);
    }
    return served ? replyValue(link, ctx, reply) : link.replies.none;
}

// Kestrune.send's native side is a plain callback function, which the engine calls for about a
// quarter of a bare call less than a function of a class with private data. It finds its script's
// link by the context it is called in: the global context the function was made in, whose
// reference the engine passes as it stands (the locked lookup of the global context is only the
// fallback). Each thread keeps the last link it found, checked against the registry's version.
class SendLinks {
public:
    void add(JSContextRef ctx, HostLink& link) {
        // The version changes under the lock along with the list, which makes every thread's
        // remembered link stale. Without that, a new context at a freed context's address could be
        // given the old link.
        std::lock_guard lock(mutex_);
        links_.emplace_back(ctx, &link);
        version_.fetch_add(1, std::memory_order_release);
    }
    void remove(JSContextRef ctx) {
        std::lock_guard lock(mutex_);
        // Entries match by the exact reference passed to add, so removal has to use that same
        // reference.
        std::erase_if(links_, [ctx](const auto& entry) { return entry.first == ctx; });
        version_.fetch_add(1, std::memory_order_release);
    }
    HostLink* find(JSContextRef ctx) {
        // The remembered version starts at 0 and the registry's at 1, so the empty record can
        // never count as a hit.
        thread_local struct {
            JSContextRef ctx = nullptr;
            HostLink* link = nullptr;
            std::uint64_t version = 0;
        } last;
        // The version is read before the lookup. If the registry changes in between, the result is
        // stored under the older number and looked up again next time.
        const std::uint64_t version = version_.load(std::memory_order_acquire);
        if (last.ctx == ctx && last.version == version) return last.link;
        HostLink* link = lookUp(ctx);
        if (!link) link = lookUp(JSContextGetGlobalContext(ctx));
        // Misses are not remembered, so a link added later is found. The lock is no longer held
        // when the caller uses the link, which must therefore stay alive as long as its context
        // can call send.
        if (link) last = {ctx, link, version};
        return link;
    }

private:
    HostLink* lookUp(JSContextRef ctx) {
        std::lock_guard lock(mutex_);
        for (const auto& [held, link] : links_)
            if (held == ctx) return link;
        return nullptr;
    }

    std::mutex mutex_;
    std::vector<std::pair<JSContextRef, HostLink*>> links_;
    std::atomic<std::uint64_t> version_{1};
};

// The static is built on first use, and the language guarantees that this happens once even with
// several threads.
SendLinks& sendLinks() {
    static SendLinks links;
    return links;
}

JSValueRef sendCallback(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                        JSValueRef* exception) {
    HostLink* link = sendLinks().find(ctx);
    // With no registered link, as after uninstallKestruneObject, the call quietly gives undefined.
    return link ? send(*link, ctx, argc, argv, exception) : JSValueMakeUndefined(ctx);
}

// Kestrune.send is the packing function of PackedValues.cpp around the native send.
JSValueRef makeSendFunction(JSContextRef ctx, HostLink& link) {
    // These values are both returned as marks and compared by reference, so they must be set
    // before the first send.
    link.replies = {JSValueMakeBoolean(ctx, true), JSValueMakeBoolean(ctx, false), JSValueMakeUndefined(ctx)};
    sendLinks().add(ctx, link);
    JsString source(packedSendSource());
    // The source evaluates to a factory function. Calling it with the native send and the shared
    // buffer gives the function that scripts see as Kestrune.send.
    JSValueRef factory = JSEvaluateScript(ctx, source.get(), nullptr, nullptr, 1, nullptr);
    // The host owns the memory and outlives the context, so the buffer needs no deallocator.
    const JSValueRef arguments[] = {
        JSObjectMakeFunctionWithCallback(ctx, nullptr, sendCallback),
        JSObjectMakeArrayBufferWithBytesNoCopy(ctx, link.wire.units(), Wire::capacity * sizeof(char16_t), nullptr,
                                               nullptr, nullptr)};
    return JSObjectCallAsFunction(ctx, JSValueToObject(ctx, factory, nullptr), nullptr, 2, arguments, nullptr);
}

// --- typed value factories ---

bool numberArgument(JSContextRef ctx, size_t argc, const JSValueRef argv[], double& out) {
    JSValueRef value = argument(ctx, argc, argv, 0);
    // Nothing is coerced: the string "5" is refused rather than read as 5.
    if (!JSValueIsNumber(ctx, value)) return false;
    out = JSValueToNumber(ctx, value, nullptr);
    return true;
}

// Shared by the integer factories; make fixes both the width and the descriptor type. For int16,
// 32767 passes, while 32768, -32769 and 1.5 throw a RangeError.
template <typename Integer>
JSValueRef makeInteger(JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception,
                       const char* name, Descriptor (*make)(Integer)) {
    double number = 0;
    if (!numberArgument(ctx, argc, argv, number))
        return throwTypeError(ctx, std::string(name) + ": the argument must be a number", exception);
    // max + 1 is exact as a double for every width (max itself is not, for 64 bits).
    if (number != std::trunc(number) || number < double(std::numeric_limits<Integer>::min()) ||
        number >= double(std::numeric_limits<Integer>::max()) + 1)
        return throwRangeError(ctx, std::string(name) + ": the argument must be an integer in range", exception);
    return makeTypedValue(ctx, make(Integer(number)));
}

JSValueRef int16(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    return makeInteger<std::int16_t>(ctx, argc, argv, exception, "Kestrune.int16", Descriptor::int16);
}

JSValueRef int32(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    return makeInteger<std::int32_t>(ctx, argc, argv, exception, "Kestrune.int32", Descriptor::int32);
}

JSValueRef uint32(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    return makeInteger<std::uint32_t>(ctx, argc, argv, exception, "Kestrune.uint32", Descriptor::uint32);
}

JSValueRef int64(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    JSValueRef value = argument(ctx, argc, argv, 0);
    // A BigInt keeps integers that a number cannot: 9007199254740993 as a number is already
    // rounded to 9007199254740992. Anything else takes the ordinary route, which accepts only
    // numbers.
    if (!JSValueIsBigInt(ctx, value))
        return makeInteger<std::int64_t>(ctx, argc, argv, exception, "Kestrune.int64", Descriptor::int64);
    ConversionFailure failure;
    std::optional<Descriptor> converted = descriptorFromJS(ctx, value, failure);
    if (!converted) return throwRangeError(ctx, "Kestrune.int64: the BigInt is outside the 64-bit range", exception);
    return makeTypedValue(ctx, std::move(*converted));
}

JSValueRef float32(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    double number = 0;
    if (!numberArgument(ctx, argc, argv, number))
        return throwTypeError(ctx, "Kestrune.float32: the argument must be a number", exception);
    // Narrowing rounds to the nearest float, so 0.1 reads back as about 0.100000001. NaN passes,
    // because only the argument's type is checked.
    return makeTypedValue(ctx, Descriptor::float32(float(number)));
}

JSValueRef float64(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    double number = 0;
    if (!numberArgument(ctx, argc, argv, number))
        return throwTypeError(ctx, "Kestrune.float64: the argument must be a number", exception);
    return makeTypedValue(ctx, Descriptor::float64(number));
}

bool isCodeType(FourCharCode type) {
    return type == types::typeCode || type == types::enumerated || type == types::keyword || type == types::sign;
}

JSValueRef code(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    FourCharCode value = 0;
    if (!codeFromValue(ctx, argument(ctx, argc, argv, 0), value))
        return throwTypeError(ctx, "Kestrune.code: the code must be a string of four characters", exception);
    FourCharCode type = types::typeCode;
    JSValueRef typeArgument = argument(ctx, argc, argv, 1);
    // Passing undefined as the type is the same as leaving it out and keeps the default. A
    // well-formed code outside isCodeType is refused just like a malformed one.
    if (!JSValueIsUndefined(ctx, typeArgument) && (!codeFromValue(ctx, typeArgument, type) || !isCodeType(type)))
        return throwTypeError(ctx, "Kestrune.code: the type must be \"type\", \"enum\", \"keyw\" or \"sign\"",
                              exception);
    return makeTypedValue(ctx, Descriptor::typeCode(value, type));
}

// Builds a record from an object whose property names are all four-character codes. It stops at
// the first problem, which is either an exception thrown by the script, left in *exception, or a
// reason collected in error.
JSValueRef keywordRecord(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    JSValueRef value = argument(ctx, argc, argv, 0);
    if (!JSValueIsObject(ctx, value) || JSValueIsArray(ctx, value))
        return throwTypeError(ctx, "Kestrune.keywordRecord: the argument must be an object", exception);
    JSObjectRef object = JSValueToObject(ctx, value, nullptr);
    PropertyNames names(ctx, object);
    Descriptor::Fields fields;
    std::string error;
    for (size_t i = 0; i < names.count() && error.empty(); ++i) {
        JSStringRef name = names.at(i);
        FourCharCode keyword = 0;
        if (!codeFromValue(ctx, JSValueMakeString(ctx, name), keyword)) {
            error = "the field name '" + utf8FromJSString(name) + "' is not four characters";
            break;
        }
        // Reading a property can run a getter, which may throw. The test below relies on
        // *exception being null when the function is entered.
        JSValueRef field = JSObjectGetProperty(ctx, object, name, exception);
        if (*exception) break;
        // An undefined field is left out of the record instead of making the call fail, though its
        // name must still be a valid code.
        if (JSValueIsUndefined(ctx, field)) continue;
        ConversionFailure failure;
        std::optional<Descriptor> converted = descriptorFromJS(ctx, field, failure);
        if (!converted)
            error = "the field '" + fourCCString(keyword) + "' holds " + failure.reason;
        else
            fields.emplace_back(keyword, std::move(*converted));
    }
    // The script's own exception goes first, so that it is not replaced by a TypeError from here.
    if (*exception) return JSValueMakeUndefined(ctx);
    Descriptor record = Descriptor::record(std::move(fields));
    // The depth is measured on the finished record, because the record adds a level around its
    // fields.
    if (error.empty() && nestedDeeperThan(record, maxNestingDepth)) error = "nesting deeper than 100 levels";
    if (!error.empty()) return throwTypeError(ctx, "Kestrune.keywordRecord: " + error, exception);
    return makeTypedValue(ctx, std::move(record));
}

JSValueRef nullDescriptor(void*, JSContextRef ctx, size_t, const JSValueRef[], JSValueRef*) {
    return makeTypedValue(ctx, Descriptor::null());
}

void addFunction(JSContextRef ctx, JSObjectRef object, const char* name, NativeCallback callback, void* owner) {
    defineConstant(ctx, object, name, makeNativeFunction(ctx, callback, owner));
}

// --- console ---

std::string consoleText(JSContextRef ctx, JSValueRef value) {
    std::string text;
    // Plain objects and arrays print as JSON, so {a: 1} shows its contents instead of [object
    // Object]. Functions and typed values skip this and use their string form.
    if (JSValueIsObject(ctx, value) && !JSObjectIsFunction(ctx, JSValueToObject(ctx, value, nullptr)) &&
        !typedValueDescriptor(ctx, value)) {
        JSValueRef exception = nullptr;
        // When there is no JSON, as for an object that contains itself, the exception is dropped
        // and the string form is tried.
        if (JSStringRef json = JSValueCreateJSONString(ctx, value, 0, &exception)) return JsString(json).utf8();
    }
    if (stringOfValue(ctx, value, text)) return text;
    // Only values without a string form get here: symbols, and objects whose conversion throws.
    // Logging therefore never throws into the script.
    if (JSValueGetType(ctx, value) == kJSTypeSymbol) return "[symbol]";
    return "[object]";
}

JSValueRef consoleLog(void*, JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef*) {
    std::string line;
    // The arguments are joined by single spaces into one log entry; a call without arguments
    // writes an empty line.
    for (size_t i = 0; i < argc; ++i) {
        if (i) line += ' ';
        line += consoleText(ctx, argv[i]);
    }
    log::write(line);
    return JSValueMakeUndefined(ctx);
}

}  // namespace

bool CodeCache::find(JSValueRef value, FourCharCode& code) const {
    // Compares references, not text, so an equal string held as a different value is a miss and
    // has to be decoded again.
    for (const auto& [held, heldCode] : entries_)
        if (held == value) {
            code = heldCode;
            return true;
        }
    return false;
}

void CodeCache::remember(JSContextRef ctx, JSValueRef value, FourCharCode code) {
    // The slots are filled in turn, so a full cache gives up its oldest entry. Call this only
    // after find has missed, or the same value would take two slots.
    auto& entry = entries_[next_];
    if (entry.first) JSValueUnprotect(ctx, entry.first);
    // Protection keeps the value from being collected. Otherwise its address could be reused for
    // another string, and find would return the wrong code for it.
    JSValueProtect(ctx, value);
    entry = {value, code};
    next_ = (next_ + 1) % entries_.size();
}

void CodeCache::clear(JSContextRef ctx) {
    // The context must still be alive here, because releasing the protected values needs it. next_
    // can stay where it is, since every slot is empty afterwards.
    for (auto& entry : entries_)
        if (entry.first) JSValueUnprotect(ctx, entry.first);
    entries_ = {};
}

// link must outlive the context's use of send: the registry keeps its address, and the script's
// buffer is the link's own memory.
void installKestruneObject(JSContextRef ctx, HostLink& link) {
    JSObjectRef kestrune = JSObjectMake(ctx, nullptr, nullptr);
    defineConstant(ctx, kestrune, "send", makeSendFunction(ctx, link));
    // None of these callbacks reads its owner pointer, so nullptr does for all of them; only send
    // needs the link.
    addFunction(ctx, kestrune, "int16", int16, nullptr);
    addFunction(ctx, kestrune, "int32", int32, nullptr);
    addFunction(ctx, kestrune, "uint32", uint32, nullptr);
    addFunction(ctx, kestrune, "int64", int64, nullptr);
    addFunction(ctx, kestrune, "float32", float32, nullptr);
    addFunction(ctx, kestrune, "float64", float64, nullptr);
    addFunction(ctx, kestrune, "code", code, nullptr);
    addFunction(ctx, kestrune, "keywordRecord", keywordRecord, nullptr);
    addFunction(ctx, kestrune, "null", nullDescriptor, nullptr);
    defineConstant(ctx, JSContextGetGlobalObject(ctx), "Kestrune", kestrune);
}

// Pass the same context reference as at installation. The Kestrune object itself stays in place,
// but its send no longer reaches the host.
void uninstallKestruneObject(JSContextRef ctx) { sendLinks().remove(ctx); }

void installConsole(JSContextRef ctx) {
    JSObjectRef console = JSObjectMake(ctx, nullptr, nullptr);
    // All five names share one callback, so the level a script chooses does not show in the log.
    for (const char* name : {"log", "info", "warn", "error", "debug"}) addFunction(ctx, console, name, consoleLog, nullptr);
    JsString name("console");
    // DontEnum hides console from loops over the global object but leaves it writable, so a script
    // may put its own in place.
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name.get(), console, kJSPropertyAttributeDontEnum, nullptr);
}

}  // namespace kestrune::js
