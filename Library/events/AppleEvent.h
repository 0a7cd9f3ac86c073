#pragma once
// An event: class, ID and parameters by keyword. Commands read only the direct parameter and
// reply only in the reply's direct parameter.

#include <boost/container/small_vector.hpp>
#include <optional>
#include <utility>

#include "Library/value/Descriptor.h"

namespace kestrune {

namespace events {
inline constexpr FourCharCode subroutineClass = fourCC("ascr");
inline constexpr FourCharCode subroutineID = fourCC("psbr");
inline constexpr FourCharCode subroutineName = fourCC("snam");
}  // namespace events

struct AppleEvent {
    FourCharCode eventClass = 0;
    FourCharCode eventID = 0;
    // Commands carry one parameter and subroutine calls two: held in place, not allocated, since
    // every command a script sends makes two events.
    boost::container::small_vector<std::pair<FourCharCode, Descriptor>, 2> parameters;

    const Descriptor* parameter(FourCharCode keyword) const {
        for (const auto& [key, value] : parameters)
            if (key == keyword) return &value;
        return nullptr;
    }
    void setParameter(FourCharCode keyword, Descriptor value) {
        for (auto& [key, existing] : parameters)
            if (key == keyword) {
                existing = std::move(value);
                return;
            }
        parameters.emplace_back(keyword, std::move(value));
    }
    const Descriptor* directParameter() const { return parameter(codes::directObject); }
    void setDirectParameter(Descriptor value) { setParameter(codes::directObject, std::move(value)); }
};

}  // namespace kestrune
