/*
 * Hands out elements that hold their own reference, and maps bus names to process ids. The process
 * ids sit in one cache that processOf() fills and forgetProgram() empties per program;
 * applications() goes through the same cache while listing the desktop's children.
 */
#include "platform/linux/accessibility/AtspiSession.h"

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

AXElementRef AtspiSession::retain(AtspiAccessible* accessible, std::int32_t processIdentifier,
                                  const std::string& busName) {
    if (!accessible) return nullptr;
    return std::make_shared<AtspiElement>(GObjectRef<AtspiAccessible>::retain(accessible), processIdentifier, busName);
}

std::int32_t AtspiSession::processOf(AtspiAccessible* accessible) { return processOf(busNameOf(accessible), accessible); }

// The cache is looked at before the accessible, so a known bus name needs no call. Failures give
// -1 and are not stored, so a later call asks again.
std::int32_t AtspiSession::processOf(const std::string& bus, AtspiAccessible* accessible) {
    if (bus.empty()) return -1;
    if (auto known = processes_.find(bus); known != processes_.end()) return known->second;
    // The answer is filed under bus, so an accessible of another program would store the wrong
    // process for that name.
    if (busNameOf(accessible) != bus) return -1;
    // Asked of the bus daemon, not of the program: it answers for a stopped program too.
    GError* error = nullptr;
    const guint process = atspi_accessible_get_process_id(accessible, &error);
    if (error) {
        g_error_free(error);
        return -1;
    }
    processes_[bus] = static_cast<std::int32_t>(process);
    return static_cast<std::int32_t>(process);
}

std::vector<std::pair<GObjectRef<AtspiAccessible>, std::int32_t>> AtspiSession::applications() {
    std::vector<std::pair<GObjectRef<AtspiAccessible>, std::int32_t>> found;
    if (!connection.usable()) return found;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return found;
    // The registry keeps the list of applications; reading it asks no program.
    GError* error = nullptr;
    const int count = std::min(atspi_accessible_get_child_count(desktop, &error), kMaxChildren);
    // A GError pointer has to be null again before the next call reports into it, hence the
    // exchange.
    if (error) g_error_free(std::exchange(error, nullptr));
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (error) g_error_free(std::exchange(error, nullptr));
        if (!application) continue;
        auto ref = GObjectRef<AtspiAccessible>::adopt(application);
        found.emplace_back(std::move(ref), processOf(application));
    }
    g_object_unref(desktop);
    return found;
}

void AtspiSession::noteBound(const std::string& what) {
    if (std::exchange(boundsLogged_[what], true)) return;
    log::write("Accessibility: " + what);
}

}  // namespace kestrune::platform::linuxdesktop
