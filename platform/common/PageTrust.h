#pragma once
// Which pages of a window are the script's own and so get the `Kestrune`
// bridge: the script's handlers can run programs and read files, so a page the
// user clicked or was redirected to elsewhere must not reach them. The script's
// own pages are file: pages, its HTML loaded without a base address
// (about:blank) or with a file: one, and http(s) pages of an origin that the
// script named for the window ("url" or "baseurl"). A subframe is bridged only
// when its main frame is and both share an origin.

#include <optional>
#include <set>
#include <string>

namespace kestrune::platform {

class PageTrust {
public:
    // The script named this address for the window; its origin is trusted from
    // now on.
    void addNamedAddress(const std::string& url);
    // The script loaded HTML without a base address into the window.
    void allowBlankPage() { blankPageIsScripts_ = true; }

    bool isScriptsPage(const std::string& mainFrameURL) const;
    bool isScriptsFrame(const std::string& frameURL, const std::string& mainFrameURL) const;

    // "scheme://host[:port]" of an http(s) address, lower-cased; nothing for any
    // other.
    static std::optional<std::string> webOrigin(const std::string& url);

private:
    std::set<std::string> namedOrigins_;
    bool blankPageIsScripts_ = false;
};

// True for the URL prefixes the host takes over: kestrune:, ktrn:, rawktrn:,
// findtext:, file: (compared without regard to case).
bool isHostSchemeURL(const std::string& url);

}  // namespace kestrune::platform
