/*
 * Sends Growl notifications over GNTP to a server on the same machine and reports clicks to a
 * delegate. notify queues a notification until the host is registered; registrationAnswered then
 * sends the queue, and later ones go out directly. Each message has its own Request and
 * connection, kept in open_: start connects and writes, readMore and take collect and parse
 * responses, answer handles the first one and callback the one after it. An accepted notification
 * keeps its connection open for that callback. A request must leave open_ and be closed, which
 * clears its owner, before its steps stop reaching the GntpGrowl.
 */
#include "platform/linux/notify/GntpGrowl.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "Library/Log.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/api/UserNotificationCenter.h"
#include "platform/linux/notify/GntpMessages.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr std::uint16_t kDefaultPort = 23053;
constexpr guint kAnswerTimeoutSeconds = 5;
constexpr int kUnknownApplicationError = 401;

std::uint16_t portFromEnvironment() {
    const char* text = std::getenv("KESTRUNE_GNTP_PORT");
    // An unset and an empty variable both mean the default, without a log line.
    if (!text || !*text) return kDefaultPort;
    const std::string_view value(text);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole text must be a number from 1 to 65535: "23053x" stops before the end, "70000" is
    // out of range and "-1" does not parse as unsigned.
    if (error != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535) {
        log::write("Growl: KESTRUNE_GNTP_PORT '" + std::string(value) + "' is no port; using 23053");
        return kDefaultPort;
    }
    return std::uint16_t(port);
}

// GNTP servers on Linux decode PNG; the icon may be in any format gdk-pixbuf reads.
std::optional<std::string> pngFromImage(const Image& image) {
    GObjectRef<GdkPixbufLoader> loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    const auto [width, height] = image.size();
    // Has to come before the first write, since the loader fixes the size while it reads. A size
    // below 1 leaves the image's own.
    if (width >= 1 && height >= 1) gdk_pixbuf_loader_set_size(loader.get(), int(width), int(height));
    const std::string& bytes = image.encoded();
    GErrorHolder error;
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error.out());
    // The loader must be closed even after a failed write. It then gets no error slot, because
    // error already holds the first failure and a GError must not be overwritten.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
    // The pixbuf belongs to the loader, which therefore has to live until the PNG is written.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    gchar* png = nullptr;
    gsize size = 0;
    if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", error.out(), nullptr)) {
        log::write("Growl: the icon of " + image.source() + " cannot be sent: " + error.message());
        // The caller then sends the notification without an icon.
        return std::nullopt;
    }
    std::string encoded(png, size);
    g_free(png);
    return encoded;
}

}  // namespace

// One connection to the server: a REGISTER, or a NOTIFY and then its callback. Every
// asynchronous step holds a reference, so a request that the facility forgot lives on until
// its cancelled step returns.
struct GntpGrowl::Request : std::enable_shared_from_this<Request> {
    GntpGrowl* owner = nullptr;  // none once closed
    std::optional<Pending> notification;  // none for a REGISTER
    std::string message;
    // Bytes read but not yet parsed, as a response may arrive in pieces.
    std::string received;
    // The target of the asynchronous read. It is part of the request, so the reference the read
    // holds keeps it valid.
    char chunk[4096];
    // Tells the two responses apart: false until the server's first response, after which the next
    // one is taken as the callback.
    bool answered = false;
    GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    GObjectRef<GSocketClient> client;
    GObjectRef<GSocketConnection> connection;
    SourceId answerTimeout;

    std::string what() const {
        return notification ? "the notification \"" + notification->shown.notification.title + "\"" : "the registration";
    }
    void start(std::uint16_t port);
    void failed(const std::string& reason);
    void readMore();
    void take(std::string_view bytes);
    void answer(const gntp::Response& response);
    void callback(const gntp::Response& response);
    // Stops every step and closes the connection; the owner forgets it first.
    void close();
};

namespace {

using RequestPtr = std::shared_ptr<GntpGrowl::Request>;

// Puts one reference on the heap for one asynchronous step. That step's callback must pass it to
// release exactly once, or the request leaks.
gpointer hold(const RequestPtr& request) { return new RequestPtr(request); }

// The request a step was started for, or none when it was closed meanwhile.
RequestPtr release(gpointer data) {
    std::unique_ptr<RequestPtr> holder(static_cast<RequestPtr*>(data));
    return (*holder)->owner ? *holder : nullptr;
}

}  // namespace

