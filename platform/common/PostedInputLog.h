/*
 * Each recording method fills a PostedInput, the mouse ones through a shared helper, and passes it
 * to record, which keeps the log within its capacity. Readers get a copy, so their list does not
 * change with later posts. There is no locking, so calls from several threads must be serialized
 * by the caller.
 */
#pragma once
// The synthesized input a backend posted, oldest first, the last 1,000 events.

#include <deque>
#include <vector>

#include "platform/api/Input.h"

namespace kestrune::platform {

class PostedInputLog {
public:
    static constexpr std::size_t capacity = 1000;

    void key(std::uint16_t keyCode, bool down, const std::optional<RunningApplication>& target) {
        PostedInput input;
        input.event = down ? PostedInput::Event::keyDown : PostedInput::Event::keyUp;
        input.keyCode = keyCode;
        // Without a target application the field keeps its default.
        if (target) input.target = target->processIdentifier;
        record(input);
    }
    // A move involves no button; left merely fills the field.
    void mouseMoved(Point global) { record(mouse(PostedInput::Event::mouseMoved, MouseButton::left, global)); }
    void mouseDown(MouseButton button, Point global, std::int64_t clickState, std::uint64_t flags) {
        PostedInput input = mouse(PostedInput::Event::mouseDown, button, global);
        input.clickState = clickState;
        input.flags = flags;
        record(input);
    }
    void mouseUp(MouseButton button, Point global) { record(mouse(PostedInput::Event::mouseUp, button, global)); }

    std::vector<PostedInput> events() const { return {events_.begin(), events_.end()}; }

private:
    static PostedInput mouse(PostedInput::Event event, MouseButton button, Point global) {
        PostedInput input;
        input.event = event;
        input.button = button;
        input.global = global;
        return input;
    }
    void record(PostedInput input) {
        // Dropping before appending keeps the size at capacity: event 1,001 pushes out the first.
        if (events_.size() == capacity) events_.pop_front();
        events_.push_back(std::move(input));
    }

    std::deque<PostedInput> events_;
};

}  // namespace kestrune::platform
