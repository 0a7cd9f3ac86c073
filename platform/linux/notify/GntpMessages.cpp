/*
 * Builds the text of REGISTER and NOTIFY requests and parses the response at the front of a
 * receive buffer. Both builders send their header values through one helper that strips CR, so the
 * CRLF framing comes from this code alone. The parser keeps no state between calls: it is given
 * all the bytes gathered so far, and `consumed` tells where the next response begins.
 */
#include "platform/linux/notify/GntpMessages.h"

#include <glib.h>

#include <algorithm>

namespace kestrune::platform::linuxdesktop::gntp {

namespace {

constexpr std::string_view kCRLF = "\r\n";
// Responses are header blocks ending in an empty line; the host sends none with resources.
constexpr std::string_view kEndOfMessage = "\r\n\r\n";
// Checked only while no end of message has been found; a response that is already complete is not
// measured.
constexpr std::size_t kMaxResponseBytes = 64 * 1024;

// Only the value is cleaned. The name goes out as it is, so it must hold no line break; the
// callers here pass literals.
void addHeader(std::string& message, std::string_view name, std::string_view value) {
    message += name;
    message += ": ";
    message += headerValue(value);
    message += kCRLF;
}

// GLib returns a newly allocated string of 32 lower-case hex digits, which is copied before it is
// freed.
std::string md5(const std::string& data) {
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(data.data()),
                                                data.size());
    std::string hex(digest);
    g_free(digest);
    return hex;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// "a\r\nb" travels as "a\nb", which cannot be taken for the CRLF that ends a header.
std::string headerValue(std::string_view text) {
    std::string value(text);
    std::erase(value, '\r');
    return value;
}

// Notifications-Count must equal the number of blocks that follow, so both come from
// allNotifications. A name found only in defaultNotifications is never sent.
std::string registerRequest(const GrowlRegistration& registration) {
    std::string message = "GNTP/1.0 REGISTER NONE\r\n";
    addHeader(message, "Application-Name", registration.applicationName);
    addHeader(message, "Notifications-Count", std::to_string(registration.allNotifications.size()));
    for (const std::string& name : registration.allNotifications) {
        // The header before has already ended its own line, so this second CRLF makes the empty
        // line that opens the next block.
        message += kCRLF;
        addHeader(message, "Notification-Name", name);
        const bool enabled = std::find(registration.defaultNotifications.begin(),
                                       registration.defaultNotifications.end(),
                                       name) != registration.defaultNotifications.end();
        addHeader(message, "Notification-Enabled", enabled ? "True" : "False");
    }
    message += kCRLF;
    return message;
}

std::string notifyRequest(const std::string& applicationName, std::uint32_t id,
                          const GrowlNotification& notification, const std::optional<std::string>& pngIcon) {
    std::string message = "GNTP/1.0 NOTIFY NONE\r\n";
    const std::string idText = std::to_string(id);
    addHeader(message, "Application-Name", applicationName);
    addHeader(message, "Notification-Name", notification.notificationName);
    addHeader(message, "Notification-ID", idText);
    addHeader(message, "Notification-Title", notification.title);
    addHeader(message, "Notification-Text", notification.description);
    addHeader(message, "Notification-Sticky", notification.sticky ? "True" : "False");
    addHeader(message, "Notification-Priority", std::to_string(notification.priority));
    if (notification.identifier) addHeader(message, "Notification-Coalescing-ID", *notification.identifier);
    std::string resourceId;
    if (pngIcon) {
        // The same id goes into the icon header and into the resource's Identifier below; the
        // server matches the two.
        resourceId = md5(*pngIcon);
        addHeader(message, "Notification-Icon", "x-growl-resource://" + resourceId);
    }
    // The context is only the id: the record itself stays with the host.
    addHeader(message, "Notification-Callback-Context", idText);
    addHeader(message, "Notification-Callback-Context-Type", "string");
    // Ends the header block. Without an icon this is also the end of the message.
    message += kCRLF;
    if (pngIcon) {
        addHeader(message, "Identifier", resourceId);
        // Counts the raw bytes, so the data may itself contain line breaks without ending the
        // resource early.
        addHeader(message, "Length", std::to_string(pngIcon->size()));
        message += kCRLF;
        // Appended directly, not through addHeader: a PNG signature contains a CR, and dropping it
        // would corrupt the image and make Length wrong.
        message += *pngIcon;
        // The first CRLF ends the data, the second is the empty line that closes the message.
        message += kCRLF;
        message += kCRLF;
    }
    return message;
}

const std::string* Response::header(const std::string& name) const {
    // Names are matched exactly, case included. The pointer leads into the map and is valid only
    // while this response keeps that entry.
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
}

ParsedResponse parseResponse(std::string_view buffer) {
    ParsedResponse parsed;
    const std::size_t end = buffer.find(kEndOfMessage);
    // Without an end, "GNT" is still incomplete because more bytes may follow, while "HTTP/" is
    // malformed at once.
    if (end == std::string_view::npos) {
        // A peer that never ends its message is not speaking GNTP.
        if (buffer.size() > kMaxResponseBytes || (buffer.size() >= 5 && !buffer.starts_with("GNTP/")))
            parsed.status = ParsedResponse::Status::malformed;
        return parsed;
    }
    parsed.consumed = end + kEndOfMessage.size();
    std::string_view block = buffer.substr(0, end);
    const std::size_t firstLineEnd = std::min(block.find(kCRLF), block.size());
    const std::string_view first = block.substr(0, firstLineEnd);
    // Set ahead of the checks so that each early return below reports malformed; only reaching the
    // end of the headers makes it complete.
    parsed.status = ParsedResponse::Status::malformed;
    if (!first.starts_with("GNTP/1.0 ")) return parsed;
    // Nine is the length of "GNTP/1.0 ". From "GNTP/1.0 -OK NONE" the kind is "-OK"; with no
    // further space the whole rest is the kind.
    std::string_view rest = first.substr(9);
    const std::string_view kind = rest.substr(0, rest.find(' '));
    if (kind == "-OK")
        parsed.response.kind = Response::Kind::ok;
    else if (kind == "-ERROR")
        parsed.response.kind = Response::Kind::error;
    else if (kind == "-CALLBACK")
        parsed.response.kind = Response::Kind::callback;
    else
        return parsed;
    std::size_t position = firstLineEnd;
    // Each turn starts on the CRLF that ended the line before. For "GNTP/1.0 -OK NONE\r\nA: b"
    // position goes from 17 to 19, the line ends at 23, the block's size, and the loop stops.
    while (position < block.size()) {
        position += kCRLF.size();
        const std::size_t lineEnd = std::min(block.find(kCRLF, position), block.size());
        const std::string_view line = block.substr(position, lineEnd - position);
        position = lineEnd;
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return parsed;
        // Split at the first colon, so "Time: 10:30" keeps "10:30" whole. A repeated name keeps
        // its last value.
        parsed.response.headers[std::string(trimmed(line.substr(0, colon)))] = std::string(trimmed(line.substr(colon + 1)));
    }
    parsed.status = ParsedResponse::Status::complete;
    return parsed;
}

bool isClickResult(const std::string& result) { return result == "CLICKED" || result == "CLICK"; }

}  // namespace kestrune::platform::linuxdesktop::gntp
