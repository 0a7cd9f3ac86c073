#pragma once
// The globals every script gets: `Kestrune` (send a command to the host, build typed values) and
// `console` (writes to the host's log).

#include <JavaScriptCore/JavaScript.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "Library/events/EventManager.h"
#include "engine/javascript/PackedValues.h"

namespace kestrune::js {

// Kestrune.send is called with the same literal strings over and over. A literal is one
// immutable string cell, so while the cache holds (protects) it, its address alone identifies
// its code and the string need not be read again.
class CodeCache {
public:
    bool find(JSValueRef value, FourCharCode& code) const;
    void remember(JSContextRef ctx, JSValueRef value, FourCharCode code);
    void clear(JSContextRef ctx);

private:
    std::array<std::pair<JSValueRef, FourCharCode>, 16> entries_{};
    std::size_t next_ = 0;
};

// What the Kestrune functions of one script need; it must outlive the script's context, and its
// code cache must be cleared before the context is released.
struct HostLink {
    const EventManager& events;
    std::string scriptName;  // for log lines
    CodeCache codes;
    ReplyLabels labels;
    Wire wire;
    PackedReply packed;  // the reply being packed, kept to spare allocations per call
    // Immediate values: on a 64-bit engine the reference is the encoded value itself, so they
    // need no protecting and stay valid for the context's life, while making them afresh on each
    // call would take the engine's lock once more.
    static_assert(sizeof(void*) == 8, "immediate JS values are cached as references");
    struct Replies {
        JSValueRef inBuffer = nullptr;  // true: the reply is in the buffer
        JSValueRef sameAsKept = nullptr;  // false: the reply is the string the script's side kept
        JSValueRef none = nullptr;      // undefined
    } replies;
};

void installKestruneObject(JSContextRef ctx, HostLink& link);
// Before the context is released: its Kestrune.send no longer reaches the link.
void uninstallKestruneObject(JSContextRef ctx);
void installConsole(JSContextRef ctx);

}  // namespace kestrune::js
