#pragma once
// The fields of a command record, read from a copy with lower-cased labels.

#include <optional>
#include <string>
#include <vector>

#include "Library/value/Value.h"

namespace kestrune::runner {

struct CommandRecord {
    std::string commandPath;           // used unchanged
    std::vector<std::string> argvList;
    std::string currentDirectory = "~/";  // "~" not yet expanded
    std::optional<std::string> handler;
    std::optional<float> interval;  // present: interval mode, in seconds, above 0
    std::string outputType = "standard";
};

// Nothing when the value is not a record or has no text "commandpath".
std::optional<CommandRecord> readCommandRecord(const Value& commandRecord);

}  // namespace kestrune::runner
