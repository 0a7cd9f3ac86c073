#pragma once
// Figures of this machine, as the host information record reports them.

#include <cstdint>

namespace kestrune::platform {

class SystemInfo {
public:
    // Processors currently online (at least 1).
    unsigned processorCount() const;
    // Physical memory in bytes (MemTotal of /proc/meminfo, else pages times page size).
    std::uint64_t physicalMemory() const;
};

}  // namespace kestrune::platform
