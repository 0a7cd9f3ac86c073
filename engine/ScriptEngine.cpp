/*
 * Builds the event that calls a script handler; the name must arrive lower-cased, and an absent
 * argument list leaves the direct parameter out.
 */
#include "engine/ScriptEngine.h"

namespace kestrune {

AppleEvent makeSubroutineCall(const std::string& lowerCasedName, std::optional<Descriptor> argumentList) {
    AppleEvent event{events::subroutineClass, events::subroutineID, {}};
    event.setParameter(events::subroutineName, Descriptor::text(lowerCasedName));
    if (argumentList) event.setDirectParameter(std::move(*argumentList));
    return event;
}

}  // namespace kestrune
