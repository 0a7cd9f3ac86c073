#pragma once
// URL records for scripts: one field per part of a URL, and the query record of its query.

#include <optional>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune {

// dictionaryFromQueryComponents of the URL's query; nothing when the text is not a URL or has no
// query.
std::optional<Dictionary> queryComponents(std::string_view url);

// One field per URL part ("absoluteString", "host", "path", "port", ... and "queryComponents"),
// a part the URL lacks stored as the absent-value placeholder; nothing when the text is not a URL.
std::optional<Dictionary> parseURLToDictionary(std::string_view url);

}  // namespace kestrune
