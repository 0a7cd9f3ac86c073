/*
 * Runs a private D-Bus server on a Unix socket through which web processes call the host. A
 * connection first passes the credential check, then gets a Peer with the host object registered
 * on it, and must send Register with the right token before other methods are served. Calls are
 * passed to the PageBridgeClient and answered from its result. While a handler runs, its
 * connection is kept in waiting_ under the page number, and evaluate uses it to send JavaScript
 * back to that page.
 */
#include "platform/linux/web/PageBridgeServer.h"

#include <sys/random.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <cstdio>

#include "Library/Log.h"
#include "platform/linux/web/BridgeProtocol.h"
#include "platform/linux/web/DescriptorVariant.h"

namespace kestrune::platform::linuxdesktop {

// One per connection, held by unique_ptr in peers_ so its address stays fixed when the vector
// grows: GDBus keeps that address as user data. Reverse destruction drops the signal and the
// registered object before the connection they belong to.
struct PageBridgeServer::Peer {
    PageBridgeServer* server;
    GObjectRef<GDBusConnection> connection;
    RegisteredObject object;
    SignalConnection closed;
    bool registered = false;
};

namespace {

// Turns 16 random bytes into 32 lowercase hex digits; byte 10 becomes "0a", so the length is
// constant. A short read counts as failure.
std::optional<std::string> randomToken() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return std::nullopt;
    std::string token;
    // Two digits and the terminating zero.
    char hex[3];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

// Only the same user, and only by its credentials on the socket.
gboolean authorizePeer(GDBusAuthObserver*, GIOStream*, GCredentials* credentials, gpointer) {
    if (!credentials) return FALSE;
    GErrorHolder error;
    // On failure the returned uid is meaningless, so the error is tested before the comparison.
    const uid_t uid = g_credentials_get_unix_user(credentials, error.out());
    if (error || uid != getuid()) {
        log::write("Web view bridge: a peer of another user was turned away");
        return FALSE;
    }
    return TRUE;
}

// EXTERNAL is the D-Bus mechanism that relies on the socket's credentials; refusing the others
// rules out cookie and anonymous logins.
gboolean allowExternalOnly(GDBusAuthObserver*, const gchar* mechanism, gpointer) {
    return g_strcmp0(mechanism, "EXTERNAL") == 0;
}

// D-Bus has no null value, so an optional travels as an array of zero or one variants. The result
// is floating and is taken over by the g_variant_new call in serve.
GVariant* optionalVariant(const std::optional<Descriptor>& value) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
    if (value) g_variant_builder_add(&builder, "v", variantFromDescriptor(*value));
    return g_variant_builder_end(&builder);
}

// Nothing for an empty list; a malformed value is logged and also nothing.
std::optional<Descriptor> fromOptionalVariant(GVariant* list, bool& malformed) {
    // Returns without touching malformed, so the caller must set it to false beforehand.
    if (g_variant_n_children(list) == 0) return std::nullopt;
    // An element of "av" is itself a variant box, hence two steps to the value. Both calls return
    // a new reference that has to be released.
    GVariant* boxed = g_variant_get_child_value(list, 0);
    GVariant* inner = g_variant_get_variant(boxed);
    auto value = descriptorFromVariant(inner);
    g_variant_unref(inner);
    g_variant_unref(boxed);
    malformed = !value;
    return value;
}

}  // namespace

