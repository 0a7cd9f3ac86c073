/*
 * Keeps an event's direct parameter in the form it arrived in and makes a descriptor only when one
 * is asked for, caching it. Readers take a descriptor listed in parameters first, then the packed
 * units, then the host value, so setDirectValue removes the first two before it stores the third.
 * Pointers handed out reach into these members and last until the next assign, clear or take.
 */
#include "Library/events/AppleEvent.h"

#include "Library/Log.h"
#include "Library/value/Conversion.h"
#include "Library/value/FourCharCode.h"
#include "Library/value/PackedValue.h"

namespace kestrune {

void PackedParameter::assign(std::u16string_view units) {
    units_.assign(units.begin(), units.end());
    unpacked_.reset();
    damaged_ = false;
}

void PackedParameter::clear() { assign({}); }

const Descriptor* PackedParameter::descriptor(FourCharCode eventClass, FourCharCode eventID) const {
    if (unpacked_) return &*unpacked_;
    if (damaged_) return nullptr;
    unpacked_ = descriptorFromPacked(units());
    if (unpacked_) return &*unpacked_;
    // Remembered so that later calls neither unpack nor log again; assign resets it.
    damaged_ = true;
    log::write("Command '" + fourCCString(eventClass) + "'/'" + fourCCString(eventID) +
               "': the parameter arrived as a damaged packed value; read as none");
    return nullptr;
}

void HostParameter::assign(Value value) {
    value_ = std::move(value);
    converted_.reset();
}

void HostParameter::clear() {
    value_.reset();
    converted_.reset();
}

const Descriptor* HostParameter::descriptor() const {
    if (!value_) return nullptr;
    if (!converted_) converted_ = descriptorFromValue(*value_);
    return converted_ ? &*converted_ : nullptr;
}

std::optional<Descriptor> HostParameter::takeDescriptor() {
    std::optional<Descriptor> taken;
    if (descriptor()) taken = std::move(converted_);
    clear();
    return taken;
}

std::optional<Value> HostParameter::takeValue() {
    std::optional<Value> taken = std::move(value_);
    // Moving from an optional leaves it engaged, so without this value() would still show the
    // emptied value.
    clear();
    return taken;
}

void AppleEvent::setDirectValue(Value value) {
    for (auto entry = parameters.begin(); entry != parameters.end(); ++entry)
        if (entry->first == codes::directObject) {
            parameters.erase(entry);
            break;
        }
    packedDirect.clear();
    hostDirect.assign(std::move(value));
}

std::optional<Descriptor> AppleEvent::takeDirectParameter() {
    std::optional<Descriptor> taken;
    for (auto& [keyword, value] : parameters)
        if (keyword == codes::directObject) return std::move(value);
    // The unpacked descriptor is reachable only as const and is copied, while the host value's can
    // be moved out. Damaged units give nullptr and fall through to the host value.
    if (const Descriptor* packed = packedDirect.empty() ? nullptr : packedDirect.descriptor(eventClass, eventID))
        taken = *packed;
    else
        taken = hostDirect.takeDescriptor();
    packedDirect.clear();
    return taken;
}

}  // namespace kestrune