void GntpGrowl::Request::start(std::uint16_t port) {
    client = GObjectRef<GSocketClient>::adopt(g_socket_client_new());
    // Only the loopback address: the host never sends a script's texts off the machine.
    GObjectRef<GSocketAddress> address =
        GObjectRef<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", port));
    // One limit for connecting, sending and the first answer together; answer() stops it, so the
    // wait for a click has none. The timer gets a bare pointer, as answerTimeout is a member and
    // close() resets it.
    answerTimeout = SourceId(g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kAnswerTimeoutSeconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Request*>(data);
            self->answerTimeout.reset();  // removing the source that runs is allowed
            self->failed("no answer within 5 seconds");
            return G_SOURCE_REMOVE;
        },
        this, nullptr));
    g_socket_client_connect_async(
        client.get(), G_SOCKET_CONNECTABLE(address.get()), cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GErrorHolder error;
            GSocketConnection* connected = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, error.out());
            // Called before each way out, so the held reference is freed even when the step failed
            // or the request was closed.
            RequestPtr self = release(data);
            if (!self) {
                // The connection was made although the request was closed meanwhile; nobody else
                // owns it, so it is dropped here.
                if (connected) g_object_unref(connected);
                return;
            }
            if (!connected) return self->failed(std::string("cannot connect: ") + error.message());
            self->connection = GObjectRef<GSocketConnection>::adopt(connected);
            // The text is not copied for the write. It stays valid because the request that owns
            // it is held until the write returns.
            g_output_stream_write_all_async(
                g_io_stream_get_output_stream(G_IO_STREAM(connected)), self->message.data(), self->message.size(),
                G_PRIORITY_DEFAULT, self->cancellable.get(),
                [](GObject* stream, GAsyncResult* result, gpointer data) {
                    GErrorHolder error;
                    const bool written = g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr,
                                                                          error.out());
                    RequestPtr self = release(data);
                    if (!self) return;
                    if (!written) return self->failed(std::string("cannot send: ") + error.message());
                    self->readMore();
                },
                hold(self));
        },
        hold(shared_from_this()));
}

void GntpGrowl::Request::readMore() {
    g_input_stream_read_async(
        g_io_stream_get_input_stream(G_IO_STREAM(connection.get())), chunk, sizeof chunk, G_PRIORITY_DEFAULT,
        cancellable.get(),
        [](GObject* stream, GAsyncResult* result, gpointer data) {
            GErrorHolder error;
            const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, error.out());
            RequestPtr self = release(data);
            if (!self) return;
            if (count < 0) return self->failed(std::string("cannot read: ") + error.message());
            // Zero bytes mean the server has closed its side. Before the first answer that is a
            // failure, later it just ends the wait.
            if (count == 0) {
                if (!self->answered) return self->failed("the server closed the connection without an answer");
                // The server let the notification go without telling how.
                self->owner->forget(self->notification->shown.id);
                return;
            }
            self->take(std::string_view(self->chunk, std::size_t(count)));
        },
        hold(shared_from_this()));
}

void GntpGrowl::Request::take(std::string_view bytes) {
    received.append(bytes);
    // Handling a response takes the request out of open_, so this reference keeps it alive for the
    // loop's next test of owner.
    const RequestPtr self = shared_from_this();
    // One read may bring the answer and the callback together: the first round takes the answer,
    // the second the callback. The loop ends when a response has closed the request.
    while (owner) {
        const gntp::ParsedResponse parsed = gntp::parseResponse(received);
        // Leaves the loop with the rest still in received. There is never more than one read under
        // way, so chunk is not shared.
        if (parsed.status == gntp::ParsedResponse::Status::incomplete) return readMore();
        if (parsed.status == gntp::ParsedResponse::Status::malformed) return failed("the answer is not GNTP");
        received.erase(0, parsed.consumed);
        if (!answered)
            answer(parsed.response);
        else
            callback(parsed.response);
    }
}