// Each failure returns early and leaves clientAddress_ unset, while the object stays usable:
// evaluate still answers with nullopt and the destructor skips what was never made.
PageBridgeServer::PageBridgeServer(PageBridgeClient& client)
    : client_(client), cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    auto token = randomToken();
    std::string folderTemplate = std::string(g_get_user_runtime_dir()) + "/kestrune-bridge-XXXXXX";
    // Replaces the six X characters in place, so it needs a writable buffer; the returned pointer
    // refers to that same buffer. Mode 0700 keeps other users out of the folder.
    gchar* folder = g_mkdtemp_full(folderTemplate.data(), 0700);
    if (!token || !folder) {
        log::write("Web view bridge: no private socket folder or token; pages lack Kestrune");
        return;
    }
    folder_ = folder;
    token_ = *token;
    observer_ = GObjectRef<GDBusAuthObserver>::adopt(g_dbus_auth_observer_new());
    // Connected before the server exists, so the checks are in place for the first connection.
    authorize_ = SignalConnection(observer_.get(), g_signal_connect(observer_.get(), "authorize-authenticated-peer",
                                                                    G_CALLBACK(authorizePeer), nullptr));
    allowMechanism_ = SignalConnection(
        observer_.get(), g_signal_connect(observer_.get(), "allow-mechanism", G_CALLBACK(allowExternalOnly), nullptr));
    gchar* guid = g_dbus_generate_guid();
    const std::string address = "unix:path=" + folder_ + "/bridge";
    GErrorHolder error;
    GDBusServer* server =
        g_dbus_server_new_sync(address.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, observer_.get(), nullptr, error.out());
    g_free(guid);
    if (!server) {
        log::write(std::string("Web view bridge: the server does not start: ") + error.message() +
                   "; pages lack Kestrune");
        return;
    }
    // Kept until the destructor, because each new connection registers the first interface
    // described here.
    hostInfo_ = g_dbus_node_info_new_for_xml(bridge::hostIntrospection, nullptr);
    server_ = GObjectRef<GDBusServer>::adopt(server);
    // Connected before the start, since a connection arriving without a handler would be dropped.
    newConnection_ =
        SignalConnection(server, g_signal_connect(server, "new-connection", G_CALLBACK(onNewConnection), this));
    g_dbus_server_start(server);
    clientAddress_ = g_dbus_server_get_client_address(server);
}

PageBridgeServer::~PageBridgeServer() {
    // Pending Evaluate calls end as cancelled and give nullopt to their callbacks, which own their
    // data and do not touch this object.
    g_cancellable_cancel(cancellable_.get());
    newConnection_.reset();
    if (server_) g_dbus_server_stop(server_.get());
    for (auto& peer : peers_) {
        // The signal goes first: a close reported during this loop would otherwise reach
        // servePeerClosed and erase from peers_ while it is being walked.
        peer->closed.reset();
        peer->object.reset();
        g_dbus_connection_close_sync(peer->connection.get(), nullptr, nullptr);
    }
    peers_.clear();
    server_.reset();
    if (hostInfo_) g_dbus_node_info_unref(hostInfo_);
    if (!folder_.empty()) {
        // The socket file goes first because rmdir removes only empty folders.
        g_remove((folder_ + "/bridge").c_str());
        g_rmdir(folder_.c_str());
    }
}

gboolean PageBridgeServer::onNewConnection(GDBusServer*, GDBusConnection* connection, gpointer self) {
    auto& server = *static_cast<PageBridgeServer*>(self);
    auto peer = std::make_unique<Peer>();
    peer->server = &server;
    // The server keeps no reference after the signal, so without this one the connection would be
    // closed.
    peer->connection = GObjectRef<GDBusConnection>::retain(connection);
    static const GDBusInterfaceVTable vtable{&PageBridgeServer::onMethodCall, nullptr, nullptr, {}};
    GErrorHolder error;
    const guint id = g_dbus_connection_register_object(connection, bridge::hostPath, server.hostInfo_->interfaces[0],
                                                       &vtable, peer.get(), nullptr, error.out());
    if (!id) {
        log::write(std::string("Web view bridge: cannot serve a page process: ") + error.message());
        return FALSE;
    }
    peer->object = RegisteredObject(connection, id);
    peer->closed = SignalConnection(
        connection,
        g_signal_connect(connection, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                             auto* closing = static_cast<Peer*>(data);
                             closing->server->servePeerClosed(*closing);
                         }),
                         peer.get()));
    server.peers_.push_back(std::move(peer));
    return TRUE;
}

void PageBridgeServer::servePeerClosed(Peer& peer) {
    // Destroys the Peer, so neither the caller nor this method may use the reference afterwards.
    std::erase_if(peers_, [&peer](const std::unique_ptr<Peer>& each) { return each.get() == &peer; });
}

void PageBridgeServer::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& peer = *static_cast<Peer*>(data);
    peer.server->serve(peer, method, parameters, invocation);
}

