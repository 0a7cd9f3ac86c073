#pragma once
// An event: class, ID and parameters by keyword. Commands read only the direct parameter and
// reply only in the reply's direct parameter.

#include <boost/container/small_vector.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "Library/value/Descriptor.h"
#include "Library/value/Value.h"

namespace kestrune {

namespace events {
inline constexpr FourCharCode subroutineClass = fourCC("ascr");
inline constexpr FourCharCode subroutineID = fourCC("psbr");
inline constexpr FourCharCode subroutineName = fourCC("snam");
}  // namespace events

// A direct parameter as a script's side packed it (Library/value/PackedValue.h). Commands read it
// straight into the host values they take; a reader of descriptors has it unpacked on first use.
// The units are the event's own, so a command run from inside this one cannot change them.
class PackedParameter {
public:
    void assign(std::u16string_view units);
    void clear();
    bool empty() const { return units_.empty(); }
    std::u16string_view units() const { return {units_.data(), units_.size()}; }
    // Nothing (logged once) when the units are damaged.
    const Descriptor* descriptor(FourCharCode eventClass, FourCharCode eventID) const;

private:
    // Most parameters fit, which spares the allocation.
    boost::container::small_vector<char16_t, 64> units_;
    mutable std::optional<Descriptor> unpacked_;
    mutable bool damaged_ = false;
};

// A reply's direct parameter as the host value a command replied. Kestrune.send packs it for
// the script as it stands; a reader of descriptors has it converted on first use. It is set only
// when it has a descriptor form.
class HostParameter {
public:
    void assign(Value value);
    void clear();
    const Value* value() const { return value_ ? &*value_ : nullptr; }
    const Descriptor* descriptor() const;
    std::optional<Descriptor> takeDescriptor();
    std::optional<Value> takeValue();

private:
    std::optional<Value> value_;
    mutable std::optional<Descriptor> converted_;
};

struct AppleEvent {
    // Commands carry one parameter and subroutine calls two: held in place, not allocated, since
    // every command a script sends makes two events.
    using Parameters = boost::container::small_vector<std::pair<FourCharCode, Descriptor>, 2>;

    AppleEvent() = default;
    AppleEvent(FourCharCode eventClass, FourCharCode eventID, Parameters parameters = {})
        : eventClass(eventClass), eventID(eventID), parameters(std::move(parameters)) {}

    FourCharCode eventClass = 0;
    FourCharCode eventID = 0;
    Parameters parameters;

    // Set by Kestrune.send in place of a direct parameter in `parameters`.
    PackedParameter packedDirect;
    // Set by the command conventions in a reply, in place of a direct parameter in `parameters`.
    HostParameter hostDirect;

    const Descriptor* parameter(FourCharCode keyword) const {
        for (const auto& [key, value] : parameters)
            if (key == keyword) return &value;
        if (keyword != codes::directObject) return nullptr;
        if (!packedDirect.empty()) return packedDirect.descriptor(eventClass, eventID);
        return hostDirect.descriptor();
    }
    // The packed direct parameter, when that is the form the event holds it in; empty otherwise.
    std::u16string_view packedDirectParameter() const {
        return hasDescriptorParameter(codes::directObject) ? std::u16string_view() : packedDirect.units();
    }
    // The replied host value, when that is the form the event holds its direct parameter in.
    const Value* directValue() const {
        return hasDescriptorParameter(codes::directObject) ? nullptr : hostDirect.value();
    }
    // Only for a value with a descriptor form (hasDescriptorForm, Conversion.h).
    void setDirectValue(Value value);
    // The direct parameter, moved out; the event keeps none.
    std::optional<Descriptor> takeDirectParameter();
    void setParameter(FourCharCode keyword, Descriptor value) {
        if (keyword == codes::directObject) {
            packedDirect.clear();
            hostDirect.clear();
        }
        for (auto& [key, existing] : parameters)
            if (key == keyword) {
                existing = std::move(value);
                return;
            }
        parameters.emplace_back(keyword, std::move(value));
    }
    const Descriptor* directParameter() const { return parameter(codes::directObject); }
    bool hasDescriptorParameter(FourCharCode keyword) const {
        for (const auto& entry : parameters)
            if (entry.first == keyword) return true;
        return false;
    }
    void setDirectParameter(Descriptor value) { setParameter(codes::directObject, std::move(value)); }
};

}  // namespace kestrune
