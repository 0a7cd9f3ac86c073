/*
 * Downloads one web address into memory with libcurl, blocking until it is done, fails or runs out
 * of time. Every call uses a handle of its own, and the write callback collects the body in a
 * local Download that also records whether the size cap ended the transfer. The result holds
 * either the body or a reason, decided in the order size, transfer error, HTTP status.
 */
#include "Library/image/URLFetch.h"

#include <curl/curl.h>

#include <memory>
#include <new>

namespace kestrune {

namespace {

constexpr long redirectLimit = 10;

// The local static makes the global start-up run once, even with several threads calling, and a
// failure is remembered for later calls.
bool curlStarted() {
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return started;
}

struct Download {
    std::string body;
    std::size_t maxBytes;
    bool tooLarge = false;
};

// The size cap is kept here too: a server may send no Content-Length, or a false one.
std::size_t appendChunk(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& download = *static_cast<Download*>(userData);
    const std::size_t length = size * count;
    // The body never grows past maxBytes, so the subtraction cannot wrap, whereas adding the
    // lengths could. With a cap of 10 and 8 bytes held, a chunk of 2 fits and one of 3 ends the
    // transfer.
    if (length > download.maxBytes - download.body.size()) {
        download.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        download.body.append(data, length);
    } catch (const std::bad_alloc&) {
        return CURL_WRITEFUNC_ERROR;  // an exception must not unwind through libcurl
    }
    return length;
}

FetchedURL failed(std::string reason) { return {std::nullopt, std::move(reason)}; }

void setLimits(CURL* curl, const URLFetchLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    // This limit spans the whole transfer, connecting and redirects included.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limits.totalTimeout.count()));
    // Stops a download by its announced length, before the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, redirectLimit);
    // Time-outs by signal would reach the host's other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace

FetchedURL fetchURL(const std::string& url, const URLFetchLimits& limits) {
    if (!curlStarted()) return failed("libcurl did not start");
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return failed("libcurl did not start");
    CURL* curl = handle.get();
    Download download{{}, limits.maxBytes};
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kestrune");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    setLimits(curl, limits);

    const CURLcode result = curl_easy_perform(curl);
    // Tested before the general error, since a stop by the callback reaches here as a mere write
    // error.
    if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return failed("larger than " + std::to_string(limits.maxBytes) + " bytes");
    if (result != CURLE_OK) return failed(*errorText ? errorText : curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts a 404 page as a successful transfer, so the status needs its own test. After
    // redirects it is that of the last response.
    if (status < 200 || status > 299) return failed("HTTP status " + std::to_string(status));
    return {std::move(download.body), {}};
}

}  // namespace kestrune
