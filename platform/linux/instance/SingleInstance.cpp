// One instance per bundle over the session bus. The primary owns the bundle's application id as a
// bus name and serves org.freedesktop.Application (what desktop launchers, gapplication and
// other programs speak) and org.kestrune.Service1 at GApplication's object path. Written on GDBus
// rather than GApplication, whose Activate and Open are answered at once: a request here must be
// held until the launch has finished, refused during shutdown, and its outcome (a service's
// replacement text) returned to the launch that asked.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "Library/Log.h"
#include "platform/api/Instance.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/instance/ApplicationId.h"

namespace kestrune::platform {

using namespace linuxdesktop;

namespace {

// Bounds the whole wait in forward(), including the time the running copy's handler takes, because
// the reply is sent only once that handler returns. The timeout message there spells out the same
// 10 seconds, so change both together.
constexpr int kForwardTimeoutMilliseconds = 10000;
// Sent by refuse() and take() and compared by name in forward(), so both ends must use the same
// string for a launch to tell a quitting copy from other failures.
constexpr const char* kShuttingDown = "org.kestrune.Error.ShuttingDown";

// exportObjects() picks the interfaces by position: index 0 is the Application interface, index 1
// the Service one. GDBus checks incoming arguments against these signatures before calling us,
// which is why take() unpacks them without checking types itself.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/><arg type="s" name="hint" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/><arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
  <interface name="org.kestrune.Service1">
    <method name="Request">
      <arg type="a{sv}" name="offer" direction="in"/><arg type="a{sv}" name="reply" direction="out"/>
    </method>
  </interface>
</node>)XML";

std::string lowercase(std::string text) {
    for (char& c : text) c = char(g_ascii_tolower(c));
    return text;
}

std::optional<std::string> schemeOf(const std::string& argument) {
    // Interned and lower-cased by GLib.
    const char* scheme = g_uri_peek_scheme(argument.c_str());
    // No scheme at the front, as in "notes.txt" or "/tmp/a", which openRequest() then treats as a
    // path.
    if (!scheme) return std::nullopt;
    return std::string(scheme);
}

// Resolved against this process's working directory, so it has to happen before a request goes to
// the running copy, which may have another one. Normalising is purely textual: "/home/a/../b.txt"
// becomes "/home/b.txt" without looking at symbolic links. If the directory cannot be read, the
// path comes back unchanged.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

GVariant* emptyDictionary() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

// Writes a key only for what the offer holds, so the receiver can tell an absent text from an
// empty one. The result is a floating reference, which forward() hands over to the variant it
// builds around it.
GVariant* offerVariant(const ServiceOffer& offer) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (offer.files) {
        std::vector<const gchar*> files;
        for (const auto& file : *offer.files) files.push_back(file.c_str());
        // The length is passed because the vector has no terminating null pointer.
        g_variant_builder_add(&builder, "{sv}", "files", g_variant_new_strv(files.data(), gssize(files.size())));
    }
    if (offer.text) g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(offer.text->c_str()));
    if (offer.url) g_variant_builder_add(&builder, "{sv}", "url", g_variant_new_string(offer.url->c_str()));
    if (offer.replaceClipboard) g_variant_builder_add(&builder, "{sv}", "replaceClipboard", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&builder);
}

// The reverse of offerVariant(). A key that is missing or has an unexpected type fails its lookup
// and leaves the field as ServiceOffer initialises it; unknown keys are ignored.
ServiceOffer offerFromVariant(GVariant* dictionary) {
    ServiceOffer offer;
    GVariantDict dict;
    g_variant_dict_init(&dict, dictionary);
    const gchar** files = nullptr;
    // This format allocates only the array and borrows the strings from the dictionary, so they
    // are copied before it is cleared, and g_free releases the array alone.
    if (g_variant_dict_lookup(&dict, "files", "^a&s", &files)) {
        offer.files.emplace();
        for (const gchar** file = files; *file; ++file) offer.files->push_back(*file);
        g_free(files);
    }
    const gchar* text = nullptr;
    if (g_variant_dict_lookup(&dict, "text", "&s", &text)) offer.text = text;
    if (g_variant_dict_lookup(&dict, "url", "&s", &text)) offer.url = text;
    gboolean clipboard = FALSE;
    if (g_variant_dict_lookup(&dict, "replaceClipboard", "b", &clipboard)) offer.replaceClipboard = clipboard;
    g_variant_dict_clear(&dict);
    return offer;
}

