#pragma once
// The globals every script gets: `Kestrune` (send a command to the host, build typed values) and
// `console` (writes to the host's log).

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "Library/events/EventManager.h"

namespace kestrune::js {

// What the Kestrune functions of one script need; it must outlive the script's context.
struct HostLink {
    const EventManager& events;
    std::string scriptName;  // for log lines
};

void installKestruneObject(JSContextRef ctx, HostLink& link);
void installConsole(JSContextRef ctx);

}  // namespace kestrune::js
