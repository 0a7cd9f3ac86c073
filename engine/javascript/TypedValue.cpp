/*
 * Wraps a descriptor in a JavaScript object of its own class, so that a script can hold it with
 * its type intact and still use it like an ordinary value. makeTypedValue stores a heap copy as
 * the object's private data, and typedValueDescriptor gets it back after checking the class. The
 * type and value properties and the conversion methods compute their results from that descriptor
 * on each use, mostly through naturalValue.
 */
#include "engine/javascript/TypedValue.h"

#include <cstdint>
#include <string>

#include "Library/value/Conversion.h"
#include "Library/value/Description.h"
#include "engine/javascript/JsText.h"
#include "engine/javascript/ValueBridge.h"

namespace kestrune::js {

namespace {

const Descriptor& held(JSObjectRef object) { return *static_cast<const Descriptor*>(JSObjectGetPrivate(object)); }

// The object owns its descriptor, which is freed here when the engine collects the object.
// Pointers from typedValueDescriptor are therefore borrowed and must not outlive it.
void finalize(JSObjectRef object) { delete static_cast<Descriptor*>(JSObjectGetPrivate(object)); }

std::optional<double> numericValue(const Descriptor& d) {
    return std::visit(
        [](const auto& data) -> std::optional<double> {
            using T = std::decay_t<decltype(data)>;
            // bool counts as arithmetic in C++, so it is excluded by name. A 64-bit integer beyond
            // 2^53 may be rounded by the conversion to double.
            if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) return double(data);
            return std::nullopt;
        },
        d.data());
}

JSValueRef keywordFieldsObject(JSContextRef ctx, const Descriptor::Fields& fields) {
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    for (const auto& [keyword, field] : fields) {
        JSObjectSetProperty(ctx, object, codeJSString(keyword).get(), jsFromDescriptor(ctx, field), kJSPropertyAttributeNone, nullptr);
    }
    return object;
}

// The nearest natural JS value of a held descriptor.
JSValueRef naturalValue(JSContextRef ctx, const Descriptor& d) {
    // Must come before numericValue, which also accepts 64-bit integers: 9007199254740993 stays
    // exact as a BigInt but would become 9007199254740992 as a number.
    if (const auto* i = std::get_if<std::int64_t>(&d.data())) return JSBigIntCreateWithInt64(ctx, *i, nullptr);
    if (std::optional<double> number = numericValue(d)) return JSValueMakeNumber(ctx, *number);
    if (const auto* code = std::get_if<Descriptor::CodeData>(&d.data())) return makeCodeString(ctx, code->code);
    if (const Descriptor::Fields* fields = d.fields()) return keywordFieldsObject(ctx, *fields);
    if (const std::string* text = d.textData()) return makeString(ctx, *text);
    if (d.type() == types::null) return JSValueMakeNull(ctx);
    return JSValueMakeUndefined(ctx);
}

JSValueRef getType(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return makeCodeString(ctx, held(object).type());
}

JSValueRef getValue(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return naturalValue(ctx, held(object));
}

JSValueRef valueOf(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    const Descriptor* d = typedValueDescriptor(ctx, thisObject);
    if (!d) return JSValueMakeUndefined(ctx);
    // Unlike naturalValue, this tries the number first, so a 64-bit integer gives a plain number.
    // JavaScript throws a TypeError when arithmetic mixes BigInt and number, so v + 1 would fail
    // otherwise; the price is rounding beyond 2^53.
    if (std::optional<double> number = numericValue(*d)) return JSValueMakeNumber(ctx, *number);
    return naturalValue(ctx, *d);
}

std::string description(const Descriptor& d) {
    if (std::optional<Value> value = valueFromDescriptor(d)) return describe(*value);
    return "[Kestrune value '" + fourCCString(d.type()) + "']";
}

JSValueRef toString(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    // A script can call the method on any object, so thisObject is checked before its private data
    // is read; a foreign object gets the fixed text.
    const Descriptor* d = typedValueDescriptor(ctx, thisObject);
    return makeString(ctx, d ? description(*d) : std::string("[Kestrune value]"));
}

JSValueRef toJSON(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    const Descriptor* d = typedValueDescriptor(ctx, thisObject);
    if (!d) return JSValueMakeUndefined(ctx);
    // Handled before naturalValue, whose BigInt would make JSON.stringify throw.
    if (std::get_if<std::int64_t>(&d->data())) return makeString(ctx, description(*d));  // JSON has no BigInt
    return naturalValue(ctx, *d);
}

JSClassRef typedValueClass() {
    static const JSStaticValue values[] = {
        {"type", getType, nullptr, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
        {"value", getValue, nullptr, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
        {nullptr, nullptr, nullptr, 0}};
    static const JSStaticFunction functions[] = {{"valueOf", valueOf, kJSPropertyAttributeDontEnum},
                                                 {"toString", toString, kJSPropertyAttributeDontEnum},
                                                 {"toJSON", toJSON, kJSPropertyAttributeDontEnum},
                                                 {nullptr, nullptr, 0}};
    // Created once and shared by all contexts, since typedValueDescriptor recognises objects by
    // this very class; a second class with the same name would not match.
    static const JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "KestruneValue";
        definition.staticValues = values;
        definition.staticFunctions = functions;
        definition.finalize = finalize;
        return JSClassCreate(&definition);
    }();
    return cls;
}

}  // namespace

JSObjectRef makeTypedValue(JSContextRef ctx, Descriptor descriptor) {
    return JSObjectMake(ctx, typedValueClass(), new Descriptor(std::move(descriptor)));
}

const Descriptor* typedValueDescriptor(JSContextRef ctx, JSValueRef value) {
    // The check has to precede the cast: it turns away non-objects, and objects of other classes,
    // whose private data is not a Descriptor.
    if (!JSValueIsObjectOfClass(ctx, value, typedValueClass())) return nullptr;
    return &held(const_cast<JSObjectRef>(value));  // an object value is its own object reference
}

}  // namespace kestrune::js
