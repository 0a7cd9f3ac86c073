// Choosing the backend at start-up: one table of backends, tried by name.
#include "platform/api/Platform.h"

#include <cstdlib>
#include <string_view>

#include "Library/Log.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/linux/LinuxPlatform.h"

namespace kestrune::platform {

namespace {

using Creator = std::unique_ptr<Platform> (*)(const std::filesystem::path&);

struct Backend {
    std::string_view name;
    Choice choice;
    Creator create;  // throws BackendUnavailable when it cannot run here
};

constexpr Backend backends[] = {
    {"headless", Choice::Headless, &headless::createHeadlessPlatform},
    {"linux", Choice::Linux, &linuxdesktop::createLinuxPlatform},
};

const Backend& backendFor(Choice choice) {
    for (const auto& backend : backends)
        if (backend.choice == choice) return backend;
    return backends[0];
}

bool hasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(variable); value && *value) return true;
    return false;
}

struct Resolved {
    Choice choice;
    bool named;  // asked for by name, so it must run or the program stops
};

// The environment wins over the caller, so the test suite can force a backend.
Resolved resolve(Choice choice, std::string& note) {
    if (const char* forced = std::getenv("KESTRUNE_PLATFORM"); forced && *forced) {
        for (const auto& backend : backends)
            if (backend.name == forced) return {backend.choice, true};
        note = std::string("Platform: unknown KESTRUNE_PLATFORM '") + forced + "', ignored";
    }
    if (choice == Choice::Automatic) return {hasDisplay() ? Choice::Linux : Choice::Headless, false};
    return {choice, true};
}

}  // namespace

std::unique_ptr<Platform> createPlatform(const std::filesystem::path& bundlePath, Choice choice) {
    std::string note;
    const Resolved resolved = resolve(choice, note);
    std::unique_ptr<Platform> platform;
    std::string fallback;
    try {
        platform = backendFor(resolved.choice).create(bundlePath);
    } catch (const BackendUnavailable& unavailable) {
        if (resolved.named) throw;
        platform = backendFor(Choice::Headless).create(bundlePath);
        fallback = "Platform: " + std::string(unavailable.what()) + "; using headless";
    }
    // Logged once the platform's log is the sink, so the lines reach the system log.
    if (!note.empty()) log::write(note);
    if (!fallback.empty()) log::write(fallback);
    return platform;
}

}  // namespace kestrune::platform
