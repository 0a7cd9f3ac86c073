/*
 * Converts JavaScript values to descriptors and back by recursing over the values themselves.
 * descriptorFromJS runs a ToDescriptor, which sorts values by their JSType, tracks the objects
 * open on the current path, and gives up as a whole at the first part that cannot convert, leaving
 * the reason in ConversionFailure. jsFromDescriptor runs a ToJS, which has no failure result: a
 * descriptor without a natural JavaScript form becomes a typed value, and one nested too deep
 * becomes undefined. Plain objects travel as one user field holding a list of alternating labels
 * and values, the shape isUserRecord tests before ToJS unpacks it.
 */
#include "engine/javascript/ValueBridge.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/javascript/JsText.h"
#include "engine/javascript/LabelStrings.h"
#include "engine/javascript/PropertyNames.h"
#include "engine/javascript/TypedValue.h"

namespace kestrune::js {

namespace {

// Built on the first call and then reused, so reading an array's length does not make a new string
// each time. A JSStringRef belongs to no context, so one serves them all.
JSStringRef lengthName() {
    static const JsString name("length");
    return name.get();
}

// NaN and the infinities fail these tests, so the cast in descriptorFromNumber sees only values an
// int32 can hold. 5.0 passes and becomes int32 5; 2147483648 and 1.5 do not and stay float64.
bool isInt32(double d) {
    return d >= std::numeric_limits<std::int32_t>::min() && d <= std::numeric_limits<std::int32_t>::max() &&
           d == std::trunc(d);
}

Descriptor descriptorFromNumber(double d) {
    if (isInt32(d)) return Descriptor::int32(std::int32_t(d));
    return Descriptor::float64(d);
}

class ToDescriptor {
public:
    ToDescriptor(JSContextRef ctx, ConversionFailure& failure) : ctx_(ctx), failure_(failure) {}

    std::optional<Descriptor> convert(JSValueRef value) { return convert(value, JSValueGetType(ctx_, value)); }

private:
    // Takes the type from the caller, because convertArray and convertRecord have already asked
    // for it to spot undefined. They deal with undefined themselves, so that case is reached here
    // only by the outermost value.
    std::optional<Descriptor> convert(JSValueRef value, JSType type) {
        switch (type) {
            case kJSTypeUndefined: return fail("undefined");
            case kJSTypeNull: return Descriptor::typeCode(codes::missingValue);
            case kJSTypeBoolean: return Descriptor::boolean(JSValueToBoolean(ctx_, value));
            case kJSTypeNumber: return descriptorFromNumber(JSValueToNumber(ctx_, value, nullptr));
            case kJSTypeString: {
                JsString string(JSValueToStringCopy(ctx_, value, nullptr));
                return Descriptor::text(string.utf8());
            }
            case kJSTypeSymbol: return fail("a symbol");
            case kJSTypeBigInt: return convertBigInt(value);
            case kJSTypeObject: return convertObject(value);
        }
        return fail("a value of unknown type");
    }

    // The first reason stays. The containers around a failed value just pass the empty result up,
    // so the log line names the innermost cause.
    std::optional<Descriptor> fail(const char* reason) {
        if (failure_.reason.empty()) failure_.reason = reason;
        return std::nullopt;
    }

    // Compares with both limits before reading the number, because JSValueToInt64 truncates a
    // larger BigInt without reporting it. 9223372036854775807 converts; one more is refused.
    std::optional<Descriptor> convertBigInt(JSValueRef value) {
        JSValueRef exception = nullptr;
        const bool tooLarge = JSValueCompareInt64(ctx_, value, std::numeric_limits<std::int64_t>::max(),
                                                  &exception) == kJSRelationConditionGreaterThan;
        const bool tooSmall = JSValueCompareInt64(ctx_, value, std::numeric_limits<std::int64_t>::min(),
                                                  &exception) == kJSRelationConditionLessThan;
        if (tooLarge || tooSmall || exception) return fail("a BigInt outside the 64-bit range");
        return Descriptor::int64(JSValueToInt64(ctx_, value, nullptr));
    }

