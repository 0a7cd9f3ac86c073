/*
 * Puts one tray item on D-Bus and keeps it registered with the watcher of the moment. The
 * constructor makes a State, whose start() exports the object, requests the bus name and looks out
 * for the watcher. Once the name is held and an owner is known, registerWithWatcher() sends the
 * name, and failures lead to scheduleRetry(). Host calls arrive in call() and property reads in
 * property(), while update() stores new values before it signals them, since a host may read them
 * back.
 */
#include "platform/linux/tray/StatusNotifierItem.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "Library/Log.h"
#include "platform/linux/common/Utf8.h"
#include "platform/linux/tray/Deferred.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr const char* itemPath = "/StatusNotifierItem";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr int callTimeoutMilliseconds = 5000;
// Waits between registration attempts double up to the longest: 100, 200, 400, 800, 1600, 3200,
// then 5000 from there on, as 6400 is capped.
constexpr guint firstRetryMilliseconds = 100;
constexpr guint longestRetryMilliseconds = 5000;

// GDBus checks the arguments of incoming calls against this text, so call() can read two integers
// without testing their types. A property's type here has to match the variant property() builds
// for it, and the interface has to stay first in the node for interfaceInfo().
constexpr const char* introspection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    return node->interfaces[0];
}

// The counter keeps names apart within one process: with process id 4242 the first item gets
// org.kde.StatusNotifierItem-4242-1 and the next one ends in -2, even if the first is gone.
std::string nextBusName() {
    static unsigned creations = 0;
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++creations);
}

// Builds an array of width, height and bytes. The @ in the format takes the byte array as a
// finished variant, and the bytes are copied into it, so the pixmaps may go afterwards. The result
// is a floating reference.
GVariant* pixmapsVariant(const std::vector<ItemPixmap>& pixmaps) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& pixmap : pixmaps)
        g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1));
    return g_variant_builder_end(&builder);
}

GVariant* emptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// One line while no watcher runs, however many items come and go meanwhile.
bool watcherAbsenceLogged = false;

bool isCancelled(const GErrorHolder& error) { return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// Held by a shared_ptr so callbacks can test through a weak one whether the item still exists.
// Members are destroyed in reverse order, so the connection, declared first, outlasts the
// registration and the names made on it.
struct StatusNotifierItem::State : std::enable_shared_from_this<State> {
    GObjectRef<GDBusConnection> bus;
    ItemCalls calls;
    std::string name;
    ItemProperties properties;
    VariantRef pixmapCache;  // IconPixmap, built once per change

    RegisteredObject object;
    OwnedBusName ownedName;
    WatchedBusName watchedWatcher;
    GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    // Registration waits for this, because what the watcher is given is the bus name.
    bool nameAcquired = false;
    std::string watcherOwner;  // empty while there is none
    bool registered = false;
    // Limits the failure message to one per watcher owner, and tells registrationDone() whether a
    // success is worth a line.
    bool retryLogged = false;
    guint retryDelay = firstRetryMilliseconds;
    SourceId retry;

    // A cancelled call still runs its callback later; that finds its weak pointer expired and just
    // frees its data.
    ~State() { g_cancellable_cancel(cancellable.get()); }

    // User data for C callbacks: a weak pointer on the heap, which GLib frees through
    // dropWeakSelf() when it lets go of the callback. from() gives null once State is gone, so
    // callers have to test it.
    std::weak_ptr<State>* weakSelf() { return new std::weak_ptr<State>(weak_from_this()); }
    static void dropWeakSelf(gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }
    static std::shared_ptr<State> from(gpointer data) { return static_cast<std::weak_ptr<State>*>(data)->lock(); }

    void start();
    void registerWithWatcher();
    void registrationDone(GAsyncResult* result);
    void scheduleRetry(const std::string& reason);
    void watcherAppeared(const char* owner);
    void watcherVanished();
    void emit(const char* signal, GVariant* parameters);
    void emitPropertiesChanged(const std::vector<std::string>& names);
    GVariant* property(const std::string& name);
    void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
};

void StatusNotifierItem::State::start() {
    // The null entry is the property setter, as the interface declares its properties read-only.
    // These callbacks get State as a raw pointer, which holds because the registration is kept in
    // `object`, a member of the same State.
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) { static_cast<State*>(data)->call(method, parameters, invocation); },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer data) -> GVariant* {
            return static_cast<State*>(data)->property(name);
        },
        nullptr,
        {}};
    GErrorHolder error;
    // Exported before the name is requested, so a host that sees the name finds an object behind
    // it. An id of 0 means failure; `object` then stays empty, and update() stores values without
    // signalling.
    const guint id = g_dbus_connection_register_object(bus.get(), itemPath, interfaceInfo(), &vtable, this, nullptr, error.out());
    if (!id) {
        log::write(std::string("Tray: cannot export the status item (") + error.message() + "); it shows on no panel");
        return;
    }
    object = RegisteredObject(bus.get(), id);
    // DO_NOT_QUEUE makes a taken name fail at once rather than wait for its owner to leave.
    ownedName = OwnedBusName(g_bus_own_name_on_connection(
        bus.get(), name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
            if (auto self = from(data)) {
                self->nameAcquired = true;
                self->registerWithWatcher();
            }
        },
        [](GDBusConnection*, const gchar* lost, gpointer data) {
            // GLib calls this both when the name could not be had and when it is lost later;
            // nameAcquired tells the two apart.
            if (auto self = from(data); self && self->nameAcquired) {
                self->nameAcquired = false;
                log::write(std::string("Tray: lost the bus name ") + lost + "; the item leaves the panels");
            } else if (self) {
                log::write(std::string("Tray: cannot own the bus name ") + lost + "; the item shows on no panel");
            }
        },
        weakSelf(), dropWeakSelf));
    watchedWatcher = WatchedBusName(g_bus_watch_name_on_connection(
        bus.get(), watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
            if (auto self = from(data)) self->watcherAppeared(owner);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            if (auto self = from(data)) self->watcherVanished();
        },
        weakSelf(), dropWeakSelf));
}

