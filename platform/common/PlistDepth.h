#pragma once
// How deep the bytes of a property list nest, measured before libplist sees them: its parsers
// recurse once per level, so a file nested deep enough would end the host at every start.

#include <cstddef>
#include <string_view>

namespace kestrune::platform {

// True when the XML elements, or the binary format's arrays, dictionaries and sets, nest deeper
// than limit (a reference cycle in a binary file counts as deeper). Bytes that are not a well
// formed list are left to the parser to refuse.
bool plistNestsDeeperThan(std::string_view bytes, std::size_t limit);

}  // namespace kestrune::platform