// The primary's end of the channel. Calls come in through methodCall() and take(), wait in
// pending_, and are answered one at a time by drain() once serve() has set a handler, or by
// refuse() when the application quits. Each invocation must be answered exactly once, since
// answering gives up its reference. The registrations hold a plain pointer to this object, so they
// must end before it does.
class BusInstance : public InstanceChannel {
public:
    BusInstance(GDBusConnection* bus, std::string id, std::vector<std::string> schemes)
        : bus_(GObjectRef<GDBusConnection>::retain(bus)), id_(std::move(id)), schemes_(std::move(schemes)) {}

    ~BusInstance() override {
        // Callers still waiting get their answer first, then the objects go, and the name last.
        // Once the name is free, another launch can become primary.
        refuse();
        object_.reset();
        service_.reset();
        // claimInstance() also destroys an instance that lost the race for the name; that one has
        // nothing to release.
        if (owned_)
            g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id_.c_str()),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    }

    // Exports the objects first, so a request arriving as soon as the name is ours finds them.
    bool exportObjects() {
        GErrorHolder error;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, error.out());
        if (!node) return false;
        static const GDBusInterfaceVTable vtable{&BusInstance::methodCall, nullptr, nullptr, {}};
        const std::string path = objectPathForApplicationId(id_);
        // The second registration is tried only if the first succeeded, so the error holder is
        // filled at most once.
        object_ = RegisteredObject(bus_.get(), g_dbus_connection_register_object(bus_.get(), path.c_str(),
                                                                                 node->interfaces[0], &vtable, this,
                                                                                 nullptr, error.out()));
        if (object_)
            service_ = RegisteredObject(bus_.get(), g_dbus_connection_register_object(bus_.get(), path.c_str(),
                                                                                      node->interfaces[1], &vtable,
                                                                                      this, nullptr, error.out()));
        // The registrations keep their own references to the interface descriptions, so the node
        // can be dropped here.
        g_dbus_node_info_unref(node);
        if (!object_ || !service_) log::write(std::string("Instance: cannot serve ") + path + ": " + error.message());
        return object_ && service_;
    }
    void setOwned() { owned_ = true; }

    // Requests can arrive between owning the name and this call; they have been queued, and
    // drain() runs the handler on them before serve() returns.
    void serve(std::function<InstanceReply(const InstanceRequest&)> handler) override {
        handler_ = std::move(handler);
        drain();
    }

    // Final, as nothing clears refusing_ again. A request whose handler is running has already
    // left the queue, so it still gets its normal reply from drain().
    void refuse() override {
        refusing_ = true;
        while (!pending_.empty()) {
            g_dbus_method_invocation_return_dbus_error(pending_.front().invocation, kShuttingDown,
                                                       "the application is quitting");
            pending_.pop_front();
        }
    }

    void answerLateRequests() override {
        // Refusing comes first, so that take() turns away whatever the loop delivers below. The
        // iterations do not block: they end when nothing is ready, or after 100 so that a steady
        // stream of events cannot hold up quitting.
        refuse();
        // The calls wait in the main context until it turns; a bounded turn answers them.
        for (int turns = 0; turns < 100 && g_main_context_iteration(nullptr, FALSE); ++turns) {
        }
    }

