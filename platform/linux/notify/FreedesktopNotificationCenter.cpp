/*
 * Posts user notifications to the desktop's notification server and turns the server's signals
 * back into calls of a delegate. Each notification becomes an Entry in entries_ that moves from
 * waiting through awaitingCapabilities and sent to shown: a run loop timer calls deliver, which
 * asks for the server's capabilities if they are unknown, then sendNotify posts it and
 * notifyAnswered stores the server's id. Signals find their entry again by that id and by owner_,
 * the server that holds the bus name at the moment. When the owner changes, its shown entries and
 * its capabilities are dropped, while entries not yet shown stay.
 */
#include "platform/linux/notify/FreedesktopNotificationCenter.h"

#include <algorithm>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The sound theme's name for the sound a new message makes by default.
constexpr const char* kDefaultSoundThemeName = "message-new-instant";
// For the two blocking questions the constructor asks, so a silent bus holds it up for about 2
// seconds at most (2 times 1000 ms).
constexpr int kBusQueryTimeoutMs = 1000;

// D-Bus strings must be UTF-8 without NUL; a text that is not cannot be allowed to fail the call.
std::string validUtf8(const std::string& text) {
    // With length -1 the text ends at its first NUL, so "ab", NUL, "cd" becomes "ab"; invalid
    // bytes become the replacement character. The result is a new string that has to be freed.
    gchar* valid = g_utf8_make_valid(text.c_str(), -1);
    std::string result(valid);
    g_free(valid);
    return result;
}

// True after the destructor has cancelled the calls. A callback must test this before it touches
// the centre, which may be gone by then.
bool cancelled(const GErrorHolder& error) { return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// Blocks until the bus itself answers. The result is null on an error, a timeout or a reply of
// another type than replyType; otherwise the caller owns it and must unref it. The error text is
// dropped, since both callers take a failure as "no".
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
    GErrorHolder error;
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                       kBusQueryTimeoutMs, nullptr, error.out());
}

bool nameIsActivatable(GDBusConnection* bus) {
    GVariant* reply = askBus(bus, "ListActivatableNames", nullptr, "(as)");
    if (!reply) return false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    // "&s" lends the name out of the reply without a copy, so nothing is freed per round, but the
    // reply must live until the loop is over.
    while (g_variant_iter_next(names, "&s", &name))
        if (g_strcmp0(name, kName) == 0) found = true;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

std::string currentOwner(GDBusConnection* bus) {
    GVariant* reply = askBus(bus, "GetNameOwner", g_variant_new("(s)", kName), "(s)");
    // The bus answers with an error when nobody owns the name, so "no owner" and a failed query
    // both give the empty string.
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // Copied before the unref, because owner points into the reply.
    std::string result(owner);
    g_variant_unref(reply);
    return result;
}

void addSoundHint(GVariantBuilder& hints, const std::optional<std::string>& soundName) {
    // Three cases: no name asks for silence, defaultSoundName is translated to the sound theme's
    // own name, and another name is passed on as it is apart from invalid UTF-8.
    if (!soundName) {
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    } else {
        const std::string name = *soundName == defaultSoundName ? std::string(kDefaultSoundThemeName) : validUtf8(*soundName);
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(name.c_str()));
    }
}

}  // namespace

std::string notificationBody(const UserNotification& notification) {
    std::string body = notification.subtitle.value_or("");
    if (notification.informativeText) {
        // The line break goes in only between two texts that are not empty: "Mail" and "Hello"
        // give "Mail\nHello", while a missing subtitle gives just "Hello" without an empty first
        // line.
        if (!body.empty() && !notification.informativeText->empty()) body += '\n';
        body += *notification.informativeText;
    }
    return body;
}

