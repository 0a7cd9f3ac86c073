/*
 * Answers hardware questions afresh on each call from sysconf and /proc/meminfo, with a fallback
 * value when the system gives no answer.
 */
#include "platform/api/SystemInfo.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kestrune::platform {

unsigned SystemInfo::processorCount() const {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1;
}

std::uint64_t SystemInfo::physicalMemory() const {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string label;
        std::uint64_t kibibytes = 0;
        // The field counts units of 1024 bytes, so "MemTotal: 2048 kB" returns 2097152. Lines that
        // don't parse are passed over.
        if (fields >> label >> kibibytes && label == "MemTotal:") return kibibytes * 1024;
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
}

}  // namespace kestrune::platform
