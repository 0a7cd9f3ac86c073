#pragma once
// The script file: JavaScript source, optionally followed by the trailer in which the script's
// persistent properties are kept. The trailer is a block comment, so the file stays valid
// JavaScript:
//
//   <source, byte for byte>
//   /* kestrune:properties v1
//   {"count":["long",3],"name":["utxt","Ada"]}
//   */
//
// Each property is [type, data]: the descriptor's four-character type and its data (a JSON
// boolean, number, string, array of items, {"code": "abcd"} for codes, {"fields": [[keyword,
// item], ...]} for records, null for types without data; non-finite reals as "nan", "inf",
// "-inf"), so every kind survives, not only those JSON has. The separating newline before the
// marker belongs to the trailer, so splitting gives back the source exactly as it was.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Library/value/Descriptor.h"

namespace kestrune::js {

using StoredProperties = std::vector<std::pair<std::string, Descriptor>>;

struct ScriptFileParts {
    std::string source;
    std::optional<std::string> trailer;  // from the marker line to the end
};

ScriptFileParts splitScriptFile(std::string content);

// The trailer text to append to the source; empty when there is nothing to keep.
std::string makeTrailer(const StoredProperties& properties);

// Nothing when the trailer is not well formed; error then says why.
std::optional<StoredProperties> parseTrailer(std::string_view trailer, std::string& error);

}  // namespace kestrune::js
