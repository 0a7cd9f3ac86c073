#pragma once
// RAII handles for what GLib, GObject and GDBus hand out by reference or by id. Every facility of
// the desktop backend keeps its registrations in these, so that replacing a field or destroying
// the facility releases what it registered, and nothing is released by hand in two places.

#include <gio/gio.h>

#include <utility>

namespace kestrune::platform::linuxdesktop {

// A strong reference to a GObject (or anything released with g_object_unref).
template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectRef adopt(T* object) { return GObjectRef(object); }
    // Adds a reference of its own ("transfer none").
    static GObjectRef retain(T* object) { return GObjectRef(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    GObjectRef(const GObjectRef& other) : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef() { reset(); }

    void reset() {
        if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// A registration named by a guint id that one function releases: a main-loop source, an owned
// or watched bus name. 0 is no registration.
template <void (*Release)(guint)>
class IdHandle {
public:
    IdHandle() = default;
    explicit IdHandle(guint id) : id_(id) {}
    IdHandle(IdHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    IdHandle& operator=(IdHandle&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~IdHandle() { reset(); }

    void reset() {
        if (const guint id = std::exchange(id_, 0)) Release(id);
    }
    guint id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

private:
    guint id_ = 0;
};

namespace detail {
inline void removeSource(guint id) { g_source_remove(id); }
}  // namespace detail

using SourceId = IdHandle<&detail::removeSource>;
using OwnedBusName = IdHandle<&g_bus_unown_name>;
using WatchedBusName = IdHandle<&g_bus_unwatch_name>;

// A registration on one D-Bus connection: a signal subscription or an exported object. Keeps
// the connection alive while it exists.
template <gboolean (*Release)(GDBusConnection*, guint)>
class ConnectionIdHandle {
public:
    ConnectionIdHandle() = default;
    ConnectionIdHandle(GDBusConnection* connection, guint id)
        : connection_(GObjectRef<GDBusConnection>::retain(connection)), id_(id) {}
    ConnectionIdHandle(ConnectionIdHandle&& other) noexcept
        : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0)) {}
    ConnectionIdHandle& operator=(ConnectionIdHandle&& other) noexcept {
        if (this != &other) {
            reset();
            connection_ = std::move(other.connection_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~ConnectionIdHandle() { reset(); }

    void reset() {
        if (const guint id = std::exchange(id_, 0); id && connection_) Release(connection_.get(), id);
        connection_.reset();
    }
    guint id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

private:
    GObjectRef<GDBusConnection> connection_;
    guint id_ = 0;
};

namespace detail {
inline gboolean unsubscribeSignal(GDBusConnection* connection, guint id) {
    g_dbus_connection_signal_unsubscribe(connection, id);
    return TRUE;
}
}  // namespace detail

using SignalSubscription = ConnectionIdHandle<&detail::unsubscribeSignal>;
using RegisteredObject = ConnectionIdHandle<&g_dbus_connection_unregister_object>;

// A handler connected to a GObject signal; disconnected when the handle goes, unless the
// object went first (the handle holds a weak pointer to it).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            reset();
            if (other.instance_) g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
            instance_ = std::exchange(other.instance_, nullptr);
            id_ = std::exchange(other.id_, 0);
            if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
        }
        return *this;
    }
    ~SignalConnection() { reset(); }

    void reset() {
        if (instance_) {
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            if (id_) g_signal_handler_disconnect(instance_, id_);
        }
        instance_ = nullptr;
        id_ = 0;
    }
    explicit operator bool() const { return instance_ && id_; }

private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

// A GVariant reference. Takes over the caller's reference, or sinks a floating one.
class VariantRef {
public:
    VariantRef() = default;
    explicit VariantRef(GVariant* value) : value_(value ? g_variant_take_ref(value) : nullptr) {}
    VariantRef(const VariantRef& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
    VariantRef(VariantRef&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    VariantRef& operator=(VariantRef other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~VariantRef() {
        if (value_) g_variant_unref(value_);
    }
    GVariant* get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

private:
    GVariant* value_ = nullptr;
};

// A GError that frees itself; pass out() where GLib wants a GError**.
class GErrorHolder {
public:
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() { g_clear_error(&error_); }

    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    const char* message() const { return error_ ? error_->message : ""; }
    const GError* get() const { return error_; }

private:
    GError* error_ = nullptr;
};

}  // namespace kestrune::platform::linuxdesktop
