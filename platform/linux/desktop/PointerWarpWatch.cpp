/*
 * Listens for the pointer warps of all clients through an X RECORD context and calls back when
 * some have happened. start() opens a second connection, creates the context and enables it, and
 * the constructor then hooks the connection's descriptor into the GLib main loop. Both that loop
 * and a direct catchUp() drain the same stream of replies, so a warp is reported by whichever
 * comes first. Once the recording fails, stop() closes the connection and later calls do nothing.
 */
#include "platform/linux/desktop/PointerWarpWatch.h"

#include <X11/Xproto.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/recordconst.h>
#include <glib-unix.h>
#include <xcb/record.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

void logUnwatched(const std::string& why) {
    log::write("Input: " + why + "; a pointer another program moves is seen at the next input or desktop change");
}

// The core warp and XInput 2's, of every client present and to come.
bool createRecording(xcb_connection_t* connection, xcb_record_context_t context, std::uint8_t xiOpcode) {
    // Ranges left at zero record nothing. Giving the same first and last number narrows a range to
    // one request; an extension's request needs both its major opcode and its minor number.
    xcb_record_range_t ranges[2] = {};
    ranges[0].core_requests = {X_WarpPointer, X_WarpPointer};
    ranges[1].ext_requests = {{xiOpcode, xiOpcode}, {X_XIWarpPointer, X_XIWarpPointer}};
    // RECORD expects the version to be negotiated before its other requests. The reply has no use
    // here beyond being freed.
    std::free(xcb_record_query_version_reply(connection, xcb_record_query_version(connection, 1, 13), nullptr));
    const xcb_record_client_spec_t everyone = XRecordAllClients;
    // The checked form waits for the server's verdict, so a refused context is known before
    // anything is enabled.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_record_create_context_checked(connection, context, 0, 1, 2, &everyone, ranges));
    std::free(error);
    return !error;
}

}  // namespace

std::unique_ptr<PointerWarpWatch> PointerWarpWatch::start(const char* displayName, std::uint8_t xiOpcode,
                                                          std::function<void()> warped) {
    // The recording takes the connection over: it can carry nothing else.
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    // xcb_connect returns an object even on failure, so the error state is tested instead of null,
    // and the failed connection still has to be released.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        logUnwatched("no connection of its own to the X display");
        return nullptr;
    }
    const xcb_query_extension_reply_t* record = xcb_get_extension_data(connection, &xcb_record_id);
    const xcb_record_context_t context = xcb_generate_id(connection);
    if (!record || !record->present || !createRecording(connection, context, xiOpcode)) {
        xcb_disconnect(connection);
        logUnwatched("the X server records no requests (no RECORD extension)");
        return nullptr;
    }
    // The sequence number is kept because this one request gets many replies, each polled for by
    // that number. The flush sends it now, as nothing else is written here that would push it out.
    const unsigned int recording = xcb_record_enable_context(connection, context).sequence;
    xcb_flush(connection);
    return std::unique_ptr<PointerWarpWatch>(new PointerWarpWatch(connection, recording, std::move(warped)));
}

PointerWarpWatch::PointerWarpWatch(xcb_connection_t* connection, unsigned int recording, std::function<void()> warped)
    : connection_(connection), recording_(recording), warped_(std::move(warped)) {
    // GLib holds a bare pointer to this object until the source is removed. Hang-up and error wake
    // it too, so that catchUp() notices a lost connection.
    watch_ = SourceId(g_unix_fd_add(xcb_get_file_descriptor(connection_), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                    &PointerWarpWatch::readable, this));
}

// Closing is enough: the server ends the recording and frees its context with the connection.
PointerWarpWatch::~PointerWarpWatch() {
    // The source goes first, so the main loop does not poll a descriptor that is already closed.
    watch_.reset();
    if (connection_) xcb_disconnect(connection_);
}

gboolean PointerWarpWatch::readable(gint, GIOCondition, gpointer self) {
    auto* watch = static_cast<PointerWarpWatch*>(self);
    watch->catchUp();
    // catchUp() may have ended in stop(), which empties watch_; the source must then not run
    // again.
    return watch->watch_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void PointerWarpWatch::catchUp() {
    if (!connection_) return;
    // Every recorded request comes back as one more reply to the enabling request.
    bool warped = false;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // The poll also succeeds with a null reply, when an error came or the replies have ended,
    // hence the second test.
    while (xcb_poll_for_reply(connection_, recording_, &reply, &error) && reply) {
        // The reply that marks the start of the recording has another category and is not taken
        // for a warp.
        warped |= static_cast<xcb_record_enable_context_reply_t*>(reply)->category == XRecordFromClient;
        std::free(reply);
        reply = nullptr;
    }
    // However many warps were drained, the callback runs once.
    if (warped) warped_();
    if (error) {
        std::free(error);
        stop("the X server stopped recording pointer warps");
    } else if (xcb_connection_has_error(connection_)) {
        stop("the connection recording pointer warps broke");
    }
}

// Called only from catchUp(), while the connection is open. The null pointer left at the end makes
// later catchUp() calls return at once and keeps the destructor from disconnecting twice.
void PointerWarpWatch::stop(const char* why) {
    logUnwatched(why);
    // Said once: the watch is gone and the change it may have missed is counted.
    warped_();
    watch_ = SourceId();
    xcb_disconnect(connection_);
    connection_ = nullptr;
}

}  // namespace kestrune::platform::linuxdesktop
