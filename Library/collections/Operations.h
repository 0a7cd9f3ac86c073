#pragma once
// What the list and record operation tables share: the operands an operation is given, the
// lookup of a lower-cased operation name in a table, and the one way an operation refuses.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Library/text/CaseMapping.h"
#include "Library/value/Value.h"

namespace kestrune::operations {

struct Operands {
    std::string_view name;
    const Value& v1;
    const Value& v2;
};

template <typename Subject>
using Operation = std::optional<Value> (*)(Subject& subject, const Operands& o);

template <typename Subject>
using Table = std::unordered_map<std::string_view, Operation<Subject>>;

// Nothing for a name the table does not know.
template <typename Subject>
std::optional<Value> apply(const Table<Subject>& table, Subject& subject, std::string_view operation, const Value& v1,
                           const Value& v2) {
    const std::string name = lowercased(operation);
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return found->second(subject, Operands{name, v1, v2});
}

// Logs why the operation changed nothing; subject names what it was applied to ("List").
std::optional<Value> refused(std::string_view subject, const Operands& o, std::string_view why);

}  // namespace kestrune::operations