    // An object value is its own object reference in JavaScriptCore; casting spares a locked call
    // on every item, as does asking for arrays (the common case) before the rarer kinds.
    std::optional<Descriptor> convertObject(JSValueRef value) {
        auto object = const_cast<JSObjectRef>(value);
        const bool isArray = JSValueIsArray(ctx_, value);
        if (!isArray) {
            // A typed value holds a finished descriptor (a keyword record can hold others), so its
            // depth counts from where it stands.
            if (const Descriptor* typed = typedValueDescriptor(ctx_, value)) {
                // ancestors_ never outgrows maxNestingDepth, so the subtraction cannot wrap.
                // Inside 3 open arrays a typed value may use the limit less 3 levels.
                if (nestedDeeperThan(*typed, maxNestingDepth - ancestors_.size()))
                    return fail("nesting deeper than 100 levels");
                return *typed;
            }
            if (JSObjectIsFunction(ctx_, object)) return fail("a function");
        }
        // Only an object still open counts as a cycle. In [x, x] the first x is popped before the
        // second is reached, so a shared object simply converts twice.
        for (JSObjectRef ancestor : ancestors_)
            if (ancestor == object) return fail("a cyclic object");
        if (ancestors_.size() >= maxNestingDepth) return fail("nesting deeper than 100 levels");
        ancestors_.push_back(object);
        std::optional<Descriptor> converted = isArray ? convertArray(object) : convertRecord(object);
        // Reached on failure too, since both converters return an empty result, so the path is
        // restored either way.
        ancestors_.pop_back();
        return converted;
    }

    std::optional<Descriptor> convertArray(JSObjectRef array) {
        JSValueRef exception = nullptr;
        const double length = JSValueToNumber(ctx_, JSObjectGetProperty(ctx_, array, lengthName(), nullptr), nullptr);
        // Negated so that a NaN length is refused as well. The test has to come before reserve,
        // which would otherwise ask for room for whatever length a sparse array reports.
        if (!(length <= double(maxListLength))) return fail("an array longer than 10000000 items");
        Descriptor::Items items;
        items.reserve(std::size_t(length));
        for (unsigned i = 0; i < unsigned(length); ++i) {
            JSValueRef item = JSObjectGetPropertyAtIndex(ctx_, array, i, &exception);
            if (exception) return fail("an array item whose getter threw");
            const JSType type = JSValueGetType(ctx_, item);
            // The gap is filled, not skipped, so later items keep their positions: [1, , 3] gives
            // three items with missing value in the middle.
            if (type == kJSTypeUndefined) {
                items.push_back(Descriptor::typeCode(codes::missingValue));
                continue;
            }
            std::optional<Descriptor> converted = convert(item, type);
            if (!converted) return std::nullopt;
            items.push_back(std::move(*converted));
        }
        return Descriptor::list(std::move(items));
    }

    // {a: 1, b: undefined, c: "x"} becomes the list "a", 1, "c", "x". A label is pushed only once
    // its value has converted, so the list stays in whole pairs.
    std::optional<Descriptor> convertRecord(JSObjectRef object) {
        PropertyNames names(ctx_, object);
        Descriptor::Items alternating;
        alternating.reserve(names.count() * 2);
        for (std::size_t i = 0; i < names.count(); ++i) {
            JSValueRef exception = nullptr;
            JSValueRef field = JSObjectGetProperty(ctx_, object, names.at(i), &exception);
            if (exception) return fail("a property whose getter threw");
            const JSType type = JSValueGetType(ctx_, field);
            if (type == kJSTypeUndefined) continue;
            std::optional<Descriptor> converted = convert(field, type);
            if (!converted) return std::nullopt;
            alternating.push_back(Descriptor::text(utf8FromJSString(names.at(i))));
            alternating.push_back(std::move(*converted));
        }
        // {a: undefined} ends here just as {} does. isUserRecord accepts a record without fields,
        // so it comes back as a plain object.
        if (alternating.empty()) return Descriptor::record();
        Descriptor::Fields fields;
        fields.emplace_back(codes::userFields, Descriptor::list(std::move(alternating)));
        return Descriptor::record(std::move(fields));
    }

    JSContextRef ctx_;
    ConversionFailure& failure_;
    // The objects being converted from the outermost down to the current one, innermost last. The
    // size is the nesting depth, and the entries are what the cycle test compares.
    std::vector<JSObjectRef> ancestors_;
};

class ToJS {
public:
    explicit ToJS(JSContextRef ctx) : ctx_(ctx) {}