void PageBridgeServer::serve(Peer& peer, const std::string& method, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
    if (method == "Register") {
        const gchar* token = nullptr;
        // "&s" borrows the string from parameters, so it is not freed.
        g_variant_get(parameters, "(&s)", &token);
        // Without a token of its own the host refuses every registration.
        if (token_.empty() || token_ != token) {
            log::write("Web view bridge: a page process presented a wrong token; turned away");
            g_dbus_method_invocation_return_dbus_error(invocation, "org.kestrune.Error.Token", "wrong token");
            return;
        }
        // Holds for this connection alone; a new one has to register again.
        peer.registered = true;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (!peer.registered) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.kestrune.Error.Token", "not registered");
        return;
    }
    if (method == "IsBridged") {
        guint64 page = 0;
        const gchar* frame = nullptr;
        const gchar* mainFrame = nullptr;
        g_variant_get(parameters, "(t&s&s)", &page, &frame, &mainFrame);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(b)", client_.isBridged(page, frame, mainFrame)));
    } else if (method == "RunHandler") {
        guint64 page = 0;
        const gchar* frame = nullptr;
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        // "@av" hands over a new reference, unlike the borrowed strings, so value is released
        // below.
        g_variant_get(parameters, "(t&s&s@av)", &page, &frame, &name, &value);
        bool malformed = false;
        std::optional<Descriptor> argument = fromOptionalVariant(value, malformed);
        g_variant_unref(value);
        if (malformed) log::write("Web view bridge: a malformed value from a page; sent without it");
        // Copies: the page's connection may close while the handler runs.
        const std::string frameURL = frame;
        const std::string handler = name;
        GObjectRef<GDBusConnection> connection = peer.connection;
        // Returning a value consumes one reference; this extra one is released after the reply.
        g_object_ref(invocation);
        // The list works as a stack for nested calls. If a page calls again while its first
        // handler runs, the size goes 1, 2, then back to 1 when the inner call ends, so each call
        // removes its own entry.
        waiting_[page].push_back(connection);
        const std::optional<Descriptor> answer = client_.runHandler(page, frameURL, handler, std::move(argument));
        auto& calls = waiting_[page];
        calls.pop_back();
        // isWaiting tests only whether the key exists, so an empty list must not stay behind.
        if (calls.empty()) waiting_.erase(page);
        // Dropped by GDBus when the page's process is gone.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@av)", optionalVariant(answer)));
        g_object_unref(invocation);
    } else if (method == "WillSendRequest") {
        guint64 page = 0;
        const gchar* frame = nullptr;
        const gchar* url = nullptr;
        g_variant_get(parameters, "(t&s&s)", &page, &frame, &url);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(b)", client_.willSendRequest(page, frame, url)));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.kestrune.Error.Unknown", "unknown method");
    }
}

bool PageBridgeServer::isWaiting(std::uint64_t page) const { return waiting_.contains(page); }

// Reaches a page only while one of its RunHandler calls is open, using the newest connection.
// Otherwise done runs at once, before this method returns, so callers must cope with both
// immediate and later answers.
void PageBridgeServer::evaluate(std::uint64_t page, const std::string& script,
                                std::function<void(std::optional<std::string>)> done) {
    const auto calls = waiting_.find(page);
    if (calls == waiting_.end()) {
        done(std::nullopt);
        return;
    }
    // The C callback carries a single pointer, so the function moves to the heap; the callback
    // puts it in a unique_ptr, which frees it on each return path.
    auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_dbus_connection_call(
        calls->second.back().get(), nullptr, bridge::pagePath, bridge::pageInterface, "Evaluate",
        g_variant_new("(ts)", guint64(page), script.c_str()), G_VARIANT_TYPE("(ss)"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable_.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(std::optional<std::string>)>> callback(
                static_cast<std::function<void(std::optional<std::string>)>*>(data));
            GErrorHolder error;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
            if (!reply) {
                // Cancelling is part of the normal shutdown and is not logged.
                if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                    log::write(std::string("Web view bridge: a waiting page did not run the JavaScript: ") +
                               error.message());
                (*callback)(std::nullopt);
                return;
            }
            const gchar* text = nullptr;
            const gchar* exception = nullptr;
            g_variant_get(reply, "(&s&s)", &text, &exception);
            // An empty exception string means nothing was thrown; after a throw the text is still
            // delivered.
            if (*exception) log::write(std::string("Web view: the JavaScript threw ") + exception);
            // Copied before the reply is released, because text points into it.
            std::string answer = text;
            g_variant_unref(reply);
            (*callback)(std::move(answer));
        },
        pending);
}

}  // namespace kestrune::platform::linuxdesktop
