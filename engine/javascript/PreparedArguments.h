#pragma once
// JavaScript values made in one engine call from descriptors that many handler calls share (the
// information records, about fifty values that would otherwise cost a locked call each). Each
// shared descriptor is written once as JSON text in exactly the form ValueBridge.h gives it; a
// call parses that text into objects of its own. What JSON has no form for (typed values, reals
// that are not finite) is left null in the text and set after parsing, along its path.

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ScriptEngine.h"
#include "engine/javascript/JsText.h"

namespace kestrune::js {

class PreparedArguments {
public:
    // A fresh value for the shared descriptor, as jsFromDescriptor would make it.
    JSValueRef make(JSContextRef ctx, const SharedDescriptor& shared);

    // Shared descriptors kept at once; the host replaces its records as the desktop changes.
    static constexpr std::size_t kCapacity = 8;

    struct PathStep {
        std::string_view key;  // a record label (inside the entry's source), or
        unsigned index;   // a list position when key is unused
        bool isIndex;
    };
    struct Leaf {
        std::vector<PathStep> path;
        const Descriptor* value;  // inside the entry's source
    };

private:
    struct Entry {
        SharedDescriptor source;  // held, so that its address names no other descriptor meanwhile
        JsString json;            // empty when the value has no JSON form worth using
        std::vector<Leaf> leaves;
    };

    const Entry& entryFor(const SharedDescriptor& shared);
    void setLeaf(JSContextRef ctx, JSValueRef root, const Leaf& leaf) const;

    std::vector<Entry> entries_;  // most recently made last
};

}  // namespace kestrune::js
