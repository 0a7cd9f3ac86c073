#pragma once
// The control channel: one command per line, so that a script can be driven and checked without
// a desktop (headless), or watched on a real one (--control), where the lines that stand in for
// the user's input or the desktop's facts answer an error. Replies go to the output stream, errors to the error stream, one line each.

#include <cstddef>
#include <iosfwd>
#include <memory>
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

    // One error line for a line that was longer than maxControlLineLength and was discarded.
    void refuseLongLine();

    // The lines this channel understands, as --help shows them.
    static const char* usage();

private:
    void dispatch(std::string_view command, std::string_view rest);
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

// A control line longer than this is read to its end and discarded, so a line that never ends
// cannot grow the host without bound.
inline constexpr std::size_t maxControlLineLength = std::size_t(64) << 20;

enum class ControlLineRead { line, tooLong, end };

// Reads up to the next newline (or the end of input). A line longer than maxLength is read to
// its end and given as tooLong, with line left empty; end means no more input.
ControlLineRead readControlLine(std::istream& in, std::string& line, std::size_t maxLength = maxControlLineLength);

// Reads lines from standard input on a thread of its own and serves each on the main thread,
// in order. End of input stops reading; the host goes on running. The reading ends for the host
// when the returned object goes (before the channel and the run loop do): a line that arrives
// during shutdown is dropped instead of reaching objects already gone. The thread itself may stay
// blocked on standard input until the process exits.
class ControlLineReading {
public:
    ControlLineReading(ControlChannel& channel, platform::RunLoop& runLoop);
    ~ControlLineReading();
    ControlLineReading(const ControlLineReading&) = delete;
    ControlLineReading& operator=(const ControlLineReading&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

[[nodiscard]] std::unique_ptr<ControlLineReading> startReadingControlLines(ControlChannel& channel,
                                                                           platform::RunLoop& runLoop);

}  // namespace kestrune
