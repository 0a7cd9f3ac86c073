/*
 * Turns URL text into a flat record of its parts, or its query alone into a record of value lists.
 * Both entry points start at parseURL and give nothing when it rejects the text. The record's
 * fields all go through setObjectOrNull, so an absent part still gets its key, holding whatever
 * dictionary placeholder is set at the time of the call.
 */
#include "Library/text/URLUtilities.h"

#include <string>

#include "Library/text/PathUtilities.h"
#include "Library/text/URLParser.h"
#include "Library/text/XQueryComponents.h"
#include "Library/value/CollectionUtilities.h"

namespace kestrune {

namespace {

void setText(Dictionary& record, const char* key, const std::optional<std::string>& text) {
    const Value value = text ? Value(*text) : Value();
    // The pointer is to a local, which lives until the call has returned.
    setObjectOrNull(record, text ? &value : nullptr, Value(key));
}

void setValue(Dictionary& record, const char* key, const std::optional<Value>& value) {
    setObjectOrNull(record, value ? &*value : nullptr, Value(key));
}

std::optional<Value> componentList(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    List components;
    for (std::string& component : pathComponents(*path)) components.emplace_back(std::move(component));
    return Value(std::move(components));
}

// An absent path stays absent; the operation runs only on a path that decoded.
std::optional<std::string> applied(const std::optional<std::string>& path, std::string (*operation)(std::string_view)) {
    if (!path) return std::nullopt;
    return operation(*path);
}

}  // namespace

std::optional<Dictionary> queryComponents(std::string_view url) {
    auto parsed = parseURL(url);
    if (!parsed || !parsed->query) return std::nullopt;
    return dictionaryFromQueryComponents(*parsed->query);
}

std::optional<Dictionary> parseURLToDictionary(std::string_view url) {
    auto parsed = parseURL(url);
    if (!parsed) return std::nullopt;
    const std::string text(url);
    // When the path's escapes do not decode, the record is still made: path, relativePath and the
    // three fields derived from them get the placeholder.
    const std::optional<std::string> path = parsed->decodedPath();
    Dictionary record;
    setText(record, "absoluteString", text);
    setText(record, "absoluteURL", text);
    setText(record, "baseURL", std::nullopt);  // made without a base
    setText(record, "fragment", parsed->fragment);
    setText(record, "host", parsed->host);
    setText(record, "lastPathComponent", applied(path, lastPathComponent));
    setText(record, "parameterString", parsed->parameterString);
    setText(record, "password", parsed->password);
    setText(record, "path", path);
    setValue(record, "pathComponents", componentList(path));
    setText(record, "pathExtension", applied(path, pathExtension));
    setValue(record, "port", parsed->port ? std::optional<Value>(Value::int32(*parsed->port)) : std::nullopt);
    setText(record, "query", parsed->query);
    setText(record, "relativePath", path);
    setText(record, "relativeString", text);
    setText(record, "resourceSpecifier", parsed->resourceSpecifier);
    setText(record, "scheme", parsed->scheme);
    setText(record, "user", parsed->user);
    // A query that is present but has no pairs gives an empty record here, not the placeholder.
    setValue(record, "queryComponents",
             parsed->query ? std::optional<Value>(Value(dictionaryFromQueryComponents(*parsed->query))) : std::nullopt);
    return record;
}

}  // namespace kestrune