private:
    // Holds the unanswered invocation together with its request; service records whether the
    // caller expects a dictionary or an empty reply.
    struct Pending {
        GDBusMethodInvocation* invocation;
        InstanceRequest request;
        bool service;
    };

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<BusInstance*>(self)->take(interface, method, parameters, invocation);
    }

    void take(const std::string& interface, const std::string& method, GVariant* parameters,
              GDBusMethodInvocation* invocation) {
        if (refusing_) {
            g_dbus_method_invocation_return_dbus_error(invocation, kShuttingDown, "the application is quitting");
            return;
        }
        // Activate matches none of the branches below and so keeps InstanceRequest's default kind.
        InstanceRequest request;
        if (interface == "org.kestrune.Service1") {
            GVariant* offer = g_variant_get_child_value(parameters, 0);
            request.kind = InstanceRequest::Kind::service;
            request.offer = offerFromVariant(offer);
            g_variant_unref(offer);
        } else if (method == "Open") {
            const gchar** uris = nullptr;
            g_variant_get_child(parameters, 0, "^a&s", &uris);
            std::vector<std::string> arguments;
            for (const gchar** uri = uris; uri && *uri; ++uri) arguments.emplace_back(*uri);
            g_free(uris);
            // The same sorting the sending launch did, now on URIs: those of declared schemes stay
            // URLs, file URIs become paths again, and an empty list becomes a reopen.
            request = openRequest(arguments, schemes_);
        } else if (method == "ActivateAction") {
            const gchar* action = nullptr;
            g_variant_get_child(parameters, 0, "&s", &action);
            // Any other action is answered here with an error and never reaches the queue or the
            // handler.
            if (std::string(action) != "quit") {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "the only action is quit");
                return;
            }
            request.kind = InstanceRequest::Kind::quit;
        }
        pending_.push_back({invocation, std::move(request), interface == "org.kestrune.Service1"});
        drain();
    }

    void drain() {
        // A handler runs the script, which may turn the loop and let more requests in: they
        // queue behind it.
        if (!handler_ || draining_) return;
        // A call that arrives while a handler turns the loop enters take() and drain() again; this
        // flag makes the inner drain() return, and the outer loop picks the request up in order.
        draining_ = true;
        // The flag is read again after each handler, since a handler may itself lead to refuse().
        while (!pending_.empty() && !refusing_) {
            Pending next = pending_.front();
            // Removed before the handler runs, so a refuse() during it cannot answer the same
            // invocation a second time.
            pending_.pop_front();
            const InstanceReply reply = handler_(next.request);
            if (!next.service) {
                // The Application methods declare no output, and null stands for the empty tuple.
                g_dbus_method_invocation_return_value(next.invocation, nullptr);
                continue;
            }
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
            // Without a replacement text the dictionary goes back empty, and forward() leaves
            // replyText unset.
            if (reply.text) g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(reply.text->c_str()));
            g_dbus_method_invocation_return_value(next.invocation, g_variant_new("(a{sv})", &builder));
        }
        draining_ = false;
    }

    GObjectRef<GDBusConnection> bus_;
    std::string id_;
    std::vector<std::string> schemes_;
    RegisteredObject object_, service_;
    std::function<InstanceReply(const InstanceRequest&)> handler_;
    std::deque<Pending> pending_;
    bool refusing_ = false, draining_ = false, owned_ = false;
};

// RequestName's answers.
constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;

// An empty result means the call itself failed, with the reason in error. Losing the name to
// another launch is a successful call, so its code is returned for the caller to compare.
std::optional<guint32> requestName(GDBusConnection* bus, const std::string& id, std::string& error) {
    GErrorHolder failure;
    // DO_NOT_QUEUE (4): two racing launches get one owner, and the other is told at once.
    VariantRef reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "RequestName",
                                                 g_variant_new("(su)", id.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, failure.out()));
    if (!reply) {
        error = failure.message();
        return std::nullopt;
    }
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    return answer;
}

// Only words the failure messages in forward(), for example "the running copy (pid 4711)". The bus
// daemon answers this, not the owner, so it works even when the owner hangs.
std::string ownerDescription(GDBusConnection* bus, const std::string& id) {
    VariantRef reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                 g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(u)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
    if (!reply) return "the running copy";
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    return "the running copy (pid " + std::to_string(pid) + ")";
}

