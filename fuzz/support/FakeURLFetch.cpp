// The fuzz targets' image fetcher: no address is fetched. Linked in place of the real one.
#include "Library/image/URLFetch.h"

namespace kestrune {

FetchedURL fetchURL(const std::string&, const URLFetchLimits&) {
    return {std::nullopt, "addresses are not fetched under the fuzzer"};
}

}  // namespace kestrune