    // A case that breaks out of the switch has a type code whose data is not of the expected kind,
    // or is a record with other keywords. It ends as a typed value holding the whole descriptor,
    // so nothing is misread or dropped.
    JSValueRef convert(const Descriptor& d) {
        if (depth_ >= maxNestingDepth) return JSValueMakeUndefined(ctx_);
        const FourCharCode type = d.type();
        if (isTextType(type) && d.textData()) return makeString(ctx_, *d.textData());
        switch (type) {
            case types::boolean:
                if (const bool* b = std::get_if<bool>(&d.data())) return JSValueMakeBoolean(ctx_, *b);
                break;
            case types::trueValue: return JSValueMakeBoolean(ctx_, true);
            case types::falseValue: return JSValueMakeBoolean(ctx_, false);
            case types::int32:
                if (const auto* i = std::get_if<std::int32_t>(&d.data())) return JSValueMakeNumber(ctx_, *i);
                break;
            case types::float64:
                if (const double* f = std::get_if<double>(&d.data())) return JSValueMakeNumber(ctx_, *f);
                break;
            case types::typeCode:
                if (const auto* c = std::get_if<Descriptor::CodeData>(&d.data()); c && c->code == codes::missingValue)
                    return JSValueMakeNull(ctx_);
                break;
            case types::list:
                if (const Descriptor::Items* items = d.items()) return convertList(*items);
                break;
            case types::record:
                if (d.fields() && isUserRecord(d)) return convertUserRecord(d);
                break;
            default: break;
        }
        return makeTypedValue(ctx_, d);
    }

private:
    // Items go straight into the array: a JSValueRef parked in heap memory is invisible to the
    // collector, which scans only the stack.
    JSValueRef convertList(const Descriptor::Items& items) {
        JSObjectRef array = JSObjectMakeArray(ctx_, 0, nullptr, nullptr);
        // Lowered again after the loop, so that siblings of this list are measured from the same
        // depth.
        ++depth_;
        for (std::size_t i = 0; i < items.size(); ++i)
            JSObjectSetPropertyAtIndex(ctx_, array, unsigned(i), convert(items[i]), nullptr);
        --depth_;
        return array;
    }

    // Needs a record that isUserRecord has accepted, because the item list and the label texts are
    // dereferenced unchecked. A record without fields gives an empty object.
    JSValueRef convertUserRecord(const Descriptor& record) {
        JSObjectRef object = JSObjectMake(ctx_, nullptr, nullptr);
        const Descriptor* userFields = record.field(codes::userFields);
        if (!userFields) return object;
        const Descriptor::Items& items = *userFields->items();
        ++depth_;
        // Steps by pairs: "a", 1, "b", 2 gives {a: 1, b: 2}. A repeated label keeps its last
        // value.
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            const std::string& label = *items[i].textData();
            if (label == "__proto__")
                setOwnProtoField(object, convert(items[i + 1]));
            else
                JSObjectSetProperty(ctx_, object, labelStrings().get(label), convert(items[i + 1]),
                                    kJSPropertyAttributeNone, nullptr);
        }
        --depth_;
        return object;
    }

    // Setting "__proto__" would replace the object's prototype (a label from outside input, a URL
    // query say, could then plant inherited properties); without a prototype it is a plain field.
    void setOwnProtoField(JSObjectRef object, JSValueRef value) {
        static const JsString name("__proto__");
        // Read before the prototype is cut off and put back last, so the finished object still
        // inherits as an ordinary one does.
        JSValueRef prototype = JSObjectGetPrototype(ctx_, object);
        JSObjectSetPrototype(ctx_, object, JSValueMakeNull(ctx_));
        JSObjectSetProperty(ctx_, object, name.get(), value, kJSPropertyAttributeNone, nullptr);
        JSObjectSetPrototype(ctx_, object, prototype);
    }

    JSContextRef ctx_;
    std::size_t depth_ = 0;
};

}  // namespace

// Judges by the code alone. ToJS::convert also asks for textData(), so a text type without text
// data becomes a typed value.
bool isTextType(FourCharCode type) {
    switch (type) {
        case types::unicodeText:
        case types::utf16Text:
        case types::utf8Text:
        case types::cString:
        case types::pascalString:
        case types::plainText:
        case types::internationalText: return true;
        default: return false;
    }
}

// The record must have fields(), which ToJS::convert checks first. One user field beside any other
// keyword is refused, since a plain object would have no place for the other field.
bool isUserRecord(const Descriptor& record) {
    const Descriptor::Fields& fields = *record.fields();
    if (fields.empty()) return true;
    if (fields.size() != 1 || fields[0].first != codes::userFields) return false;
    const Descriptor::Items* items = fields[0].second.items();
    // An odd count leaves a label without a value, so three items make the record a typed value.
    if (!items || items->size() % 2 != 0) return false;
    for (std::size_t i = 0; i < items->size(); i += 2)
        if (!(*items)[i].textData()) return false;
    return true;
}

// Pass in a failure with an empty reason, since a reason already there is not replaced. Each call
// starts with no open objects.
std::optional<Descriptor> descriptorFromJS(JSContextRef ctx, JSValueRef value, ConversionFailure& failure) {
    return ToDescriptor(ctx, failure).convert(value);
}

JSValueRef jsFromDescriptor(JSContextRef ctx, const Descriptor& descriptor) { return ToJS(ctx).convert(descriptor); }

}  // namespace kestrune::js
