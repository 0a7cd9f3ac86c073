#pragma once

#include <string>

namespace kestrune {

// The command table as a Markdown table, for script authors (docs/commands.md is this text).
std::string commandTableMarkdown();

}  // namespace kestrune
