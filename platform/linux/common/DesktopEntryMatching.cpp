#include "platform/linux/common/DesktopEntryMatching.h"

#include <glib.h>

#include <functional>

namespace kestrune::platform::linuxdesktop {

namespace {

std::optional<std::size_t> firstWhere(const std::vector<EntryFacts>& entries,
                                      const std::function<bool(const EntryFacts&)>& test) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (test(entries[i])) return i;
    return std::nullopt;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::string idWithoutSuffix(const std::string& desktopId) {
    constexpr std::string_view suffix = ".desktop";
    return desktopId.ends_with(suffix) ? desktopId.substr(0, desktopId.size() - suffix.size()) : desktopId;
}

std::optional<std::size_t> matchDesktopEntry(const ProgramIdentity& program, const std::vector<EntryFacts>& entries) {
    if (program.gtkApplicationId)
        if (auto found = firstWhere(entries, [&](const EntryFacts& e) { return idWithoutSuffix(e.id) == *program.gtkApplicationId; }))
            return found;
    for (const auto* wmName : {&program.wmClass, &program.wmInstance})
        if (*wmName)
            if (auto found = firstWhere(entries, [&](const EntryFacts& e) { return e.startupWMClass == **wmName; }))
                return found;
    for (const auto* wmName : {&program.wmClass, &program.wmInstance})
        if (*wmName)
            if (auto found = firstWhere(entries, [&](const EntryFacts& e) { return equalIgnoringCase(idWithoutSuffix(e.id), **wmName); }))
                return found;
    if (!program.executable) return std::nullopt;
    std::optional<std::size_t> only;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].executable != program.executable) continue;
        if (only) return std::nullopt;  // two entries run this program: neither is known to be it
        only = i;
    }
    return only;
}

}  // namespace kestrune::platform::linuxdesktop
