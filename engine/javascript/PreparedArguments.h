#pragma once
// JavaScript values made in one engine call from descriptors that many handler calls share (the
// information records, about fifty values that would otherwise cost a locked call each). Each
// shared descriptor is written once in exactly the form ValueBridge.h gives it, twice over:
//   - as JSON text, which a call parses into objects of its own; what JSON has no form for
//     (typed values, reals that are not finite) is left null and set after parsing, along its
//     path;
//   - as a function returning that value as literals, compiled once the descriptor has come a
//     few times (compiling costs more than a parse, so records that change on every call never
//     are); the leaves JSON cannot carry are its parameters, made afresh for each call.
// Literals and JSON define their properties rather than assign them, so a setter a script puts
// on Object.prototype never runs.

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
    // Drops everything kept; before the context goes.
    void clear(JSContextRef ctx);

    // Shared descriptors kept at once; the host replaces its records as the desktop changes.
    static constexpr std::size_t kCapacity = 8;
    // Uses of one descriptor by JSON before it gets a compiled function.
    static constexpr unsigned kUsesBeforeCompiling = 3;
    // More leaves than this keep to JSON, since their values must wait on the stack.
    static constexpr std::size_t kMostCompiledLeaves = 8;

    struct PathStep {
        std::string_view key;  // a record label (inside the entry's source), or
        unsigned index;        // a list position when key is unused
        bool isIndex;
    };
    struct Leaf {
        std::vector<PathStep> path;
        const Descriptor* value;  // inside the entry's source
    };

private:
    struct Entry {
        SharedDescriptor source;  // held, so that its address names no other descriptor meanwhile
        JsString json;            // empty when the value has no such form worth using
        std::vector<Leaf> leaves;
        unsigned uses = 0;
        JSObjectRef maker = nullptr;  // protected while kept
        bool compileFailed = false;
    };

    Entry& entryFor(JSContextRef ctx, const SharedDescriptor& shared);
    static void compile(JSContextRef ctx, Entry& entry);
    JSValueRef fromMaker(JSContextRef ctx, const Entry& entry) const;
    JSValueRef fromJson(JSContextRef ctx, const Entry& entry) const;
    void setLeaf(JSContextRef ctx, JSValueRef root, const Leaf& leaf) const;
    static void release(JSContextRef ctx, Entry& entry);

    std::vector<Entry> entries_;  // most recently made last
};

}  // namespace kestrune::js
