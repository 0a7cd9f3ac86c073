#pragma once
// The control channel: one command per line, so that a script can be driven and checked without
// a desktop (headless), or watched on a real one (--control), where the lines that stand in for
// the user's input or the desktop's facts answer an error. Replies go to the output stream, errors to the error stream, one line each.

#include <iosfwd>
#include <string>
#include <string_view>

namespace kestrune {

class Host;
namespace platform {
class RunLoop;
namespace headless {
class Desktop;
}
}  // namespace platform

class ControlChannel {
public:
    ControlChannel(Host& host, std::ostream& out, std::ostream& err);

    // Serves one line; an unknown or malformed line gets one error line and changes nothing.
    void handleLine(std::string_view line);

    // The lines this channel understands, as --help shows them.
    static const char* usage();

private:
    void click(platform::headless::Desktop& desktop, std::string_view which);
    void choose(platform::headless::Desktop& desktop, std::string_view command, std::string_view json);
    void openURL(std::string_view url);
    void openFiles(std::string_view arguments);
    void serviceFiles(platform::headless::Desktop& desktop, std::string_view arguments);
    void send(std::string_view arguments);
    void wait(std::string_view seconds);
    void printState();
    // app/control/DesktopLines.cpp
    void applications(std::string_view name);
    void application(std::string_view arguments);
    void pointer(platform::headless::Desktop& desktop, std::string_view arguments);
    void hold(platform::headless::Desktop& desktop, std::string_view names);
    void screens(platform::headless::Desktop& desktop, std::string_view json);
    void running(platform::headless::Desktop& desktop, std::string_view json);
    void frontmost(platform::headless::Desktop& desktop, std::string_view which);

    Host& host_;
    std::ostream& out_;
    std::ostream& err_;
};

// Reads lines from standard input on a thread of its own and serves each on the main thread,
// in order. End of input stops reading; the host goes on running.
void startReadingControlLines(ControlChannel& channel, platform::RunLoop& runLoop);

}  // namespace kestrune
