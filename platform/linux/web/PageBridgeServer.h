#pragma once
// The host's end of the page bridge: a GDBusServer on a socket in a 0700 folder of its own
// under $XDG_RUNTIME_DIR, serving only peers of the same user that present the per-run token.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Library/value/Descriptor.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

// What the bridge asks of the windows, by WebKit page id. Main thread.
class PageBridgeClient {
public:
    virtual ~PageBridgeClient() = default;
    virtual bool isBridged(std::uint64_t page, const std::string& frameURL, const std::string& mainFrameURL) = 0;
    virtual std::optional<Descriptor> runHandler(std::uint64_t page, const std::string& frameURL,
                                                 const std::string& name, std::optional<Descriptor> value) = 0;
    // True: the load must not proceed.
    virtual bool willSendRequest(std::uint64_t page, const std::string& frameURL, const std::string& url) = 0;
};

class PageBridgeServer {
public:
    explicit PageBridgeServer(PageBridgeClient& client);
    ~PageBridgeServer();
    PageBridgeServer(const PageBridgeServer&) = delete;
    PageBridgeServer& operator=(const PageBridgeServer&) = delete;

    // False when the server could not start (logged); pages then lack Kestrune.
    bool isRunning() const { return bool(server_); }
    // For the extension's initialization data.
    const std::string& clientAddress() const { return clientAddress_; }
    const std::string& token() const { return token_; }

    // Whether the page is inside a runHandler call now: WebKit's own evaluation never returns
    // for such a page, so its JavaScript goes over the bridge.
    bool isWaiting(std::uint64_t page) const;
    void evaluate(std::uint64_t page, const std::string& script, std::function<void(std::optional<std::string>)> done);

    struct Peer;

private:
    static gboolean onNewConnection(GDBusServer* server, GDBusConnection* connection, gpointer self);
    static void onMethodCall(GDBusConnection* connection, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer peer);
    void serve(Peer& peer, const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void servePeerClosed(Peer& peer);

    PageBridgeClient& client_;
    std::string folder_;
    std::string clientAddress_;
    std::string token_;
    GObjectRef<GDBusServer> server_;
    GObjectRef<GDBusAuthObserver> observer_;
    GDBusNodeInfo* hostInfo_ = nullptr;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::map<std::uint64_t, std::vector<GObjectRef<GDBusConnection>>> waiting_;  // page -> connections of its calls
    GObjectRef<GCancellable> cancellable_;
    SignalConnection newConnection_;
    SignalConnection authorize_;
    SignalConnection allowMechanism_;
};

}  // namespace kestrune::platform::linuxdesktop
