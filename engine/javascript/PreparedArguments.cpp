#include "engine/javascript/PreparedArguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <algorithm>
#include <string_view>

#include "engine/javascript/LabelStrings.h"
#include "engine/javascript/ValueBridge.h"

namespace kestrune::js {

namespace {

// Writes a descriptor as the JSON text and as the JavaScript literal of the value ToJS
// (ValueBridge.cpp) makes of it, in the same order of cases, so that either gives the same value.
// Whatever has no JSON form is a leaf: null in the JSON, a parameter in the literal. The literal
// is written only when asked for, as most descriptors never get a compiled function.
class LiteralForms {
public:
    explicit LiteralForms(bool withLiteral) : withLiteral_(withLiteral) {}

    // False when the value cannot be written this way: deeper than the bridge converts, a leaf
    // at the root or under a "__proto__" label (which a path cannot name safely), or a record
    // with a label twice (the later value wins, which a leaf set afterwards would undo).
    bool write(const Descriptor& d) {
        if (path_.size() >= maxNestingDepth) return false;
        const FourCharCode type = d.type();
        if (isTextType(type) && d.textData()) {
            writeString(*d.textData());
            return true;
        }
        const Descriptor::Data& data = d.data();
        switch (type) {
            case types::boolean:
                if (const bool* b = std::get_if<bool>(&data)) return put(*b ? "true" : "false");
                break;
            case types::trueValue: return put("true");
            case types::falseValue: return put("false");
            case types::int32:
                if (const auto* i = std::get_if<std::int32_t>(&data)) return put(std::to_string(*i));
                break;
            case types::float64:
                if (const double* f = std::get_if<double>(&data); f && std::isfinite(*f)) return writeReal(*f);
                break;
            case types::typeCode:
                if (const auto* c = std::get_if<Descriptor::CodeData>(&data); c && c->code == codes::missingValue)
                    return put("null");
                break;
            case types::list:
                if (const Descriptor::Items* items = d.items()) return writeList(*items);
                break;
            case types::record:
                if (d.fields() && isUserRecord(d)) return writeUserRecord(d);
                break;
            default: break;
        }
        return writeLeaf(d);
    }

    std::string json;
    std::string literal;
    std::vector<PreparedArguments::Leaf> leaves;

private:
    bool put(std::string_view s) {
        json += s;
        if (withLiteral_) literal += s;
        return true;
    }

    bool writeReal(double d) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
        return put(std::string_view(buffer, std::size_t(end - buffer)));
    }

    // Bytes above 0x7F go through as they are: the whole text is made a JS string the way
    // makeString makes each text, malformed sequences included. Runs that need no escape are
    // copied whole. A JSON string is a JavaScript string literal too.
    void writeString(std::string_view s) {
        put("\"");
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto byte = static_cast<unsigned char>(s[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
            put(s.substr(run, i - run));
            char escaped[8];
            if (byte < 0x20)
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            else
                std::snprintf(escaped, sizeof escaped, "\\%c", char(byte));
            put(escaped);
            run = i + 1;
        }
        put(s.substr(run));
        put("\"");
    }

    bool writeLeaf(const Descriptor& d) {
        if (path_.empty()) return false;
        for (const PreparedArguments::PathStep& step : path_)
            if (!step.isIndex && step.key == "__proto__") return false;
        json += "null";
        if (withLiteral_) literal += "l" + std::to_string(leaves.size());
        leaves.push_back({path_, &d});
        return true;
    }

    bool writeList(const Descriptor::Items& items) {
        put("[");
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) put(",");
            path_.push_back({{}, unsigned(i), true});
            const bool written = write(items[i]);
            path_.pop_back();
            if (!written) return false;
        }
        put("]");
        return true;
    }

    bool writeUserRecord(const Descriptor& record) {
        // Parenthesised, so that the literal is an object even where a block could begin.
        json += '{';
        if (withLiteral_) literal += "({";
        std::vector<std::string_view> labels;
        if (const Descriptor* userFields = record.field(codes::userFields)) {
            const Descriptor::Items& items = *userFields->items();
            labels.reserve(items.size() / 2);
            for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
                if (i) put(",");
                const std::string& label = *items[i].textData();
                labels.push_back(label);
                // In a literal, "__proto__": sets the prototype; a computed key is a field.
                const bool computed = withLiteral_ && label == "__proto__";
                if (computed) literal += '[';
                writeString(label);
                if (computed) literal += ']';
                put(":");
                path_.push_back({label, 0, false});
                const bool written = write(items[i + 1]);
                path_.pop_back();
                if (!written) return false;
            }
        }
        json += '}';
        if (withLiteral_) literal += "})";
        return !hasDuplicate(labels);
    }

    static bool hasDuplicate(std::vector<std::string_view>& labels) {
        std::sort(labels.begin(), labels.end());
        return std::adjacent_find(labels.begin(), labels.end()) != labels.end();
    }

    const bool withLiteral_;
    std::vector<PreparedArguments::PathStep> path_;
};

}  // namespace

