#include "platform/api/SystemLog.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "Library/Log.h"

namespace kestrune::platform {

namespace {
// The log that is kestrune::log's sink now; an older log going away must not unhook a newer one.
std::atomic<SystemLog*> currentSink{nullptr};
}  // namespace

struct SystemLog::State {
    std::string identity;  // openlog keeps the pointer, so the text must live as long as the log
    bool echoToStandardError = true;
    mutable std::mutex mutex;
    std::deque<std::string> kept;
};

SystemLog::SystemLog(std::string identity, bool echoToStandardError)
    : state_(std::make_unique<State>()) {
    state_->identity = std::move(identity);
    state_->echoToStandardError = echoToStandardError;
    openlog(state_->identity.c_str(), LOG_PID, LOG_USER);
    log::setSink([this](std::string_view line) { write(line); });
    currentSink = this;
}

SystemLog::~SystemLog() {
    SystemLog* self = this;
    if (currentSink.compare_exchange_strong(self, nullptr)) {
        log::setSink(nullptr);
        closelog();
    }
}

void SystemLog::write(std::string_view line) {
    std::lock_guard lock(state_->mutex);
    syslog(LOG_NOTICE, "%.*s", int(line.size()), line.data());
    if (state_->echoToStandardError)
        std::fprintf(stderr, "%s: %.*s\n", state_->identity.c_str(), int(line.size()), line.data());
    state_->kept.emplace_back(line);
    // A host runs for days; only the recent lines are worth keeping in memory.
    if (state_->kept.size() > keptLineCount) state_->kept.pop_front();
}

std::vector<std::string> SystemLog::lines() const {
    std::lock_guard lock(state_->mutex);
    return {state_->kept.begin(), state_->kept.end()};
}

bool SystemLog::contains(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& line : state_->kept)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

void SystemLog::clear() {
    std::lock_guard lock(state_->mutex);
    state_->kept.clear();
}

}  // namespace kestrune::platform
