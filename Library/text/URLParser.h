#pragma once
// A URL reference parsed with the generic syntax of RFC 3986 (scheme, authority, path, query,
// fragment), plus the parameter string of RFC 1808 (";..." in the last path segment). Text that
// does not follow the syntax (a space, a character outside ASCII, a malformed escape ...) is not
// a URL. Components keep their escapes; only the decoded path is decoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

struct ParsedURL {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // without the brackets of an IP literal
    std::optional<std::int32_t> port;
    std::string path;  // as written, parameter string included
    std::optional<std::string> parameterString;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string resourceSpecifier;  // everything after "scheme:" (the whole text without a scheme)

    // The path without its parameter string and trailing "/" (the root keeps its "/"), percent
    // escapes decoded as UTF-8; nothing when they do not decode.
    std::optional<std::string> decodedPath() const;
};

// Nothing when the text is empty or not a URL reference.
std::optional<ParsedURL> parseURL(std::string_view text);

}  // namespace kestrune