void GntpGrowl::Request::answer(const gntp::Response& response) {
    answered = true;
    answerTimeout.reset();
    // Kept in a local, since close() clears owner and the calls after it still need the GntpGrowl.
    GntpGrowl* growl = owner;
    const RequestPtr self = shared_from_this();
    if (response.kind == gntp::Response::Kind::callback) return failed("the server answered with a callback");
    // Stays 0 when the header is missing or holds no number, and so does not count as the unknown
    // application error.
    int code = 0;
    if (response.kind == gntp::Response::Kind::error) {
        const std::string* codeText = response.header("Error-Code");
        const std::string* description = response.header("Error-Description");
        if (codeText) std::from_chars(codeText->data(), codeText->data() + codeText->size(), code);
        log::write("Growl: the server refused " + what() + ": error " + (codeText ? *codeText : "?") + " " +
                   (description ? *description : ""));
    }
    const bool accepted = response.kind == gntp::Response::Kind::ok;
    if (!notification) {
        // The request is taken out and closed first, because registrationAnswered opens new
        // requests in the same list.
        growl->forgetRequest(this);
        close();
        growl->registrationAnswered(accepted);
    } else if (!accepted) {
        // Copied out before the request is closed, so it can be queued and sent again.
        Pending pending = *notification;
        growl->forgetRequest(this);
        close();
        growl->notificationFailed(std::move(pending), code == kUnknownApplicationError);
    } else {
        // Only now does this notification count as waiting for a click, so the limit is checked
        // here.
        growl->closeOldestBeyondLimit();
    }
}

void GntpGrowl::Request::callback(const gntp::Response& response) {
    // Taken first and used throughout, as each branch below ends by closing this request.
    const std::uint32_t id = notification->shown.id;
    const std::string* context = response.header("Notification-Callback-Context");
    const std::string* result = response.header("Notification-Callback-Result");
    // Only the context this notification was sent with acts on its record.
    if (response.kind != gntp::Response::Kind::callback || !context || *context != std::to_string(id) || !result) {
        log::write("Growl: an unexpected answer about " + what() + "; it is forgotten");
        owner->forget(id);
    } else if (gntp::isClickResult(*result)) {
        owner->clicked(id);
    } else {
        // Closed or timed out without a click: the record goes and the delegate is not told.
        owner->forget(id);
    }
}

void GntpGrowl::Request::failed(const std::string& reason) {
    GntpGrowl* growl = owner;
    // A request that was closed already has nothing more to report, so a late failure is ignored.
    if (!growl) return;
    const RequestPtr self = shared_from_this();  // the owner lets go of it here
    if (!notification) {
        log::write("Growl: " + what() + " failed: " + reason);
        growl->forgetRequest(this);
        close();
        // Drops the notifications that waited for this registration.
        growl->registrationAnswered(false);
        return;
    }
    if (!answered) {
        log::write("Growl: " + reason + "; " + what() + " is dropped");
        // A server that is gone forgets the registration with it.
        growl->registered_ = false;
    } else {
        log::write("Growl: " + reason + " while waiting for a click on " + what());
    }
    // Also closes the request, so the connection and the timer go with it.
    growl->forget(notification->shown.id);
}

