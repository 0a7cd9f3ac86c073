#pragma once
// What libplist cannot be trusted with, found in a property list's bytes before it sees them: its
// parsers recurse once per level, so a file nested deep enough would end the host at every start,
// and it asserts on a text holding a NUL character, which ends the host just the same.

#include <cstddef>
#include <string_view>

namespace kestrune::platform {

// True when the XML elements, or the binary format's arrays, dictionaries and sets, nest deeper
// than limit (a reference cycle in a binary file counts as deeper). Bytes that are not a well
// formed list are left to the parser to refuse.
bool plistNestsDeeperThan(std::string_view bytes, std::size_t limit);

// True when a text object of a binary list (a key or a string, ASCII or UTF-16) holds a NUL
// character. The host never writes one: such texts are kept as data.
bool binaryPlistHasTextWithNul(std::string_view bytes);

}  // namespace kestrune::platform
