// The web-process extension: gives the script's own pages the object `Kestrune` with the one
// method `runHandler`, which waits for the host's answer over the private page bridge, and asks
// the host about subresource loads of the host's URL prefixes.
//
// A waiting call iterates a private GMainContext, never the web process's main loop (that would
// re-enter WebKit), and meanwhile serves the host's requests to run JavaScript in the page:
// WebKit's own evaluation never returns for a page that is waiting here.
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>

#include "Library/Log.h"
#include "engine/javascript/PageBridge.h"
#include "platform/common/PageTrust.h"
#include "platform/linux/web/BridgeProtocol.h"
#include "platform/linux/web/DescriptorVariant.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Which page and address a script context belongs to. Each RunHandler call sends both along, so
// that the host knows who is asking.
struct FrameInfo {
    guint64 page = 0;
    std::string url;
};

// The state of the whole web process. The entry point fills it before it connects any signal;
// after that only the frames change.
struct Extension {
    WebKitWebExtension* extension = nullptr;
    GMainContext* context = nullptr;  // private; only waiting calls iterate it
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* pageInfo = nullptr;
    // The contexts of bridged frames; an entry is overwritten when its context is reused.
    std::map<JSGlobalContextRef, FrameInfo> frames;
    js::RunHandler runHandler;
};

Extension& extension() {
    static Extension* instance = new Extension;  // lives as long as the process
    return *instance;
}

// Calls the host and waits for the answer; nothing when the host is gone or refused.
GVariant* callHost(const char* method, GVariant* parameters, const GVariantType* replyType) {
    Extension& self = extension();
    if (!self.connection || g_dbus_connection_is_closed(self.connection)) {
        // The parameters arrive as a floating reference, which the D-Bus call would consume.
        // Without a call they are sunk and freed here, so callers never free them.
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    // Lives on this stack frame, which is left only after the callback has set done. Calls can
    // nest: while one waits, the host may evaluate a script that calls runHandler again. The inner
    // loop turns the same context and may receive the outer reply, but the outer call returns only
    // after the inner one has.
    struct Wait {
        bool done = false;
        GVariant* reply = nullptr;
    } wait;
    // GDBus delivers a reply to the context that is the thread's default when the call starts.
    // Without the push it would go to the main loop, which nobody turns during the wait, and the
    // loop below would not end.
    g_main_context_push_thread_default(self.context);
    g_dbus_connection_call(
        self.connection, nullptr, bridge::hostPath, bridge::hostInterface, method, parameters, replyType,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto& waiting = *static_cast<Wait*>(data);
            GError* error = nullptr;
            // A refusal, a lost connection and a reply of the wrong type all give null here; the
            // reason is dropped and callers see only that there is no answer.
            waiting.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error) g_error_free(error);
            waiting.done = true;
        },
        &wait);
    while (!wait.done) g_main_context_iteration(self.context, TRUE);
    g_main_context_pop_thread_default(self.context);
    return wait.reply;
}

// D-Bus has no type for an absent value, so an array stands in for it: empty for nothing, one
// element for a value. The result is floating and is consumed by the message it is put into.
GVariant* optionalVariant(const std::optional<Descriptor>& value) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
    if (value) g_variant_builder_add(&builder, "v", variantFromDescriptor(*value));
    return g_variant_builder_end(&builder);
}

// Called when a page's script uses Kestrune.runHandler; blocks until the host has answered. An
// unrecorded context, a failed call and an empty answer all come back as nothing.
std::optional<Descriptor> runHandler(JSContextRef ctx, const std::string& name, std::optional<Descriptor> value) {
    Extension& self = extension();
    // The frames are keyed by global context, so a context from inside a function has to be traced
    // back to its global one first.
    const auto frame = self.frames.find(JSContextGetGlobalContext(ctx));
    if (frame == self.frames.end()) return std::nullopt;
    GVariant* reply = callHost(
        "RunHandler",
        g_variant_new("(tss@av)", frame->second.page, frame->second.url.c_str(), name.c_str(), optionalVariant(value)),
        G_VARIANT_TYPE("(av)"));
    if (!reply) return std::nullopt;
    GVariant* answers = g_variant_get_child_value(reply, 0);
    std::optional<Descriptor> answer;
    // The same encoding as optionalVariant, read backwards. The array's child is itself a box of
    // type v, so the value takes a second unwrapping, and every step returns a reference to
    // release.
    if (g_variant_n_children(answers) == 1) {
        GVariant* boxed = g_variant_get_child_value(answers, 0);
        GVariant* inner = g_variant_get_variant(boxed);
        answer = descriptorFromVariant(inner);
        g_variant_unref(inner);
        g_variant_unref(boxed);
    }
    g_variant_unref(answers);
    g_variant_unref(reply);
    return answer;
}

// Turns a missing frame and a null or empty address into about:blank, so the messages to the host
// always have a string to carry.
std::string uriOf(WebKitFrame* frame) {
    const gchar* uri = frame ? webkit_frame_get_uri(frame) : nullptr;
    return uri && *uri ? uri : "about:blank";
}

