#pragma once
// A registration with the platform (timer, observer, status item action...) owned by the field
// that keeps it. Destroying, resetting or replacing the handle releases the registration, so
// nothing is released by hand in two places.

#include <functional>
#include <utility>

namespace kestrune::platform {

class Handle {
public:
    Handle() = default;
    explicit Handle(std::function<void()> release) : release_(std::move(release)) {}
    Handle(Handle&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    // Releasing twice, or releasing a one-shot timer that has already fired, is harmless.
    void reset() {
        if (auto release = std::exchange(release_, nullptr)) release();
    }
    explicit operator bool() const { return bool(release_); }

private:
    std::function<void()> release_;
};

}  // namespace kestrune::platform
