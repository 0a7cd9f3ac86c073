#pragma once
// The sound registry as the control channel's state shows it.

#include <nlohmann/json.hpp>

namespace kestrune {

class TarnwickAppDelegate;

// The entries sorted by name: {"name", "source", "playing", "paused", "position", "duration",
// "volume", "loops", "request"}, seconds for the times (duration null when unknown).
nlohmann::ordered_json soundsJson(const TarnwickAppDelegate& delegate);

}  // namespace kestrune
