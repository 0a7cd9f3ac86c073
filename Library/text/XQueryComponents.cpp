/*
 * Splits a query in one pass over views of the caller's text and gathers the decoded values in a
 * list per key. A pair that cannot be used is skipped without ending the pass.
 */
#include "Library/text/XQueryComponents.h"

#include <string>

#include "Library/Log.h"
#include "Library/text/StringUtilities.h"

namespace kestrune {

namespace {

// Cuts the text before the separator off rest. Without a separator the part is all of rest, and
// rest becomes empty.
std::string_view nextPart(std::string_view& rest, char separator, bool& found) {
    const std::size_t at = rest.find(separator);
    found = at != std::string_view::npos;
    std::string_view part = rest.substr(0, at);
    rest = found ? rest.substr(at + 1) : std::string_view();
    return part;
}

}  // namespace

Dictionary dictionaryFromQueryComponents(std::string_view query) {
    Dictionary record;
    std::string_view pairs = query;
    bool morePairs = true;
    while (morePairs) {
        // Sets morePairs before any continue below, so skipping the last pair still ends the loop.
        std::string_view pair = nextPart(pairs, '&', morePairs);
        std::string_view rest = pair;
        bool hasEquals = false;
        std::string_view key = nextPart(rest, '=', hasEquals);
        if (!hasEquals) continue;
        bool ignored = false;
        // For "a=1=2" rest is "1=2" here, so the value is "1".
        std::string_view value = nextPart(rest, '=', ignored);
        auto decodedKey = decodeURIComponent(key);
        auto decodedValue = decodeURIComponent(value);
        if (!decodedKey || !decodedValue) {
            log::write("Query pair skipped, it does not decode as UTF-8: '" + std::string(pair) + "'");
            continue;
        }
        if (Value* values = record.find(*decodedKey))
            values->list()->emplace_back(std::move(*decodedValue));
        else
            record.set(Value(std::move(*decodedKey)), Value(List{Value(std::move(*decodedValue))}));
    }
    return record;
}

}  // namespace kestrune
