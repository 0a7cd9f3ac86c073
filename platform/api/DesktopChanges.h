#pragma once
// What the information records describe changes far less often than handlers run, so the host
// builds those records again only when this counter has moved since it last built them.
//
// A backend advances it, on the main thread, whenever one of these changes: the pointer
// position; a modifier flag, a key or a mouse button going down or up; the screen list or a
// screen's frames; the running applications, the active one or any property of one that
// Workspace reports (the host's own application included). Advancing too often only costs a
// rebuild; missing a change hands a handler a stale record.

#include <cstdint>

namespace kestrune::platform {

class DesktopChanges {
public:
    std::uint64_t generation() const { return generation_; }
    void changed() { ++generation_; }

private:
    std::uint64_t generation_ = 0;
};

}  // namespace kestrune::platform
