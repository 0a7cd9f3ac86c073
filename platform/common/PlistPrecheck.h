#pragma once
// What libplist cannot be trusted with, found in a property list's bytes before it sees them: its
// parsers recurse once per level, so a file nested deep enough would end the host at every start,
// and it asserts on a text holding a NUL character, which ends the host just the same.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

// Why libplist must not be given these bytes, or nothing when it may parse them: XML elements, or
// the binary format's arrays, dictionaries and sets, nested deeper than maxDepth (a reference
// cycle counts as deeper); a NUL character in XML (which has none) or in a binary text object (a
// key or a string, ASCII or UTF-16), which the host never writes (such texts are kept as data)
// and on which libplist asserts; a binary layout
// whose sizes libplist would read past (object references or offsets wider than 8 bytes). Bytes
// that are otherwise not a well formed list are left to the parser to refuse.
std::optional<std::string> reasonNotToParse(std::string_view bytes, std::size_t maxDepth);

}  // namespace kestrune::platform
