#pragma once
// The host's log. Library code writes lines here; the platform layer points the sink at the
// system log at start-up. Until then lines go to standard error.

#include <functional>
#include <string_view>

namespace kestrune::log {

using Sink = std::function<void(std::string_view line)>;

void setSink(Sink sink);
void write(std::string_view line);

}  // namespace kestrune::log
