/*
 * Sorts the outcome of a call that ask() has just run into answered, failed or unanswered, and
 * puts programs that did not answer on the list that mayAsk() consults.
 */
#include "platform/linux/accessibility/CallGate.h"

#include <gio/gio.h>

#include <cstring>

namespace kestrune::platform::linuxdesktop {

namespace {

// Just under the 800 ms libatspi waits, so that a call cut off by its time-out counts.
constexpr auto kUnansweredAfter = std::chrono::milliseconds(750);

}  // namespace

bool CallGate::isTimeout(const GError* error) {
    if (!error) return false;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
        return true;
    // libatspi passes libdbus's errors on as texts.
    const char* message = error->message ? error->message : "";
    return std::strstr(message, "NoReply") || std::strstr(message, "did not receive a reply") ||
           std::strstr(message, "Did not receive a reply") || std::strstr(message, "timeout") ||
           std::strstr(message, "Timeout");
}

// Takes ownership of error and frees it, after isTimeout() has read it. The elapsed time counts
// even without an error: a call that returns a result after 760 ms is unanswered, so ask() drops
// the result and refuses that program until beginCommand().
CallOutcome CallGate::settle(const std::string& busName, GError* error, std::chrono::steady_clock::duration took) {
    const bool unanswered = isTimeout(error) || took >= kUnansweredAfter;
    lastOutcome_ = unanswered ? CallOutcome::unanswered : error ? CallOutcome::failed : CallOutcome::answered;
    if (unanswered) unanswering_.insert(busName);
    if (error) g_error_free(error);
    return lastOutcome_;
}

}  // namespace kestrune::platform::linuxdesktop
