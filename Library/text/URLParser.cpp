/*
 * Splits a URL text into its parts and accepts it only when each part keeps to the character set
 * allowed there. parseURL cuts from the outside in, fragment, query, scheme, authority, then path,
 * because each delimiter loses its meaning inside the parts already cut off. Parts are stored as
 * written, escapes included; decodedPath alone decodes, going through
 * stringByReplacingPercentEscapes. The first part that breaks the grammar ends the parse with no
 * result, so a half-filled ParsedURL never reaches the caller.
 */
#include "Library/text/URLParser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "Library/text/StringUtilities.h"

namespace kestrune {

namespace {

// Hand-written: ICU has no URL parser, and GLib's g_uri_split accepts text outside the grammar
// (spaces, non-ASCII characters), which must not count as a URL here. The grammar is small enough
// to follow rule by rule.

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, an allowed extra, or the start of a well-formed "%XX".
bool consistsOf(std::string_view part, std::string_view extras, bool subDelims = true) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            // Both hex digits must lie inside the part: in "a%4" the "%" is at 1 and 1 + 2 reaches
            // the size 3, so it fails before reading past the end.
            if (i + 2 >= part.size() || !isHexDigit(part[i + 1]) || !isHexDigit(part[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || (subDelims && isSubDelim(c)) || extras.find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

bool isPathText(std::string_view part) { return consistsOf(part, ":@/"); }
bool isQueryOrFragmentText(std::string_view part) { return consistsOf(part, ":@/?"); }

bool isScheme(std::string_view part) {
    if (part.empty() || !isAlpha(part.front())) return false;
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool isIPLiteral(std::string_view inside) {
    if (!inside.empty() && (inside.front() == 'v' || inside.front() == 'V')) {
        const std::size_t dot = inside.find('.');
        // A dot below index 2 would leave no version digits between "v" and ".", as in "v.x".
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
        const std::string_view version = inside.substr(1, dot - 1);
        // consistsOf lets well-formed escapes through, so "%" has to be ruled out separately here.
        return std::all_of(version.begin(), version.end(), isHexDigit) &&
               consistsOf(inside.substr(dot + 1), ":") && inside.find('%') == std::string_view::npos;
    }
    in6_addr address{};
    // inet_pton needs a terminated string, which a view into the middle of the URL is not; hence
    // the copy.
    return inet_pton(AF_INET6, std::string(inside).c_str(), &address) == 1;
}

std::optional<std::int32_t> portNumber(std::string_view digits) {
    // from_chars would take a leading minus sign, so the digits are checked first. A value above
    // 2147483647 overflows the int32 and gives nothing, as does an empty text.
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    std::int32_t port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return port;
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool parseAuthority(std::string_view authority, ParsedURL& url) {
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        if (!consistsOf(userInfo, ":")) return false;
        // The first colon parts user from password, so "u:a:b" gives the password "a:b". Without a
        // colon the whole text is the user and the password stays unset.
        const std::size_t colon = userInfo.find(':');
        url.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) url.password = std::string(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        // Brackets come first because an IPv6 address has colons of its own: "[::1]:80" gives the
        // host "::1", without brackets, and the port "80".
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !isIPLiteral(authority.substr(1, close - 1))) return false;
        host = authority.substr(1, close - 1);
        const std::string_view afterHost = authority.substr(close + 1);
        if (!afterHost.empty() && afterHost.front() != ':') return false;
        hasPort = !afterHost.empty();
        port = hasPort ? afterHost.substr(1) : std::string_view();
    } else {
        const std::size_t colon = authority.rfind(':');
        hasPort = colon != std::string_view::npos;
        host = authority.substr(0, colon);
        port = hasPort ? authority.substr(colon + 1) : std::string_view();
        // No extras are allowed, so a colon left of the last one, as in "a:b:80", or a second "@"
        // fails here.
        if (!consistsOf(host, "")) return false;
    }
    if (!host.empty()) url.host = std::string(host);
    // "host:" is accepted and leaves the port unset; portNumber would refuse the empty text.
    if (hasPort && !port.empty()) {
        url.port = portNumber(port);
        if (!url.port) return false;
    }
    return true;
}

// The ";" of an RFC 1808 parameter string in the last path segment.
std::size_t parameterSemicolon(std::string_view path) {
    // Only the last segment counts: in "/a;b/c;d;e" the result is the ";" before "d;e".
    const std::size_t slash = path.rfind('/');
    const std::size_t lastSegment = slash == std::string_view::npos ? 0 : slash + 1;
    return path.find(';', lastSegment);
}

}  // namespace

std::optional<std::string> ParsedURL::decodedPath() const {
    std::string_view plain = path;
    // path still holds the parameters, so they are cut first; "/a/;x" becomes "/a/", and only then
    // can its trailing slash be dropped. A lone "/" stays.
    if (parameterString) plain = plain.substr(0, parameterSemicolon(plain));
    while (plain.size() > 1 && plain.back() == '/') plain.remove_suffix(1);
    // Decoding comes last so that an escaped "%2F" or "%3B" is not taken for a delimiter. An
    // escape can pass the parser and still give nothing here, when its bytes are not UTF-8.
    return stringByReplacingPercentEscapes(plain);
}

std::optional<ParsedURL> parseURL(std::string_view text) {
    if (text.empty()) return std::nullopt;
    ParsedURL url;
    std::string_view rest = text;

    // The fragment goes first since it may hold "?": "a#b?c" has the fragment "b?c" and no query.
    // A second "#" is refused.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!isQueryOrFragmentText(fragment)) return std::nullopt;
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!isQueryOrFragmentText(query)) return std::nullopt;
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }
    // A colon before the first "/" ends a scheme; a relative path may not have one there.
    const std::size_t colon = rest.find(':');
    // With no "/" at all, find gives npos and any colon counts. In "a/b:c" the colon follows the
    // slash and belongs to the path.
    if (colon != std::string_view::npos && colon < rest.find('/')) {
        const std::string_view scheme = rest.substr(0, colon);
        if (!isScheme(scheme)) return std::nullopt;
        url.scheme = std::string(scheme);
        rest = rest.substr(colon + 1);
        // Taken from text, not rest, to keep query and fragment. The index fits both, since rest
        // has so far been shortened only at its end.
        url.resourceSpecifier = std::string(text.substr(colon + 1));
    } else {
        url.resourceSpecifier = std::string(text);
    }
    if (rest.substr(0, 2) == "//") {
        // The search starts after the two slashes: "//h/p" gives the authority "h" and the path
        // "/p", and "///p" an empty authority, which leaves the host unset.
        const std::size_t pathStart = std::min(rest.find('/', 2), rest.size());
        if (!parseAuthority(rest.substr(2, pathStart - 2), url)) return std::nullopt;
        rest = rest.substr(pathStart);
    }
    if (!isPathText(rest)) return std::nullopt;
    url.path = std::string(rest);
    // The parameters are copied out, not removed: "/a;b" keeps that path and also gets "b", which
    // decodedPath relies on.
    if (const std::size_t semicolon = parameterSemicolon(rest); semicolon != std::string_view::npos)
        url.parameterString = std::string(rest.substr(semicolon + 1));
    return url;
}

}  // namespace kestrune