// A new owner knows nothing of the item, so the registration state starts over, with the short
// first delay and one failure message allowed again.
void StatusNotifierItem::State::watcherAppeared(const char* owner) {
    watcherOwner = owner ? owner : "";
    watcherAbsenceLogged = false;
    registered = false;
    retryLogged = false;
    retryDelay = firstRetryMilliseconds;
    retry.reset();
    registerWithWatcher();
}

void StatusNotifierItem::State::watcherVanished() {
    // Called once at the start when there is none, then on every exit of an owner.
    if (!std::exchange(watcherAbsenceLogged, true))
        log::write(std::string("Tray: no ") + watcherName + " on the session bus; the item shows on a panel once one starts");
    // An empty owner stops new attempts and makes a reply still in flight fail the owner
    // comparison in registerWithWatcher().
    watcherOwner.clear();
    registered = false;
    retry.reset();
}

void StatusNotifierItem::State::registerWithWatcher() {
    // The name and the watcher can turn up in either order, and both callbacks come here: the
    // first returns because the other condition is unmet, the second sends the call.
    if (!nameAcquired || watcherOwner.empty() || registered) return;
    // To the owner seen, so a reply from a watcher gone since is told apart from its successor's.
    struct Pending {
        std::weak_ptr<State> self;
        std::string owner;
    };
    // NO_AUTO_START keeps the bus from launching a watcher for this call. No answer within 5000 ms
    // counts as a failure and leads to a retry.
    g_dbus_connection_call(
        bus.get(), watcherOwner.c_str(), watcherPath, watcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMilliseconds,
        cancellable.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes the record over, so it is freed also when the item is gone or the owner has
            // changed and the reply is ignored.
            const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            if (auto self = pending->self.lock(); self && self->watcherOwner == pending->owner) self->registrationDone(result);
        },
        new Pending{weak_from_this(), watcherOwner});
}

void StatusNotifierItem::State::registrationDone(GAsyncResult* result) {
    GErrorHolder error;
    GVariant* reply = g_dbus_connection_call_finish(bus.get(), result, error.out());
    if (reply) {
        g_variant_unref(reply);
        registered = true;
        retryDelay = firstRetryMilliseconds;
        if (retryLogged) log::write("Tray: the status notifier watcher took the item");
        return;
    }
    if (isCancelled(error)) return;
    scheduleRetry(error.message());
}

void StatusNotifierItem::State::scheduleRetry(const std::string& reason) {
    if (watcherOwner.empty()) return;
    // status-notifier-watcher owns its name before it exports its object, so a first call can
    // fail; a watcher that never answers is asked again, less and less often.
    if (!retryLogged) {
        log::write("Tray: the status notifier watcher did not take the item (" + reason + "); asking again");
        retryLogged = true;
    }
    const guint delay = retryDelay;
    retryDelay = std::min(retryDelay * 2, longestRetryMilliseconds);
    retry = SourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT, delay,
        [](gpointer data) -> gboolean {
            if (auto self = from(data)) {
                // The source ends here; forget its id so nothing removes it twice.
                (void)std::exchange(self->retry, SourceId());
                self->registerWithWatcher();
            }
            return G_SOURCE_REMOVE;
        },
        weakSelf(), dropWeakSelf));
}

