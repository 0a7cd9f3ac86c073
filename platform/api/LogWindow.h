#pragma once
// A window that shows a growing log for the user to read: one scrolling text view, read-only,
// lines wrapped, in a monospace face. Entries are appended at the end and the newest stays in
// view. Main thread only; the window's events are served by the run loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune::platform {

class LogTextView {
public:
    virtual ~LogTextView();
    // Appends the text at the end and brings the end into view. The view stays at the end while
    // the new lines are laid out, and as the window changes size, until the user scrolls away.
    virtual void appendText(std::string_view text) = 0;
};

class LogWindow {
public:
    virtual ~LogWindow();
    virtual LogTextView& textView() = 0;
};

struct LogWindowOptions {
    // The program's name, under which the desktop and assistive technology list it.
    std::string applicationName;
    std::string title;
    int width = 720;
    int height = 480;
    // The user closed the window; appends are dropped from then on.
    std::function<void()> closed;
};

// Shows the window; null, with the reason, when there is no display to open it on.
std::unique_ptr<LogWindow> openLogWindow(LogWindowOptions options, std::string& error);

}  // namespace kestrune::platform
