/*
 * Turns a command's direct parameter into a request, runs the serving operation on it and carries
 * the answer back. CommandRequest reads packed units directly when their kind fits the command's
 * shape, and otherwise goes through a descriptor. Items of a packed list are decoded on first
 * access into mutable caches, so even const reads change the request and it must not be shared
 * between threads. Both serveCommand forms meet in serveGuarded, which checks the count and
 * catches failures. CommandReply then holds either a host value or a descriptor, until moveInto
 * puts it into an event.
 */
#include "Library/events/Command.h"

#include <exception>
#include <string>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/value/Conversion.h"
#include "Library/value/PackedValue.h"

namespace kestrune {

namespace {
// Static, so the pointer textOrEmpty gives for an absent item stays valid after the request is
// gone.
const std::string kEmptyText;

// False at the first unit that is not ASCII.
bool lowercasedAscii(std::u16string_view units, std::string& out) {
    out.resize(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0x80) return false;
        // 'G' is 71, and 71 - 65 + 97 gives 103, 'g'. On a false return out is partly written, and
        // the caller discards it.
        out[i] = char(unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit);
    }
    return true;
}

// Whether the packed parameter read as a host value is what the shape's reading of its
// descriptor gives: a list as a list, a record as a record, anything as a value. The other
// pairings (a record read as a list, say) are rare and go through the descriptor.
bool readsAsItIs(std::u16string_view packed, ParameterShape shape) {
    // The list and record cases look at the first unit, so packed must not be empty; read checks
    // that before calling.
    switch (shape) {
    case ParameterShape::None: return false;
    case ParameterShape::Value: return true;
    case ParameterShape::List: return packed.front() == packed::listTag;
    case ParameterShape::Record: return packed.front() == packed::recordTag;
    }
    return false;
}
}  // namespace

// The event is kept by pointer and read again by directParameter(), so it must outlive the
// request.
CommandRequest::CommandRequest(const AppleEvent& event, ParameterShape shape)
    : event_(&event), eventClass_(event.eventClass), eventID_(event.eventID) {
    read(event.packedDirectParameter(), shape);
}

CommandRequest::CommandRequest(FourCharCode eventClass, FourCharCode eventID, std::u16string_view packed,
                               ParameterShape shape)
    : eventClass_(eventClass), eventID_(eventID) {
    own_.assign(packed);
    // Reads the copy and not the argument, so whatever the request keeps refers to own_ and not to
    // the caller's buffer.
    read(own_.units(), shape);
}

const Descriptor* CommandRequest::directParameter() const {
    if (event_) return event_->directParameter();
    return own_.empty() ? nullptr : own_.descriptor(eventClass_, eventID_);
}

void CommandRequest::read(std::u16string_view packed, ParameterShape shape) {
    if (!packed.empty() && shape == ParameterShape::List && readsAsItIs(packed, shape)) {
        // Success with zero items also returns here: packedList() is then false and count() gives
        // the size of the empty items_.
        if (readPackedListItems(packed, packedItems_)) return;
        // Items left from a failed read would make packedList() true and hide what the descriptor
        // gives below.
        packedItems_.clear();
    } else if (!packed.empty() && readsAsItIs(packed, shape)) {
        if (std::optional<Value> value = valueFromPacked(packed)) {
            take(std::move(*value), shape);
            return;
        }
    }
    // Leaves before directParameter(), so a parameter the command does not read is not unpacked
    // either.
    if (shape == ParameterShape::None) return;
    const Descriptor* direct = directParameter();
    switch (shape) {
    case ParameterShape::None: break;
    case ParameterShape::List:
        // A missing or unconvertible parameter counts as zero items.
        if (auto list = readAsList(direct)) items_ = std::move(*list);
        break;
    case ParameterShape::Record:
        record_ = readAsRecord(direct);
        break;
    case ParameterShape::Value:
        if (direct) value_ = valueFromDescriptor(*direct);
        break;
    }
}

void CommandRequest::take(Value value, ParameterShape shape) {
    switch (shape) {
    case ParameterShape::None: break;
    case ParameterShape::List: items_ = std::move(*value.list()); break;
    case ParameterShape::Record: record_ = std::move(*value.dictionary()); break;
    case ParameterShape::Value: value_ = std::move(value); break;
    }
}

const Value* CommandRequest::packedItem(std::size_t i) const {
    if (i >= count()) return nullptr;
    // The index check above means there is at least one item, so an empty made_ can only mean that
    // nothing was sized yet. All slots are made at once because growing items_ later would
    // invalidate pointers already handed out.
    if (made_.empty()) {
        items_.resize(count());
        made_.assign(count(), false);
    }
    if (!made_[i]) {
        // The items were checked whole when the request was made.
        if (!readPacked(packedItems_[i], items_[i])) items_[i] = Value();
        made_[i] = true;
    }
    return &items_[i];
}