// Answers reads from the bus and supplies the values for emitPropertiesChanged(). The cached
// pixmaps come with a reference of their own while new values are floating; GDBus accepts either.
// Text passes through validUtf8() because GVariant strings must be valid UTF-8.
GVariant* StatusNotifierItem::State::property(const std::string& name) {
    const ItemProperties& p = properties;
    const auto text = [](const std::string& value) { return g_variant_new_string(validUtf8(value).c_str()); };
    if (name == "Category") return text(p.category);
    if (name == "Id") return text(p.id);
    if (name == "Title") return text(p.title);
    if (name == "Status") return text(p.status);
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmapCache ? g_variant_ref(pixmapCache.get()) : emptyPixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return emptyPixmaps();
    // The fields are icon name, icon pixmaps, title and text; the tool tip goes in as the title.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), validUtf8(p.toolTip).c_str(), "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(p.itemIsMenu);
    if (name == "Menu") return g_variant_new_object_path(p.menu.c_str());
    if (name == "XAyatanaLabel") return text(p.label);
    if (name == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    // The icon names, the theme path, the movie and the label guide stay empty.
    return g_variant_new_string("");
}

void StatusNotifierItem::State::call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string name = method;
    // Each method gets an empty reply at once, so the host does not wait for a handler that may
    // open a menu. Replying gives the invocation up, so it must not be used below this line.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The middle button (SecondaryActivate) and the wheel have no event of the item's to raise.
    const bool activate = name == "Activate";
    if (!activate && name != "ContextMenu") return;
    gint32 x = 0, y = 0;
    // Both methods left here take two integers; Scroll, with an integer and a string, has returned
    // above.
    g_variant_get(parameters, "(ii)", &x, &y);
    runSoon(weak_from_this(), [self = this, activate, x, y] {
        const auto& handler = activate ? self->calls.activate : self->calls.contextMenu;
        if (handler) handler(x, y);
    });
}

void StatusNotifierItem::State::emit(const char* signal, GVariant* parameters) {
    GErrorHolder error;
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, itemPath, itemInterface, signal, parameters, error.out()))
        log::write(std::string("Tray: cannot send ") + signal + " (" + error.message() + ")");
}

// Sends the new values along with their names, so a listener need not read them back. They come
// from property(), so update() has to store them first.
void StatusNotifierItem::State::emitPropertiesChanged(const std::vector<std::string>& names) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const auto& name : names) {
        // Turns a floating or an owned result into one owned reference, which is released once the
        // builder holds its own.
        GVariant* value = g_variant_take_ref(property(name));
        g_variant_builder_add(&changed, "{sv}", name.c_str(), value);
        g_variant_unref(value);
    }
    GErrorHolder error;
    // The call consumes the builder, and the null for `as` makes an empty list of invalidated
    // names.
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, itemPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                       g_variant_new("(sa{sv}as)", itemInterface, &changed, nullptr), error.out()))
        log::write(std::string("Tray: cannot send PropertiesChanged (") + error.message() + ")");
}

// State must already belong to a shared_ptr when start() runs, since weak_from_this() would
// otherwise give an expired pointer. The name is set before it too, as start() requests it.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, ItemCalls calls) : state_(std::make_shared<State>()) {
    state_->bus = GObjectRef<GDBusConnection>::retain(bus);
    state_->calls = std::move(calls);
    state_->name = nextBusName();
    state_->start();
}

StatusNotifierItem::~StatusNotifierItem() = default;

void StatusNotifierItem::update(const ItemProperties& properties, const std::vector<ItemPixmap>& pixmaps, bool pixmapsChanged) {
    State& state = *state_;
    // Compared while state.properties still holds the old values; the next line overwrites them.
    const ItemSignals signals = itemSignals(state.properties, properties, pixmapsChanged);
    state.properties = properties;
    // Also built on the first update when the caller reports no change, so IconPixmap has its data
    // to serve.
    if (pixmapsChanged || !state.pixmapCache) state.pixmapCache = VariantRef(pixmapsVariant(pixmaps));
    if (!state.object || !signals.any()) return;
    if (signals.newIcon) state.emit("NewIcon", nullptr);
    if (signals.newTitle) state.emit("NewTitle", nullptr);
    if (signals.newToolTip) state.emit("NewToolTip", nullptr);
    if (signals.newStatus) state.emit("NewStatus", g_variant_new("(s)", properties.status.c_str()));
    if (signals.newLabel) state.emit("XAyatanaNewLabel", g_variant_new("(ss)", validUtf8(properties.label).c_str(), ""));
    state.emitPropertiesChanged(signals.changedProperties);
}

}  // namespace kestrune::platform::linuxdesktop