PreparedArguments::Entry& PreparedArguments::entryFor(JSContextRef ctx, const SharedDescriptor& shared) {
    for (Entry& entry : entries_)
        if (entry.source == shared) return entry;
    if (entries_.size() >= kCapacity) {
        release(ctx, entries_.front());
        entries_.erase(entries_.begin());
    }
    Entry entry{shared, {}, {}};
    LiteralForms forms(false);
    if (forms.write(*shared)) {
        entry.json = JsString(forms.json);
        entry.leaves = std::move(forms.leaves);
    }
    entries_.push_back(std::move(entry));
    return entries_.back();
}

JSValueRef PreparedArguments::make(JSContextRef ctx, const SharedDescriptor& shared) {
    Entry& entry = entryFor(ctx, shared);
    if (!entry.json) return jsFromDescriptor(ctx, *shared);
    if (++entry.uses > kUsesBeforeCompiling && !entry.maker && !entry.compileFailed) compile(ctx, entry);
    if (JSValueRef value = entry.maker ? fromMaker(ctx, entry) : nullptr) return value;
    if (JSValueRef value = fromJson(ctx, entry)) return value;
    return jsFromDescriptor(ctx, *shared);
}

void PreparedArguments::clear(JSContextRef ctx) {
    for (Entry& entry : entries_) release(ctx, entry);
    entries_.clear();
}

void PreparedArguments::release(JSContextRef ctx, Entry& entry) {
    if (entry.maker) JSValueUnprotect(ctx, entry.maker);
    entry.maker = nullptr;
}

void PreparedArguments::compile(JSContextRef ctx, Entry& entry) {
    entry.compileFailed = true;
    if (entry.leaves.size() > kMostCompiledLeaves) return;
    // Written again, leaves in the same order as the JSON's, which the entry keeps.
    LiteralForms forms(true);
    if (!forms.write(*entry.source)) return;
    std::string source = "(function(";
    for (std::size_t i = 0; i < entry.leaves.size(); ++i) source += (i ? ",l" : "l") + std::to_string(i);
    source += "){return " + forms.literal + ";})";
    JSValueRef exception = nullptr;
    JSValueRef function = JSEvaluateScript(ctx, JsString(source).get(), nullptr, nullptr, 1, &exception);
    if (exception || !function || !JSValueIsObject(ctx, function)) return;
    entry.maker = JSValueToObject(ctx, function, nullptr);
    JSValueProtect(ctx, entry.maker);
    entry.compileFailed = false;
}

// The leaves wait on the stack, where the collector sees them, until the call.
JSValueRef PreparedArguments::fromMaker(JSContextRef ctx, const Entry& entry) const {
    JSValueRef leaves[kMostCompiledLeaves] = {};
    for (std::size_t i = 0; i < entry.leaves.size(); ++i) leaves[i] = jsFromDescriptor(ctx, *entry.leaves[i].value);
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectCallAsFunction(ctx, entry.maker, nullptr, entry.leaves.size(), leaves, &exception);
    return exception ? nullptr : value;
}

JSValueRef PreparedArguments::fromJson(JSContextRef ctx, const Entry& entry) const {
    JSValueRef value = JSValueMakeFromJSONString(ctx, entry.json.get());
    if (!value) return nullptr;
    for (const Leaf& leaf : entry.leaves) setLeaf(ctx, value, leaf);
    return value;
}

// The containers on the way were made by the parse just now, so every step finds an object.
void PreparedArguments::setLeaf(JSContextRef ctx, JSValueRef root, const Leaf& leaf) const {
    JSValueRef converted = jsFromDescriptor(ctx, *leaf.value);
    JSObjectRef container = JSValueToObject(ctx, root, nullptr);
    for (std::size_t i = 0; i + 1 < leaf.path.size() && container; ++i) {
        const PathStep& step = leaf.path[i];
        JSValueRef next = step.isIndex ? JSObjectGetPropertyAtIndex(ctx, container, step.index, nullptr)
                                       : JSObjectGetProperty(ctx, container, labelStrings().get(std::string(step.key)),
                                                             nullptr);
        container = next ? JSValueToObject(ctx, next, nullptr) : nullptr;
    }
    if (!container) return;
    const PathStep& last = leaf.path.back();
    if (last.isIndex)
        JSObjectSetPropertyAtIndex(ctx, container, last.index, converted, nullptr);
    else
        JSObjectSetProperty(ctx, container, labelStrings().get(std::string(last.key)), converted,
                            kJSPropertyAttributeNone, nullptr);
}

}  // namespace kestrune::js