std::string escapedForBodyMarkup(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Each character is looked at once and the output is never read again, so the & of an entity
    // just written is not escaped a second time: "a<b&c" becomes "a&lt;b&amp;c".
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

struct FreedesktopNotificationCenter::Entry {
    // waiting: the timer has not run yet. awaitingCapabilities: due, but the server's abilities
    // are still unknown. sent: the Notify call is on its way. shown: the server has given an id,
    // and only now do scheduled.id and server mean something.
    enum class State { waiting, awaitingCapabilities, sent, shown };
    State state = State::waiting;
    ScheduledNotification scheduled;
    Handle deliveryTimer;
    std::string server;  // the owner that shows it
    // The token comes in a signal of its own, so it is kept here until actionInvoked hands it on.
    std::optional<std::string> activationToken;
};

FreedesktopNotificationCenter::FreedesktopNotificationCenter(GDBusConnection* sessionBus, RunLoop& runLoop,
                                                             NotificationSender sender)
    : bus_(GObjectRef<GDBusConnection>::retain(sessionBus)), runLoop_(runLoop), sender_(std::move(sender)) {
    // Without a bus there is nothing to ask or watch; owner_ stays empty and isAvailable answers
    // false.
    if (!bus_) return;
    // Asked once here, so that a post at start-up already knows; the watch keeps it current.
    activatable_ = nameIsActivatable(bus_.get());
    owner_ = currentOwner(bus_.get());
    // The sender argument is null, so signals from other senders arrive too and the handler
    // compares them with owner_. That way one subscription outlasts a change of server.
    subscriptions_.emplace_back(
        bus_.get(), g_dbus_connection_signal_subscribe(
                        bus_.get(), nullptr, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                        [](GDBusConnection*, const gchar* senderName, const gchar*, const gchar*, const gchar* signal,
                           GVariant* parameters, gpointer data) {
                            auto* self = static_cast<FreedesktopNotificationCenter*>(data);
                            // Only the name's current owner speaks for the centre.
                            if (self->owner_.empty() || g_strcmp0(senderName, self->owner_.c_str()) != 0) return;
                            // The type is tested before a handler unpacks the parameters, because
                            // g_variant_get needs a format that fits the value. A signal of
                            // another shape is ignored.
                            if (g_strcmp0(signal, "ActionInvoked") == 0 &&
                                g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
                                self->actionInvoked(parameters);
                            else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                                     g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")))
                                self->notificationClosed(parameters);
                            else if (g_strcmp0(signal, "ActivationToken") == 0 &&
                                     g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
                                self->activationToken(parameters);
                        },
                        this, nullptr));
    // The watch also reports the owner that is there already; serverAppeared recognises it from
    // the query above and leaves the state alone.
    watch_ = WatchedBusName(g_bus_watch_name_on_connection(
        bus_.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
            static_cast<FreedesktopNotificationCenter*>(data)->serverAppeared(owner);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            static_cast<FreedesktopNotificationCenter*>(data)->serverVanished();
        },
        this, nullptr));
}

// The pending calls still run their callbacks later, with a cancelled error, and return before
// they use the destroyed centre.
FreedesktopNotificationCenter::~FreedesktopNotificationCenter() { g_cancellable_cancel(cancellable_.get()); }

// A server that is not running counts as long as the bus can start it, because the GetCapabilities
// call in askCapabilities brings it up.
bool FreedesktopNotificationCenter::isAvailable() const { return bus_ && (!owner_.empty() || activatable_); }

Handle FreedesktopNotificationCenter::setDelegate(ActivationHandler handler) {
    delegate_ = std::move(handler);
    // The handle clears whatever delegate is set at that time, so an old handle has to go before
    // the next delegate is set. It also captures the centre and must not be used after it.
    return Handle([this] { delegate_ = nullptr; });
}

void FreedesktopNotificationCenter::serverAppeared(const std::string& owner) {
    // The same owner again must not pass through serverVanished, which would throw away the
    // records of what it still shows.
    if (owner == owner_) return;
    // The old owner's entries and capabilities go before the new name is stored; afterwards they
    // could no longer be told apart by owner_. With no old owner this does nothing.
    serverVanished();
    owner_ = owner;
}

void FreedesktopNotificationCenter::serverVanished() {
    if (owner_.empty()) return;
    // What the server showed went with it; waiting notifications go to the next one.
    std::erase_if(entries_, [this](const auto& entry) {
        return entry->state == Entry::State::shown && entry->server == owner_;
    });
    // Cleared only after the loop above, which compares with it. The capabilities go too, so the
    // next delivery asks the next server.
    owner_.clear();
    capabilities_.reset();
    toldNoActions_ = false;
}

void FreedesktopNotificationCenter::scheduleNotification(UserNotification notification) {
    auto entry = std::make_unique<Entry>();
    entry->scheduled.postingNumber = nextNotificationPostingNumber();
    // Read before the notification is moved away on the next line.
    const double delay = notification.deliveryDelay;
    entry->scheduled.notification = std::move(notification);
    // The entry lives on the heap, so this reference stays valid while entries_ grows. The timer's
    // handle sits in the same entry and goes when the entry does.
    Entry& scheduled = *entry;
    entries_.push_back(std::move(entry));
    scheduled.deliveryTimer = runLoop_.performAfterDelay(delay, [this, &scheduled] { deliver(scheduled); });
}

void FreedesktopNotificationCenter::deliver(Entry& entry) {
    // Needed when deliverWaitingNotifications comes here before the delay is over: the timer must
    // not deliver the entry a second time.
    entry.deliveryTimer.reset();
    entry.state = Entry::State::awaitingCapabilities;
    if (capabilities_)
        sendNotify(entry);
    else
        askCapabilities();
}

void FreedesktopNotificationCenter::askCapabilities() {
    // One question serves all entries that become due meanwhile; capabilitiesAnswered sends them
    // together.
    if (askingCapabilities_) return;
    askingCapabilities_ = true;
    // Sent to the name, so an activatable server starts.
    g_dbus_connection_call(
        bus_.get(), kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GErrorHolder error;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
            // Returns before data is used, because a cancelled call means the centre is being or
            // has been destroyed.
            if (cancelled(error)) return;
            std::set<std::string> capabilities;
            if (reply) {
                GVariantIter* names = nullptr;
                g_variant_get(reply, "(as)", &names);
                const gchar* name = nullptr;
                while (g_variant_iter_next(names, "&s", &name)) capabilities.insert(name);
                g_variant_iter_free(names);
                g_variant_unref(reply);
            } else {
                log::write(std::string("Notifications: the notification server tells no capabilities: ") +
                           error.message());
            }
            // A failed call arrives here with an empty set. The notifications are then still sent,
            // but without buttons and with an unescaped body.
            static_cast<FreedesktopNotificationCenter*>(data)->capabilitiesAnswered(std::move(capabilities));
        },
        this);
}

void FreedesktopNotificationCenter::capabilitiesAnswered(std::set<std::string> capabilities) {
    askingCapabilities_ = false;
    // Set before the loop, because sendNotify reads it. sendNotify only starts calls and leaves
    // entries_ as it is, so the loop may run over it.
    capabilities_ = std::move(capabilities);
    for (const auto& entry : entries_)
        if (entry->state == Entry::State::awaitingCapabilities) sendNotify(*entry);
}

// Needs capabilities_ to be set; deliver and capabilitiesAnswered see to that.
void FreedesktopNotificationCenter::sendNotify(Entry& entry) {
    entry.state = Entry::State::sent;
    const UserNotification& n = entry.scheduled.notification;
    const bool hasActions = capabilities_->contains("actions");
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (hasActions) {
        // Actions are a flat list of pairs, a key and then its label. The keys come back in
        // ActionInvoked and must match those actionInvoked compares with. "default" stands for a
        // click on the notification itself.
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");
        if (n.actionButtonTitle) {
            g_variant_builder_add(&actions, "s", "action");
            g_variant_builder_add(&actions, "s", validUtf8(*n.actionButtonTitle).c_str());
        }
        if (n.otherButtonTitle) {
            g_variant_builder_add(&actions, "s", "other");
            g_variant_builder_add(&actions, "s", validUtf8(*n.otherButtonTitle).c_str());
        }
    } else if (!toldNoActions_) {
        toldNoActions_ = true;
        log::write("Notifications: the notification server shows no buttons and takes no clicks");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(validUtf8(sender_.desktopEntry).c_str()));
    addSoundHint(hints, n.soundName);
    // Made valid first and escaped second. A server without body-markup gets the plain text, since
    // it would show "&lt;" literally.
    std::string body = validUtf8(notificationBody(n));
    if (capabilities_->contains("body-markup")) body = escapedForBodyMarkup(body);
    const std::string summary = validUtf8(n.title.value_or(""));
    const std::string applicationName = validUtf8(sender_.applicationName);

    // The callback gets the posting number instead of a pointer to the entry, so it depends on a
    // lookup and not on the entry's lifetime.
    struct Call {
        FreedesktopNotificationCenter* center;
        std::uint64_t postingNumber;
    };
    // The 0 makes this a new notification instead of replacing one, and -1 leaves the time on
    // screen to the server. g_variant_new takes over what both builders hold, so they are not
    // cleared here.
    g_dbus_connection_call(
        bus_.get(), kName, kPath, kInterface, "Notify",
        g_variant_new("(susssasa{sv}i)", applicationName.c_str(), 0u, "", summary.c_str(), body.c_str(),
                      &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership before the cancelled test, so the Call is freed on that path as
            // well.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GErrorHolder error;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
            if (cancelled(error)) return;
            std::optional<std::uint32_t> id;
            if (reply) {
                guint32 value = 0;
                g_variant_get(reply, "(u)", &value);
                id = value;
                g_variant_unref(reply);
            }
            call->center->notifyAnswered(call->postingNumber, id, error.message());
        },
        new Call{this, entry.scheduled.postingNumber});
}

void FreedesktopNotificationCenter::notifyAnswered(std::uint64_t postingNumber, std::optional<std::uint32_t> id,
                                                   const std::string& error) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [postingNumber](const auto& entry) {
        return entry->scheduled.postingNumber == postingNumber;
    });
    if (found == entries_.end()) return;
    Entry& entry = **found;
    // A refused notification is logged and forgotten; it is not tried again.
    if (!id) {
        log::write("Notifications: the notification server did not take \"" +
                   entry.scheduled.notification.title.value_or("") + "\": " + error);
        entries_.erase(found);
        return;
    }
    entry.state = Entry::State::shown;
    entry.scheduled.id = *id;
    entry.scheduled.delivered = true;
    // Ids are unique only within one server, so the owner is kept with the id and shownEntry
    // compares both.
    entry.server = owner_;
}

