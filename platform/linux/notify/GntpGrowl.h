#pragma once
// Growl over GNTP 1.0: a client of the GNTP server on the loopback address (port 23053, or
// KESTRUNE_GNTP_PORT). One request per connection, asynchronous on the main loop; a NOTIFY's
// connection stays open for the server's -CALLBACK. The host registers before its first
// NOTIFY, and again after the server refused a connection or forgot the application.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/api/Growl.h"

namespace kestrune::platform::linuxdesktop {

class GntpGrowl : public Growl {
public:
    // port: where the server listens; 0 reads KESTRUNE_GNTP_PORT, else 23053.
    explicit GntpGrowl(std::uint16_t port = 0);
    ~GntpGrowl() override;
    GntpGrowl(const GntpGrowl&) = delete;
    GntpGrowl& operator=(const GntpGrowl&) = delete;

    Handle setDelegate(GrowlDelegate delegate) override;
    void notify(GrowlNotification notification) override;
    std::vector<ShownGrowlNotification> notifications() const override;
    std::optional<GrowlRegistration> registration() const override { return registration_; }

    // At most this many notifications wait for their callbacks; past it the oldest is closed.
    static constexpr std::size_t kMaxWaitingForCallbacks = 100;

    struct Request;

private:
    struct Pending {
        ShownGrowlNotification shown;
        bool retried = false;  // sent again once after the server forgot the registration
    };

    void sendRegistration();
    void sendNotification(Pending pending);
    void registrationAnswered(bool registered);
    void notificationFailed(Pending pending, bool unknownApplication);
    void clicked(std::uint32_t id);
    void forgetRequest(const Request* request);
    void forget(std::uint32_t id);
    void closeOldestBeyondLimit();

    std::uint16_t port_;
    GrowlDelegate delegate_;
    std::optional<GrowlRegistration> registration_;
    bool registered_ = false;
    bool registering_ = false;
    std::uint32_t lastId_ = 0;
    std::vector<Pending> waitingForRegistration_;
    // Sent notifications whose connections are open, oldest first.
    std::deque<std::shared_ptr<Request>> open_;
};

}  // namespace kestrune::platform::linuxdesktop