void GntpGrowl::Request::close() {
    // Cleared before the cancel, so that steps which return from now on get none from release and
    // do not touch the GntpGrowl.
    owner = nullptr;
    answerTimeout.reset();
    g_cancellable_cancel(cancellable.get());
    if (connection) g_io_stream_close_async(G_IO_STREAM(connection.get()), G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
}

// Port 0 means not given: the environment decides, then the default.
GntpGrowl::GntpGrowl(std::uint16_t port) : port_(port ? port : portFromEnvironment()) {}

GntpGrowl::~GntpGrowl() {
    // close() leaves open_ alone, so the loop is valid. Steps still under way hold their own
    // references and find no owner.
    for (const auto& request : open_) request->close();
}

Handle GntpGrowl::setDelegate(GrowlDelegate delegate) {
    delegate_ = std::move(delegate);
    return Handle([this] { delegate_ = {}; });
}

void GntpGrowl::notify(GrowlNotification notification) {
    // The new id also travels as the callback context, by which callback() checks the server's
    // later response.
    Pending pending{{nextNotificationPostingNumber(), ++lastId_, std::move(notification)}};
    if (registered_) return sendNotification(std::move(pending));
    waitingForRegistration_.push_back(std::move(pending));
    // Three calls before the server answers make one REGISTER; the three notifications follow once
    // it is accepted.
    if (!registering_) sendRegistration();
}

void GntpGrowl::sendRegistration() {
    // Without the delegate's dictionary nothing is sent: the notifications stay queued and the
    // next notify tries again.
    if (!delegate_.registrationDictionaryForGrowl) return;
    // Set before the delegate is asked, so a notify from inside that call only joins the queue.
    registering_ = true;
    // Kept beyond this request, because each later NOTIFY carries its application name.
    registration_ = delegate_.registrationDictionaryForGrowl();
    auto request = std::make_shared<Request>();
    request->owner = this;
    request->message = gntp::registerRequest(*registration_);
    open_.push_back(request);
    request->start(port_);
}

void GntpGrowl::registrationAnswered(bool registered) {
    registering_ = false;
    registered_ = registered;
    // The queue is emptied before the loop, so it can be filled again without disturbing the one
    // being worked through.
    std::vector<Pending> waiting = std::exchange(waitingForRegistration_, {});
    for (Pending& pending : waiting) {
        if (registered)
            sendNotification(std::move(pending));
        else
            log::write("Growl: not registered; the notification \"" + pending.shown.notification.title + "\" is dropped");
    }
}

void GntpGrowl::sendNotification(Pending pending) {
    std::optional<std::string> png;
    if (pending.shown.notification.icon) png = pngFromImage(*pending.shown.notification.icon);
    auto request = std::make_shared<Request>();
    request->owner = this;
    // Built before pending is moved into the request below.
    request->message = gntp::notifyRequest(registration_ ? registration_->applicationName : std::string(),
                                           pending.shown.id, pending.shown.notification, png);
    request->notification = std::move(pending);
    open_.push_back(request);
    request->start(port_);
}

void GntpGrowl::notificationFailed(Pending pending, bool unknownApplication) {
    // Other errors end the notification here; answer() has already logged them.
    if (!unknownApplication) return;
    // The server forgot the host (it restarted, or its user removed the application): register
    // again and send this one once more.
    registered_ = false;
    // One more try only: the first unknown application error queues it behind a new REGISTER, the
    // second drops it. registered_ is false in both cases, so the next notify registers again.
    if (pending.retried) {
        log::write("Growl: the notification \"" + pending.shown.notification.title + "\" is dropped");
        return;
    }
    pending.retried = true;
    waitingForRegistration_.push_back(std::move(pending));
    // When several notifications are refused at once, the first starts the registration and the
    // others wait for it.
    if (!registering_) sendRegistration();
}

// Only takes it off the list. The caller must hold a reference of its own and close the request
// itself.
void GntpGrowl::forgetRequest(const Request* request) {
    std::erase_if(open_, [request](const auto& open) { return open.get() == request; });
}

void GntpGrowl::forget(std::uint32_t id) {
    const auto found = std::find_if(open_.begin(), open_.end(), [id](const auto& request) {
        return request->notification && request->notification->shown.id == id;
    });
    if (found == open_.end()) return;
    // Held across the erase, which may drop the last other reference, so close() still has a
    // request to work on.
    const RequestPtr request = *found;
    open_.erase(found);
    request->close();
}

void GntpGrowl::clicked(std::uint32_t id) {
    const auto found = std::find_if(open_.begin(), open_.end(), [id](const auto& request) {
        return request->notification && request->notification->shown.id == id;
    });
    if (found == open_.end()) return;
    // Copied first, because forget may destroy the request that holds it.
    const Value clickContext = (*found)->notification->shown.notification.clickContext;
    // Done before the delegate is called, which may post again and change open_.
    forget(id);
    if (delegate_.growlNotificationWasClicked) delegate_.growlNotificationWasClicked(clickContext);
}

void GntpGrowl::closeOldestBeyondLimit() {
    // Counts accepted notifications only; registrations and those still without an answer do not
    // use up the limit.
    std::size_t waiting = std::count_if(open_.begin(), open_.end(),
                                        [](const auto& request) { return request->notification && request->answered; });
    while (waiting > kMaxWaitingForCallbacks) {
        // Requests are appended as they are sent, so the first match is the oldest. One is sure to
        // exist while waiting is above the limit.
        const auto oldest = std::find_if(open_.begin(), open_.end(),
                                         [](const auto& request) { return request->notification && request->answered; });
        log::write("Growl: more than 100 notifications wait for a click; the oldest, \"" +
                   (*oldest)->notification->shown.notification.title + "\", no longer does");
        forget((*oldest)->notification->shown.id);
        --waiting;
    }
}

std::vector<ShownGrowlNotification> GntpGrowl::notifications() const {
    std::vector<ShownGrowlNotification> shown;
    // Those already sent come first, answered or not, then those still waiting for the
    // registration.
    for (const auto& request : open_)
        if (request->notification) shown.push_back(request->notification->shown);
    for (const auto& pending : waitingForRegistration_) shown.push_back(pending.shown);
    return shown;
}

}  // namespace kestrune::platform::linuxdesktop