FreedesktopNotificationCenter::Entry* FreedesktopNotificationCenter::shownEntry(std::uint32_t id) {
    for (const auto& entry : entries_)
        if (entry->state == Entry::State::shown && entry->scheduled.id == id && entry->server == owner_)
            return entry.get();
    return nullptr;
}

void FreedesktopNotificationCenter::erase(const Entry* entry) {
    std::erase_if(entries_, [entry](const auto& held) { return held.get() == entry; });
}

void FreedesktopNotificationCenter::actionInvoked(GVariant* parameters) {
    guint32 id = 0;
    const gchar* key = nullptr;
    // "&s" lends the key from parameters, which stay alive for the whole signal handler.
    g_variant_get(parameters, "(u&s)", &id, &key);
    Entry* entry = shownEntry(id);
    if (!entry) return;
    ActivationType type;
    if (g_strcmp0(key, "default") == 0)
        type = ActivationType::contentsClicked;
    else if (g_strcmp0(key, "action") == 0)
        type = ActivationType::actionButtonClicked;
    else if (g_strcmp0(key, "other") == 0)
        type = ActivationType::dismissed;
    else
        return;
    // Put together before the delegate runs, because the delegate may remove this notification;
    // the entry is not touched after that call.
    const NotificationActivation activation{id, type, entry->scheduled.notification.userInfo, entry->activationToken};
    if (delegate_)
        delegate_(activation);
    else
        erase(entry);
}

