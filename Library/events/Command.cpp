#include "Library/events/Command.h"

#include <exception>
#include <string>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/value/Conversion.h"
#include "Library/value/PackedValue.h"

namespace kestrune {

namespace {
const std::string kEmptyText;

// Whether the packed parameter read as a host value is what the shape's reading of its
// descriptor gives: a list as a list, a record as a record, anything as a value. The other
// pairings (a record read as a list, say) are rare and go through the descriptor.
bool readsAsItIs(std::u16string_view packed, ParameterShape shape) {
    switch (shape) {
    case ParameterShape::None: return false;
    case ParameterShape::Value: return true;
    case ParameterShape::List: return packed.front() == packed::listTag;
    case ParameterShape::Record: return packed.front() == packed::recordTag;
    }
    return false;
}
}  // namespace

CommandRequest::CommandRequest(const AppleEvent& event, ParameterShape shape) : event_(event) {
    const std::u16string_view packed = event.packedDirectParameter();
    if (!packed.empty() && shape == ParameterShape::List && readsAsItIs(packed, shape)) {
        if (std::optional<PackedItems> items = packedListItems(packed)) {
            packedItems_ = std::move(*items);
            packedList_ = true;
            return;
        }
    } else if (!packed.empty() && readsAsItIs(packed, shape)) {
        if (std::optional<Value> value = valueFromPacked(packed)) {
            take(std::move(*value), shape);
            return;
        }
    }
    const Descriptor* direct = event.directParameter();
    switch (shape) {
    case ParameterShape::None: break;
    case ParameterShape::List:
        // A missing or unconvertible parameter counts as zero items.
        if (auto list = readAsList(direct)) items_ = std::move(*list);
        break;
    case ParameterShape::Record:
        if (auto dict = readAsRecord(direct)) {
            record_ = std::move(*dict);
            hasRecord_ = true;
        }
        break;
    case ParameterShape::Value:
        if (direct) {
            if (auto v = valueFromDescriptor(*direct)) {
                value_ = std::move(*v);
                hasValue_ = true;
            }
        }
        break;
    }
}

void CommandRequest::take(Value value, ParameterShape shape) {
    switch (shape) {
    case ParameterShape::None: break;
    case ParameterShape::List: items_ = std::move(*value.list()); break;
    case ParameterShape::Record:
        record_ = std::move(*value.dictionary());
        hasRecord_ = true;
        break;
    case ParameterShape::Value:
        value_ = std::move(value);
        hasValue_ = true;
        break;
    }
}

const Value* CommandRequest::packedItem(std::size_t i) const {
    if (i >= count()) return nullptr;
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
    for (std::size_t i = 0; packedList_ && i < count(); ++i) item(i);
    return items_;
}

std::optional<std::u16string_view> CommandRequest::textUnits(std::size_t i) const {
    return i < packedItems_.size() ? packedTextUnits(packedItems_[i]) : std::nullopt;
}

const std::string* CommandRequest::packedText(std::size_t i) const {
    if (i >= count()) return nullptr;
    if (texts_.empty()) texts_.resize(count());
    std::optional<std::string>& text = texts_[i];
    if (!text) {
        std::string made;
        if (!textFromPacked(packedItems_[i], made)) return nullptr;
        text = std::move(made);
    }
    return &*text;
}

const std::string* CommandRequest::textOrEmpty(std::size_t i) const { return i < count() ? text(i) : &kEmptyText; }

std::string CommandRequest::operation(std::size_t i) const {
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

void CommandReply::moveInto(AppleEvent& reply) {
    if (value_)
        reply.setDirectValue(std::move(*value_));
    else if (result_)
        reply.setDirectParameter(std::move(*result_));
}

EventManager::Handler makeCommandHandler(const CommandSpec& command, CommandServer serve) {
    return [command, serve = std::move(serve)](const AppleEvent& event, AppleEvent& reply) {
        try {
            CommandRequest request(event, command.shape);
            if (command.shape == ParameterShape::List && !command.itemCount.accepts(request.count())) return;
            CommandReply commandReply(command.operationName);
            serve(request, commandReply);
            commandReply.moveInto(reply);
        } catch (const std::exception& e) {
            log::write(std::string("Command ") + std::string(command.operationName) + " failed: " + e.what());
        } catch (...) {
            log::write(std::string("Command ") + std::string(command.operationName) + " failed");
        }
    };
}

}  // namespace kestrune
