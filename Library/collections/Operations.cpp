/*
 * Logs why an operation was refused and answers an empty optional, so callers can refuse in a
 * single return statement.
 */
#include "Library/collections/Operations.h"

#include "Library/Log.h"

namespace kestrune::operations {

std::optional<Value> refused(std::string_view subject, const Operands& o, std::string_view why) {
    log::write(std::string(subject) + " operation \"" + std::string(o.name) + "\": " + std::string(why) + "; the " +
               lowercased(subject) + " is unchanged");
    return std::nullopt;
}

}  // namespace kestrune::operations
