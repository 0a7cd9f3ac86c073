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

// Writes a descriptor as the JSON text of the value ToJS (ValueBridge.cpp) makes of it, in the
// same order of cases, so that parsing the text gives the same value. Whatever has no JSON form
// is written as null and listed as a leaf to set afterwards.
class JsonForm {
public:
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

    std::string text;
    std::vector<PreparedArguments::Leaf> leaves;

private:
    bool put(std::string_view s) {
        text += s;
        return true;
    }

    bool writeReal(double d) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
        text.append(buffer, end);
        return true;
    }

    // Bytes above 0x7F go through as they are: the whole text is made a JS string the way
    // makeString makes each text, malformed sequences included. Runs that need no escape are
    // copied whole.
    void writeString(std::string_view s) {
        text += '"';
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto byte = static_cast<unsigned char>(s[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
            text.append(s.substr(run, i - run));
            char escaped[8];
            if (byte < 0x20)
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            else
                std::snprintf(escaped, sizeof escaped, "\\%c", char(byte));
            text += escaped;
            run = i + 1;
        }
        text.append(s.substr(run));
        text += '"';
    }

    bool writeLeaf(const Descriptor& d) {
        if (path_.empty()) return false;
        for (const PreparedArguments::PathStep& step : path_)
            if (!step.isIndex && step.key == "__proto__") return false;
        leaves.push_back({path_, &d});
        return put("null");
    }

    bool writeList(const Descriptor::Items& items) {
        text += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) text += ',';
            path_.push_back({{}, unsigned(i), true});
            const bool written = write(items[i]);
            path_.pop_back();
            if (!written) return false;
        }
        text += ']';
        return true;
    }

    bool writeUserRecord(const Descriptor& record) {
        text += '{';
        std::vector<std::string_view> labels;
        if (const Descriptor* userFields = record.field(codes::userFields)) {
            const Descriptor::Items& items = *userFields->items();
            labels.reserve(items.size() / 2);
            for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
                if (i) text += ',';
                const std::string& label = *items[i].textData();
                labels.push_back(label);
                writeString(label);
                text += ':';
                path_.push_back({label, 0, false});
                const bool written = write(items[i + 1]);
                path_.pop_back();
                if (!written) return false;
            }
        }
        text += '}';
        return !hasDuplicate(labels);
    }

    static bool hasDuplicate(std::vector<std::string_view>& labels) {
        std::sort(labels.begin(), labels.end());
        return std::adjacent_find(labels.begin(), labels.end()) != labels.end();
    }

    std::vector<PreparedArguments::PathStep> path_;
};

}  // namespace

const PreparedArguments::Entry& PreparedArguments::entryFor(const SharedDescriptor& shared) {
    for (const Entry& entry : entries_)
        if (entry.source == shared) return entry;
    if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
    Entry entry{shared, {}, {}};
    JsonForm form;
    if (form.write(*shared)) {
        entry.json = JsString(form.text);
        entry.leaves = std::move(form.leaves);
    }
    entries_.push_back(std::move(entry));
    return entries_.back();
}

JSValueRef PreparedArguments::make(JSContextRef ctx, const SharedDescriptor& shared) {
    const Entry& entry = entryFor(shared);
    JSValueRef value = entry.json ? JSValueMakeFromJSONString(ctx, entry.json.get()) : nullptr;
    if (!value) return jsFromDescriptor(ctx, *shared);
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
