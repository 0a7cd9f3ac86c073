#pragma once
// GNTP 1.0 (the Growl network protocol) as the host speaks it: the REGISTER and NOTIFY requests
// it sends, unencrypted and without a password, and the responses it reads (-OK, -ERROR,
// -CALLBACK). Plain text framing; no I/O here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/api/Growl.h"

namespace kestrune::platform::linuxdesktop::gntp {

// A header value as it travels: every CR dropped, so that no text can end a header and begin
// another; a line break inside the value stays a lone LF.
std::string headerValue(std::string_view text);

std::string registerRequest(const GrowlRegistration& registration);

// pngIcon: the icon's PNG bytes, sent as a binary resource named by their MD5.
std::string notifyRequest(const std::string& applicationName, std::uint32_t id,
                          const GrowlNotification& notification, const std::optional<std::string>& pngIcon);

struct Response {
    enum class Kind { ok, error, callback };
    Kind kind = Kind::ok;
    std::map<std::string, std::string> headers;  // names as sent

    const std::string* header(const std::string& name) const;
};

struct ParsedResponse {
    enum class Status { incomplete, malformed, complete };
    Status status = Status::incomplete;
    Response response;
    std::size_t consumed = 0;  // bytes of the buffer the complete response took
};

// The first response in the buffer, which may hold part of one or more than one.
ParsedResponse parseResponse(std::string_view buffer);

// A click result of a -CALLBACK: CLICKED (or CLICK); anything else only closes.
bool isClickResult(const std::string& result);

}  // namespace kestrune::platform::linuxdesktop::gntp