// Sends the request to the name's owner and blocks until it is answered. The role is forwarded
// even on failure, with exitStatus 1 and a message, so a failed delivery is not mistaken for
// running alone.
InstanceClaim forward(GDBusConnection* bus, const std::string& id, InstanceRequest::Kind kind,
                      const InstanceRequest& open, const ServiceOffer& offer) {
    const std::string path = objectPathForApplicationId(id);
    const char* interface = "org.freedesktop.Application";
    const char* method = "Activate";
    GVariant* parameters = nullptr;
    const GVariantType* replyType = nullptr;
    if (kind == InstanceRequest::Kind::service) {
        interface = "org.kestrune.Service1";
        method = "Request";
        parameters = g_variant_new("(@a{sv})", offerVariant(offer));
        replyType = G_VARIANT_TYPE("(a{sv})");
    } else if (kind == InstanceRequest::Kind::open) {
        std::vector<std::string> uris = open.urls;
        for (const auto& file : open.paths) {
            gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
            if (uri) uris.emplace_back(uri);
            g_free(uri);
        }
        std::vector<const gchar*> pointers;
        // These pointers borrow from uris, which must not change until the variant below has
        // copied the strings.
        for (const auto& uri : uris) pointers.push_back(uri.c_str());
        parameters = g_variant_new("(@ass@a{sv})", g_variant_new_strv(pointers.data(), gssize(pointers.size())), "",
                                   emptyDictionary());
        method = "Open";
    } else {
        parameters = g_variant_new("(@a{sv})", emptyDictionary());
    }
    InstanceClaim claim;
    claim.role = InstanceClaim::Role::forwarded;
    GErrorHolder error;
    // Without auto-start, an owner that exits just before this call makes it fail instead of
    // having the bus launch a new copy.
    VariantRef reply(g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), interface, method, parameters, replyType,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kForwardTimeoutMilliseconds, nullptr,
                                                 error.out()));
    if (!reply) {
        claim.exitStatus = 1;
        // Null for errors raised on this side, such as the timeout, so those fall through to the
        // later branches.
        gchar* remote = error.get() ? g_dbus_error_get_remote_error(error.get()) : nullptr;
        if (remote && std::string(remote) == kShuttingDown)
            claim.message = ownerDescription(bus, id) + " is quitting and refused the request";
        else if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            claim.message = ownerDescription(bus, id) + " did not answer within 10 seconds; the request waits there";
        else
            claim.message = "the request did not reach " + ownerDescription(bus, id) + ": " + error.message();
        g_free(remote);
        return claim;
    }
    if (replyType) {
        GVariant* answer = g_variant_get_child_value(reply.get(), 0);
        const gchar* text = nullptr;
        if (g_variant_lookup(answer, "text", "&s", &text)) claim.replyText = text;
        g_variant_unref(answer);
    }
    return claim;
}

}  // namespace

InstanceRequest openRequest(const std::vector<std::string>& arguments, const std::vector<std::string>& declaredSchemes) {
    InstanceRequest request;
    request.kind = arguments.empty() ? InstanceRequest::Kind::reopen : InstanceRequest::Kind::open;
    for (const auto& argument : arguments) {
        const auto scheme = schemeOf(argument);
        const bool declared = scheme && std::any_of(declaredSchemes.begin(), declaredSchemes.end(),
                                                    [&](const std::string& s) { return lowercase(s) == *scheme; });
        if (declared) {
            request.urls.push_back(argument);
        } else if (scheme == "file") {
            gchar* path = g_filename_from_uri(argument.c_str(), nullptr, nullptr);
            if (path) request.paths.emplace_back(path);
            else log::write("Instance: not a file URI, dropped: " + argument);
            g_free(path);
        } else {
            // Also takes arguments with an undeclared scheme, since a file name such as "notes:1"
            // looks like one.
            request.paths.push_back(absolutePath(argument));
        }
    }
    return request;
}

// Ends in one of three ways: primary, with a channel the caller must serve; forwarded, with the
// running copy's answer; or an untouched claim when the bus, the export or the name request fails.
// Kind, arguments and offer matter only for forwarding; a primary's own are left to the caller.
InstanceClaim claimInstance(const std::string& bundleIdentifier, const std::vector<std::string>& declaredSchemes,
                            InstanceRequest::Kind kind, const std::vector<std::string>& arguments,
                            const ServiceOffer& offer) {
    InstanceClaim claim;
    const std::string id = applicationIdFor(bundleIdentifier);
    if (id != bundleIdentifier)
        log::write("Instance: '" + bundleIdentifier + "' is no D-Bus application id; serving as " + id);
    GErrorHolder error;
    auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        log::write(std::string("Instance: no session bus (") + error.message() + "); running alone");
        return claim;
    }
    auto instance = std::make_unique<BusInstance>(bus.get(), id, declaredSchemes);
    // Stops before asking for the name, so other launches are not sent to a copy that cannot
    // answer them.
    if (!instance->exportObjects()) return claim;
    std::string failure;
    const auto answer = requestName(bus.get(), id, failure);
    if (!answer) {
        log::write("Instance: cannot own " + id + " (" + failure + "); running alone");
        return claim;
    }
    if (*answer == kPrimaryOwner || *answer == kAlreadyOwner) {
        // Without this mark the destructor would leave the name taken on the bus connection.
        instance->setOwned();
        claim.role = InstanceClaim::Role::primary;
        claim.channel = std::move(instance);
        return claim;
    }
    // Withdraws the objects this launch exported; the name stays with its owner, as setOwned() was
    // not called.
    instance.reset();
    return forward(bus.get(), id, kind, openRequest(arguments, declaredSchemes), offer);
}

}  // namespace kestrune::platform
