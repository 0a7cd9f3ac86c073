#pragma once
// Fetching the body of an http or https address, synchronously and within limits, so that a dead
// or hostile server can neither hang the caller for long nor flood its memory.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kestrune {

struct URLFetchLimits {
    // Both positive: libcurl reads zero as no time-out at all.
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds totalTimeout{5000};
    std::size_t maxBytes = 16 * 1024 * 1024;
};

struct FetchedURL {
    std::optional<std::string> body;
    std::string failure;  // why there is no body, for the log
};

// Redirects are followed, but only to http and https addresses; a status outside 2xx is a failure.
FetchedURL fetchURL(const std::string& url, const URLFetchLimits& limits = {});

}  // namespace kestrune
