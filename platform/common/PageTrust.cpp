/*
 * Decides from URL text alone whether a page or subframe counts as the script's own. Named
 * addresses and checked pages both go through webOrigin, so the set lookup is a plain string
 * comparison of normalized origins. The frame check builds on the page check of its main frame,
 * and nothing here takes an origin out again once it is named.
 */
#include "platform/common/PageTrust.h"

#include <glib.h>

#include <array>
#include <string_view>

namespace kestrune::platform {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    // Changes ASCII letters only, so the result does not depend on the locale.
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

// The prefix must be given in lower case. A url shorter than it gives a shorter substring and so
// compares unequal.
bool hasPrefix(const std::string& url, std::string_view prefix) {
    return lowered(url.substr(0, prefix.size())) == prefix;
}

bool isFileURL(const std::string& url) { return hasPrefix(url, "file:"); }

}  // namespace

std::optional<std::string> PageTrust::webOrigin(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    std::optional<std::string> origin;
    const std::string scheme = lowered(g_uri_get_scheme(uri));
    const char* host = g_uri_get_host(uri);
    if ((scheme == "http" || scheme == "https") && host && *host) {
        origin = scheme + "://" + lowered(host);
        const int port = g_uri_get_port(uri);
        const int defaultPort = scheme == "http" ? 80 : 443;
        if (port > 0 && port != defaultPort) *origin += ":" + std::to_string(port);
    }
    g_uri_unref(uri);
    return origin;
}

void PageTrust::addNamedAddress(const std::string& url) {
    if (auto origin = webOrigin(url)) namedOrigins_.insert(*origin);
}

bool PageTrust::isScriptsPage(const std::string& mainFrameURL) const {
    if (isFileURL(mainFrameURL)) return true;
    if (mainFrameURL == "about:blank") return blankPageIsScripts_;
    const auto origin = webOrigin(mainFrameURL);
    return origin && namedOrigins_.contains(*origin);
}

bool PageTrust::isScriptsFrame(const std::string& frameURL, const std::string& mainFrameURL) const {
    if (!isScriptsPage(mainFrameURL)) return false;
    if (frameURL == mainFrameURL) return true;
    if (isFileURL(frameURL) && isFileURL(mainFrameURL)) return true;
    if (frameURL == "about:blank" || frameURL == "about:srcdoc") return true;  // inherits its parent's origin
    const auto frameOrigin = webOrigin(frameURL);
    const auto mainOrigin = webOrigin(mainFrameURL);
    // An address without a web origin leaves its optional empty, so an http subframe in a file:
    // page ends here as false.
    return frameOrigin && mainOrigin && *frameOrigin == *mainOrigin;
}

bool isHostSchemeURL(const std::string& url) {
    constexpr std::array<std::string_view, 5> prefixes{"kestrune:", "ktrn:", "rawktrn:", "findtext:", "file:"};
    for (std::string_view prefix : prefixes)
        if (hasPrefix(url, prefix)) return true;
    return false;
}

}  // namespace kestrune::platform
