#include "Library/events/AppleEvent.h"

#include "Library/Log.h"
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
    damaged_ = true;
    log::write("Command '" + fourCCString(eventClass) + "'/'" + fourCCString(eventID) +
               "': the parameter arrived as a damaged packed value; read as none");
    return nullptr;
}

}  // namespace kestrune