void FreedesktopNotificationCenter::notificationClosed(GVariant* parameters) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // The record goes whatever the reason is. After removeDeliveredNotification the entry is
    // already gone and the signal finds nothing.
    if (Entry* entry = shownEntry(id)) erase(entry);
}

void FreedesktopNotificationCenter::activationToken(GVariant* parameters) {
    guint32 id = 0;
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (Entry* entry = shownEntry(id)) entry->activationToken = token;
}

void FreedesktopNotificationCenter::removeDeliveredNotification(std::uint32_t id) {
    // Ids are matched among shown entries only, so a notification that is still waiting or being
    // sent cannot be removed here.
    Entry* entry = shownEntry(id);
    if (!entry) return;
    // No server is started just to close something. The call has no callback and no cancellable,
    // so it needs nothing from the centre once it is sent.
    g_dbus_connection_call(bus_.get(), kName, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    erase(entry);
}

std::vector<ScheduledNotification> FreedesktopNotificationCenter::notifications() const {
    std::vector<ScheduledNotification> all;
    // Entries in every state are copied, in the order they were scheduled.
    for (const auto& entry : entries_) all.push_back(entry->scheduled);
    return all;
}

void FreedesktopNotificationCenter::deliverWaitingNotifications(double timeoutSeconds) {
    // deliver starts calls but neither adds nor removes entries, so the loop stays valid.
    for (const auto& entry : entries_)
        if (entry->state == Entry::State::waiting) deliver(*entry);
    // The answers arrive through the run loop, so it has to turn here. It ends when nothing is on
    // its way, with each notification shown or refused, or when the time is up.
    runLoop_.runUntil(
        [this] {
            return std::none_of(entries_.begin(), entries_.end(), [](const auto& entry) {
                return entry->state == Entry::State::awaitingCapabilities || entry->state == Entry::State::sent;
            });
        },
        timeoutSeconds);
}

}  // namespace kestrune::platform::linuxdesktop
