#pragma once
// The headless backend's notification centre, Growl service and workspace requests. They record
// everything, and tests and the control channel drive them: the user's clicks on notifications,
// the centre's presence, whether Growl runs.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/Growl.h"
#include "platform/api/RunLoop.h"
#include "platform/api/UserNotificationCenter.h"
#include "platform/api/WorkspaceRequests.h"

namespace kestrune::platform {
class Platform;
}

namespace kestrune::platform::headless {

// Ids come from one count for both channels, so that an id names one notification.
class NotificationIds {
public:
    std::uint32_t next() { return ++last_; }

private:
    std::uint32_t last_ = 0;
};

class SimulatedNotificationCenter : public UserNotificationCenter {
public:
    SimulatedNotificationCenter(RunLoop& runLoop, NotificationIds& ids);
    ~SimulatedNotificationCenter() override;

    bool isAvailable() const override { return available_; }
    Handle setDelegate(ActivationHandler handler) override;
    void scheduleNotification(UserNotification notification) override;
    void removeDeliveredNotification(std::uint32_t id) override;
    std::vector<ScheduledNotification> notifications() const override;
    void deliverWaitingNotifications(double timeoutSeconds) override;

    // Off: the platform lacks a centre; what it holds stays.
    void setAvailable(bool available) { available_ = available; }
    // The user activates a delivered notification; false when there is none with that id.
    bool activate(std::uint32_t id, ActivationType type);
    bool holds(std::uint32_t id) const;

private:
    struct Entry {
        ScheduledNotification scheduled;
        Handle deliveryTimer;
    };
    void deliver(Entry& entry);

    RunLoop& runLoop_;
    NotificationIds& ids_;
    bool available_ = true;
    ActivationHandler delegate_;
    // Entries keep their place when delivered; unique_ptr keeps them put while timers fire.
    std::vector<std::unique_ptr<Entry>> entries_;
};

class SimulatedGrowl : public Growl {
public:
    explicit SimulatedGrowl(NotificationIds& ids);

    Handle setDelegate(GrowlDelegate delegate) override;
    void notify(GrowlNotification notification) override;
    std::vector<ShownGrowlNotification> notifications() const override { return shown_; }
    std::optional<GrowlRegistration> registration() const override { return registration_; }

    // Off: Growl is not running; notifications handed over are dropped.
    void setRunning(bool running);
    bool isRunning() const { return running_; }
    // A click on the notification (contents) or its closing: either way it goes.
    bool click(std::uint32_t id, bool onContents);
    bool holds(std::uint32_t id) const;

private:
    void registerWithDelegate();

    NotificationIds& ids_;
    bool running_ = true;
    GrowlDelegate delegate_;
    std::optional<GrowlRegistration> registration_;
    std::vector<ShownGrowlNotification> shown_;
};

class RecordingWorkspaceRequests : public WorkspaceRequests {
public:
    void openURL(const std::string& url, const LaunchContext& context) override;
    void selectFile(const std::filesystem::path& path, const LaunchContext& context) override;
    void openFile(const std::filesystem::path& path, const LaunchContext& context) override;
    void activateApplication(const RunningApplication& application, const LaunchContext& context) override;
    void launchApplication(const std::string& name, const LaunchContext& context) override;
    void showSearchResults(const std::string& query, const LaunchContext& context) override;

    std::vector<WorkspaceRequest> requestsMade() const override { return requests_; }

private:
    void record(std::string request, std::string target, const LaunchContext& context);
    std::vector<WorkspaceRequest> requests_;
};

struct NotificationSimulation {
    explicit NotificationSimulation(RunLoop& runLoop) : center(runLoop, ids), growl(ids) {}
    NotificationIds ids;
    SimulatedNotificationCenter center;
    SimulatedGrowl growl;
    RecordingWorkspaceRequests workspaceRequests;
};

// The simulation of a headless platform; nullptr for any other backend.
NotificationSimulation* headlessNotifications(Platform& platform);

}  // namespace kestrune::platform::headless
