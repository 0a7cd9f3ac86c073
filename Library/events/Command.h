#pragma once
// The conventions every command shares, so that each command states only its shape:
// the direct parameter is read as a list, a record or a value (or not at all); list commands
// check their item count first and do nothing when it does not fit; the result goes into the
// reply's direct parameter, converted to a descriptor; nothing ever reports an error to the
// script, and a failure inside a serving operation is caught here, logged once, and leaves the
// reply empty.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Library/events/AppleEvent.h"
#include "Library/value/PackedValue.h"
#include "Library/value/Value.h"

namespace kestrune {

enum class ParameterShape { None, Value, List, Record };

struct ItemCount {
    enum class Rule { Any, AtLeast, Exactly };
    Rule rule = Rule::Any;
    std::size_t count = 0;

    static constexpr ItemCount any() { return {Rule::Any, 0}; }
    static constexpr ItemCount atLeast(std::size_t n) { return {Rule::AtLeast, n}; }
    static constexpr ItemCount exactly(std::size_t n) { return {Rule::Exactly, n}; }
    bool accepts(std::size_t n) const {
        return rule == Rule::Any || (rule == Rule::AtLeast ? n >= count : n == count);
    }
};

// The direct parameter as the command's shape read it.
class CommandRequest {
public:
    CommandRequest(const AppleEvent& event, ParameterShape shape);
    // Straight from a parameter a script's side packed (empty units: no parameter), with no event
    // around it. The units are copied: a command run from inside this one may reuse the buffer
    // they came in.
    CommandRequest(FourCharCode eventClass, FourCharCode eventID, std::u16string_view packed, ParameterShape shape);
    CommandRequest(const CommandRequest&) = delete;
    CommandRequest& operator=(const CommandRequest&) = delete;

    // The direct parameter as a descriptor, whatever the shape read; nullptr when there is none.
    const Descriptor* directParameter() const;
    // List shape: the items (empty when the parameter was missing or did not convert).
    const List& items() const;
    std::size_t count() const { return packedList() ? packedItems_.size() : items_.size(); }
    // The item at i, or nullptr past the end.
    const Value* item(std::size_t i) const {
        if (packedList()) return packedItem(i);
        return i < items_.size() ? &items_[i] : nullptr;
    }
    // The UTF-16 units of item i when it is a text the script's side packed, for a command that
    // hands them on to a library taking UTF-16 as they are; nothing otherwise (read text(i)).
    std::optional<std::u16string_view> textUnits(std::size_t i) const;
    // The text of item i; nullptr when absent or not text.
    const std::string* text(std::size_t i) const {
        if (packedList()) return packedText(i);
        const Value* v = item(i);
        return v ? v->text() : nullptr;
    }
    // The text of item i, or the default "" when the item is absent; nullptr when present but
    // not text.
    const std::string* textOrEmpty(std::size_t i) const;
    // Item i lower-cased when it is text, for comparing operation names; "" otherwise.
    std::string operation(std::size_t i) const;
    // Record shape: the dictionary, or nullptr when the parameter did not convert.
    const Dictionary* record() const { return record_ ? &*record_ : nullptr; }
    // Value shape: the converted value, or nullptr when there is none.
    const Value* value() const { return value_ ? &*value_ : nullptr; }

private:
    void read(std::u16string_view packed, ParameterShape shape);
    // A packed parameter read straight as the host value of the shape's kind.
    void take(Value value, ParameterShape shape);
    const Value* packedItem(std::size_t i) const;
    const std::string* packedText(std::size_t i) const;

    const AppleEvent* event_ = nullptr;
    // The parameter when no event holds it.
    PackedParameter own_;
    FourCharCode eventClass_;
    FourCharCode eventID_;
    // A packed list's items are made when first read, and its texts apart from them: a command
    // often reads only texts, or a text's units, and never needs most items as host values.
    mutable List items_;
    PackedItems packedItems_;
    // An empty packed list reads as any empty list.
    bool packedList() const { return !packedItems_.empty(); }
    mutable boost::container::small_vector<bool, 4> made_;
    mutable boost::container::small_vector<std::optional<std::string>, 4> texts_;
    // Made only for their shapes: most commands take a list.
    std::optional<Dictionary> record_;
    std::optional<Value> value_;
};

// What a serving operation replies; the conventions put it into the reply event only when the
// operation finished.
class CommandReply {
public:
    explicit CommandReply(std::string_view operationName = {}) : operationName_(operationName) {}
    // Replied as the value itself, which a script's side packs without a descriptor; a value
    // with no descriptor form leaves the reply empty (logged with the operation's name).
    void set(Value value);
    void setDescriptor(Descriptor descriptor) {
        result_ = std::move(descriptor);
        value_.reset();
    }
    void setMissingValue() { setDescriptor(Descriptor::typeCode(codes::missingValue)); }
    void clear() {
        result_.reset();
        value_.reset();
    }
    // What was replied: a host value, a descriptor, or neither (nothing replied).
    const Value* value() const { return value_ ? &*value_ : nullptr; }
    const Descriptor* descriptor() const { return result_ ? &*result_ : nullptr; }
    // Puts what was replied, if anything, into the reply event's direct parameter.
    void moveInto(AppleEvent& reply);
    // Takes the reply event's direct parameter, in the form it holds it.
    void takeFrom(AppleEvent& reply);

private:
    std::optional<Descriptor> result_;
    std::optional<Value> value_;
    std::string_view operationName_;
};

struct CommandSpec {
    FourCharCode eventClass;
    FourCharCode eventID;
    std::string_view operationName;  // the serving operation, for logs and the documentation
    ParameterShape shape;
    ItemCount itemCount;
};

using CommandServer = std::function<void(const CommandRequest& request, CommandReply& reply)>;

// The conventions around one call: the parameter read in the command's shape, the count check,
// the failure boundary (a failed operation replies nothing). The reply starts empty.
void serveCommand(const CommandSpec& command, const CommandServer& serve, const AppleEvent& event,
                  CommandReply& reply);
// The same from a parameter a script's side packed (empty units: none), with no event.
void serveCommand(const CommandSpec& command, const CommandServer& serve, std::u16string_view packed,
                  CommandReply& reply);

// Adapts a serving operation to events: shape, then serveCommand.
std::function<void(const AppleEvent& event, AppleEvent& reply)> makeCommandHandler(const CommandSpec& command,
                                                                                   CommandServer serve);

}  // namespace kestrune
