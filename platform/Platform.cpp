// Choosing the backend at start-up: one table of backends, tried by name.
#include "platform/api/Platform.h"

#include <cstdlib>
#include <string_view>

#include "Library/Log.h"
#include "platform/headless/HeadlessPlatform.h"

namespace kestrune::platform {

namespace {

using Creator = std::unique_ptr<Platform> (*)(const std::filesystem::path&);

struct Backend {
    std::string_view name;
    Choice choice;
    Creator create;  // null while the backend is not built
};

constexpr Backend backends[] = {
    {"headless", Choice::Headless, &headless::createHeadlessPlatform},
    {"linux", Choice::Linux, nullptr},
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

// The environment wins over the caller, so the test suite can force a backend.
Choice resolve(Choice choice, std::string& note) {
    if (const char* forced = std::getenv("KESTRUNE_PLATFORM"); forced && *forced) {
        for (const auto& backend : backends)
            if (backend.name == forced) return backend.choice;
        note = std::string("Platform: unknown KESTRUNE_PLATFORM '") + forced + "', ignored";
    }
    if (choice == Choice::Automatic) return hasDisplay() ? Choice::Linux : Choice::Headless;
    return choice;
}

}  // namespace

std::unique_ptr<Platform> createPlatform(const std::filesystem::path& bundlePath, Choice choice) {
    std::string note;
    const Backend& wanted = backendFor(resolve(choice, note));
    const Backend& chosen = wanted.create ? wanted : backendFor(Choice::Headless);
    auto platform = chosen.create(bundlePath);
    // Logged once the platform's log is the sink, so the lines reach the system log.
    if (!note.empty()) log::write(note);
    if (&chosen != &wanted)
        log::write("Platform: the " + std::string(wanted.name) + " backend is not built here; using headless");
    return platform;
}

}  // namespace kestrune::platform
