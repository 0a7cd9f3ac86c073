/*
 * Turns a path or an address into an image whose bytes have been shown to decode, and scales an
 * image's display size down to limits. Each loader ends in one of two readers, a regular file on
 * disk or a web fetch, and both hand their bytes to the same decoding step. The caller gets an
 * empty optional on failure, while the reason goes to the log through one filter against repeats.
 * That filter's memory is the only state kept between calls, and a mutex guards it.
 */
#include "Library/image/ImageUtilities.h"

#include <glib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <string_view>
#include <system_error>

#include "Library/Log.h"
#include "Library/image/ImageDecoding.h"
#include "Library/image/ImageFromURL.h"
#include "Library/image/URLFetch.h"
#include "Library/text/PathUtilities.h"

namespace kestrune {

namespace {

// A menu rebuilt on every handler call asks for the same missing image each time: each source
// is reported once, among the most recent ones.
bool isFirstReport(std::string_view source) {
    // The set answers whether a source is known and the queue remembers the order of arrival, so
    // both must hold the same strings. The 257th different source pushes out the first, which is
    // then reported again if it fails again. A repeat does not renew a source's place.
    static constexpr std::size_t kRemembered = 256;
    static std::mutex mutex;
    static std::deque<std::string> order;
    static std::unordered_set<std::string> reported;
    std::lock_guard lock(mutex);
    if (!reported.emplace(source).second) return false;
    order.emplace_back(source);
    if (order.size() > kRemembered) {
        // Erased from the set first, because the key is read from the queue's front.
        reported.erase(order.front());
        order.pop_front();
    }
    return true;
}

void logFailure(std::string_view source, std::string_view reason) {
    if (isFirstReport(source)) log::write("Image: cannot load " + std::string(source) + ": " + std::string(reason));
}

// An address as the log may show it: a password in it stays out.
std::string addressForLog(const std::string& url) {
    // Without the password flag GLib does not split the password from the user name, and the test
    // below would find none.
    g_autoptr(GUri) parsed =
        g_uri_parse(url.c_str(), GUriFlags(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_PARSE_RELAXED), nullptr);
    if (!parsed || !g_uri_get_password(parsed)) return url;
    g_autofree char* shown = g_uri_to_string_partial(parsed, G_URI_HIDE_PASSWORD);
    return shown;
}

// The scheme in lower case, or "" when the text does not begin with one.
std::string schemeOf(const std::string& text) {
    // GLib returns an interned string already in lower case, so there is nothing to free and
    // "HTTP:" compares equal to "http".
    const char* scheme = g_uri_peek_scheme(text.c_str());
    return scheme ? scheme : "";
}

// Exactly these prefixes, as written: any other text is a path.
bool isLoadableAddress(const std::string& text) {
    return text.starts_with("http:") || text.starts_with("https:") || text.starts_with("file:");
}

// The source becomes the image's own, while loggedAs is the form fit for the log. The decoder only
// views the bytes, so they are moved into the image after it has finished with them.
std::optional<Image> decodedImage(const std::string& source, std::string_view loggedAs, std::string bytes) {
    const DecodedImage decoded = decodeImage(bytes);
    if (!decoded.pixelSize) {
        logFailure(loggedAs, decoded.failure);
        return std::nullopt;
    }
    return Image(source, std::make_shared<const std::string>(std::move(bytes)), *decoded.pixelSize);
}

std::optional<std::string> readRegularFile(const std::string& path, std::string& failure) {
    // Only regular files: a named pipe would block the read and a device might never end.
    std::error_code error;
    // Links are followed here, so a link to a regular file is accepted.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        failure = error.message();
        return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(status)) {
        failure = "not a regular file";
        return std::nullopt;
    }
    g_autofree gchar* contents = nullptr;
    gsize length = 0;
    g_autoptr(GError) readError = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &readError)) {
        failure = readError->message;
        return std::nullopt;
    }
    // The length is passed along because encoded images contain zero bytes, at which a plain C
    // string would end.
    return std::string(contents, length);
}

// The source is the text the image was asked for by; the file is where it is read from.
std::optional<Image> imageInFile(const std::string& source, const std::string& file) {
    std::string failure;
    std::optional<std::string> bytes = readRegularFile(file, failure);
    if (!bytes) {
        logFailure(source, failure);
        return std::nullopt;
    }
    return decodedImage(source, source, std::move(*bytes));
}

std::optional<Image> imageAtFileURL(const std::string& url) {
    g_autofree gchar* host = nullptr;
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* path = g_filename_from_uri(url.c_str(), &host, &error);
    if (!path) {
        logFailure(url, error->message);
        return std::nullopt;
    }
    if (host && g_ascii_strcasecmp(host, "localhost") != 0) {
        logFailure(url, "only local files are loaded");
        return std::nullopt;
    }
    return imageInFile(url, path);
}

std::optional<Image> imageAtWebAddress(const std::string& url, const URLFetchLimits& limits) {
    const std::string loggedAs = addressForLog(url);
    FetchedURL fetched = fetchURL(url, limits);
    if (!fetched.body) {
        logFailure(loggedAs, fetched.failure);
        return std::nullopt;
    }
    return decodedImage(url, loggedAs, std::move(*fetched.body));
}

}  // namespace

std::optional<Image> imageWithContentsOfFile(const std::string& path) {
    return imageInFile(path, stringByExpandingHomeFolderPrefix(path));
}

// The empty braces stand for default limits and select the two-argument overload.
std::optional<Image> imageWithContentsOfURL(const std::string& url) { return imageWithContentsOfURL(url, {}); }

std::optional<Image> imageWithContentsOfURL(const std::string& url, const URLFetchLimits& limits) {
    const std::string scheme = schemeOf(url);
    if (scheme == "file") return imageAtFileURL(url);
    if (scheme == "http" || scheme == "https") return imageAtWebAddress(url, limits);
    logFailure(addressForLog(url), "only file, http and https addresses are loaded");
    return std::nullopt;
}

// For a path the image keeps the text as given, such as "~/a.png", and only the read uses the
// expanded form.
std::optional<Image> imageWithPathOrURL(const std::string& pathOrURL) {
    const std::string expanded = stringByExpandingHomeFolderPrefix(pathOrURL);
    if (isLoadableAddress(expanded)) return imageWithContentsOfURL(expanded);
    return imageInFile(pathOrURL, expanded);
}

void setSizeWithMaxWidth(Image& image, double maxWidth, double maxHeight) {
    auto [width, height] = image.size();
    if (maxWidth > 0 && width > maxWidth) {
        // The height is computed while width still holds the old value. With limits 200 and 100, a
        // 400 x 300 image becomes 200 x 150 here, then about 133.3 x 100 below. The divisor is
        // above zero because it exceeds a positive limit.
        height = height * maxWidth / width;
        width = maxWidth;
    }
    if (maxHeight > 0 && height > maxHeight) {
        width = width * maxHeight / height;
        height = maxHeight;
    }
    image.setSize({width, height});
}

}  // namespace kestrune