// Runs when a frame gets a fresh window object, which is the moment to add properties to it. The
// host is asked first, with the addresses of both the frame and the page's main frame.
void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const guint64 pageId = webkit_web_page_get_id(page);
    const std::string frameURL = uriOf(frame);
    const std::string mainURL = uriOf(webkit_web_page_get_main_frame(page));
    GVariant* reply =
        callHost("IsBridged", g_variant_new("(tss)", pageId, frameURL.c_str(), mainURL.c_str()), G_VARIANT_TYPE("(b)"));
    // Stays false without a reply, so a page the host did not confirm gets no object.
    gboolean bridged = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &bridged);
        g_variant_unref(reply);
    }
    if (!bridged) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef ctx = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    Extension& self = extension();
    // Recorded before the object is installed, since runHandler answers nothing for a context it
    // does not find here.
    self.frames[ctx] = FrameInfo{pageId, frameURL};
    js::installPageKestruneObject(ctx, self.runHandler);
}

// Returning TRUE stops the load. The host judges by the address of the page's main frame, even if
// a subframe makes the request.
gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const gchar* uri = webkit_uri_request_get_uri(request);
    if (!uri || !isHostSchemeURL(uri)) return FALSE;  // other addresses never cross
    const std::string mainURL = uriOf(webkit_web_page_get_main_frame(page));
    GVariant* reply =
        callHost("WillSendRequest", g_variant_new("(tss)", webkit_web_page_get_id(page), mainURL.c_str(), uri),
                 G_VARIANT_TYPE("(b)"));
    gboolean cancel = TRUE;  // without the host nothing of its prefixes loads
    if (reply) {
        g_variant_get(reply, "(b)", &cancel);
        g_variant_unref(reply);
    }
    return cancel;
}

// The request signal belongs to each page object, so every new page needs its own connection.
void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

// Runs inside the loop of callHost, because connectToHost registers it on the private context. A
// request that arrives while no call is waiting lies in the queue until the next call turns that
// context.
void serveEvaluate(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Evaluate") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.kestrune.Error.Unknown", "unknown method");
        return;
    }
    guint64 pageId = 0;
    const gchar* script = nullptr;
    // The & borrows the script text from the parameters without a copy; it must not be kept beyond
    // them.
    g_variant_get(parameters, "(t&s)", &pageId, &script);
    WebKitWebPage* page = webkit_web_extension_get_page(extension().extension, pageId);
    if (!page) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.kestrune.Error.NoPage", "no such page");
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef ctx = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string exception;
    const std::string text = js::evaluateForText(ctx, script, exception);
    // A script that throws still gets a normal reply, with the exception as its second string.
    // D-Bus errors are kept for an unknown method or page.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ss)", text.c_str(), exception.c_str()));
}

// One line on the host's standard error for each way the bridge fails; the pages then lack it.
bool connectToHost(const char* address, const char* token) {
    Extension& self = extension();
    // The context pushed here is the one Evaluate calls will be delivered on, so the registration
    // must happen before the pop.
    g_main_context_push_thread_default(self.context);
    GError* error = nullptr;
    // A direct connection to the host without a message bus, which is why callHost names no
    // destination.
    self.connection = g_dbus_connection_new_for_address_sync(address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
                                                             nullptr, nullptr, &error);
    if (self.connection) {
        static const GDBusInterfaceVTable vtable{serveEvaluate, nullptr, nullptr, {}};
        self.pageInfo = g_dbus_node_info_new_for_xml(bridge::pageIntrospection, nullptr);
        g_dbus_connection_register_object(self.connection, bridge::pagePath, self.pageInfo->interfaces[0], &vtable,
                                          nullptr, nullptr, nullptr);
    }
    g_main_context_pop_thread_default(self.context);
    if (!self.connection) {
        log::write(std::string("Kestrune web extension: cannot reach the host: ") + error->message);
        g_error_free(error);
        return false;
    }
    // The first call on the connection presents the token. No reply type is given, so any reply
    // counts as acceptance and only a failed call as a refusal.
    GVariant* reply = callHost("Register", g_variant_new("(s)", token), nullptr);
    if (!reply) {
        log::write("Kestrune web extension: the host turned the page process away");
        g_dbus_connection_close_sync(self.connection, nullptr, nullptr);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

}  // namespace kestrune::platform::linuxdesktop

// WebKit looks this function up by name when it loads the extension. Output is redirected first,
// so that even the earliest log line stays off the host's standard output.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* webExtension,
                                                                               const GVariant* userData) {
    using namespace kestrune::platform::linuxdesktop;
    // The host's standard output carries only its control replies.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    kestrune::log::setSink([](std::string_view line) {
        std::string text(line);
        text += '\n';
        (void)!write(STDERR_FILENO, text.data(), text.size());
    });
    const gchar* address = nullptr;
    const gchar* token = nullptr;
    // g_variant_get requires data that matches its format, so the type is checked before the
    // strings are taken out.
    if (!userData || !g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE("(ss)"))) {
        kestrune::log::write("Kestrune web extension: no bridge address; pages lack Kestrune");
        return;
    }
    g_variant_get(const_cast<GVariant*>(userData), "(&s&s)", &address, &token);
    Extension& self = extension();
    self.extension = webExtension;
    // Must exist before connectToHost, which pushes it and waits on it.
    self.context = g_main_context_new();
    self.runHandler = runHandler;
    if (!connectToHost(address, token)) return;
    // Connected only once the host has accepted this process; after an early return no page gets
    // the object.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                     nullptr);
    g_signal_connect(webExtension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