const List& CommandRequest::items() const {
    // Makes the items not yet read, so that the list is complete when returned. For a list that is
    // not packed the loop ends at once and items_ is already whole.
    for (std::size_t i = 0; packedList() && i < count(); ++i) item(i);
    return items_;
}

std::optional<std::u16string_view> CommandRequest::textUnits(std::size_t i) const {
    return i < packedItems_.size() ? packedTextUnits(packedItems_[i]) : std::nullopt;
}

const std::string* CommandRequest::packedText(std::size_t i) const {
    if (i >= count()) return nullptr;
    // Sized once for the same reason as items_: the pointers returned below must stay valid while
    // other texts are made.
    if (texts_.empty()) texts_.resize(count());
    std::optional<std::string>& text = texts_[i];
    if (!text) {
        std::string made;
        // An item that is not text leaves its slot unset, so it is examined again at each call.
        if (!textFromPacked(packedItems_[i], made)) return nullptr;
        text = std::move(made);
    }
    return &*text;
}

const std::string* CommandRequest::textOrEmpty(std::size_t i) const { return i < count() ? text(i) : &kEmptyText; }

std::string CommandRequest::operation(std::size_t i) const {
    // An operation name is short ASCII text: lower-cased straight from its units.
    if (const std::optional<std::u16string_view> units = textUnits(i)) {
        std::string name;
        // A name with a unit outside ASCII, or an item that is not packed text, goes on to the
        // full case mapping below.
        if (lowercasedAscii(*units, name)) return name;
    }
    const std::string* t = text(i);
    return t ? lowercased(*t) : std::string();
}

void CommandReply::set(Value value) {
    if (hasDescriptorForm(value)) {
        result_.reset();
        value_ = std::move(value);
    } else
        log::write("Command " + std::string(operationName_) + ": the reply has no descriptor form; nothing replied");
}

// At most one of the two is set, since each setter resets the other. With neither, the reply event
// is left as it was.
void CommandReply::moveInto(AppleEvent& reply) {
    if (value_)
        reply.setDirectValue(std::move(*value_));
    else if (result_)
        reply.setDirectParameter(std::move(*result_));
}

void CommandReply::takeFrom(AppleEvent& reply) {
    clear();
    // A listed descriptor is looked for before the host value, the order in which the event's own
    // readers choose.
    for (auto& [keyword, value] : reply.parameters)
        if (keyword == codes::directObject) {
            result_ = std::move(value);
            return;
        }
    if (reply.hostDirect.value()) value_ = reply.hostDirect.takeValue();
}

namespace {

// what is null when the thing thrown was no std::exception; the message then ends after "failed".
void logFailure(const CommandSpec& command, const char* what) {
    log::write(std::string("Command ") + std::string(command.operationName) + " failed" + (what ? ": " : "") +
               (what ? what : ""));
}

// The request is made inside the boundary too: reading a parameter can fail as well.
template <typename... RequestArguments>
void serveGuarded(const CommandSpec& command, const CommandServer& serve, CommandReply& reply,
                  const RequestArguments&... arguments) {
    // Set before the try block, so results of an earlier call are gone even when reading the
    // parameter throws.
    reply = CommandReply(command.operationName);
    try {
        // The arguments are either an event or a class, an ID and packed units, and so select one
        // of the two constructors.
        const CommandRequest request(arguments..., command.shape);
        // With atLeast(2), a missing parameter counts as 0 items, so serve is not called and the
        // reply stays empty. Other shapes are not counted.
        if (command.shape == ParameterShape::List && !command.itemCount.accepts(request.count())) return;
        serve(request, reply);
    } catch (const std::exception& e) {
        // The operation may have set a reply before it threw; a partial result must not reach the
        // script.
        reply.clear();
        logFailure(command, e.what());
    } catch (...) {
        reply.clear();
        logFailure(command, nullptr);
    }
}

}  // namespace

void serveCommand(const CommandSpec& command, const CommandServer& serve, const AppleEvent& event,
                  CommandReply& reply) {
    serveGuarded(command, serve, reply, event);
}

void serveCommand(const CommandSpec& command, const CommandServer& serve, std::u16string_view packed,
                  CommandReply& reply) {
    serveGuarded(command, serve, reply, command.eventClass, command.eventID, packed);
}

std::function<void(const AppleEvent& event, AppleEvent& reply)> makeCommandHandler(const CommandSpec& command,
                                                                                   CommandServer serve) {
    // The spec is copied, but its operationName is only a view, so the characters must live as
    // long as the handler. The reply event is written after serving has ended, which keeps a
    // failed command from touching it.
    return [command, serve = std::move(serve)](const AppleEvent& event, AppleEvent& reply) {
        CommandReply commandReply;
        serveCommand(command, serve, event, commandReply);
        commandReply.moveInto(reply);
    };
}

}  // namespace kestrune
