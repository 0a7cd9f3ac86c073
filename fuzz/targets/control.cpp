// Control lines, as standard input brings them, served by the channel of a headless host; quit
// and waits longer than a moment are left out, so every input runs quickly and the host stays.
#include <sstream>

#include "app/control/ControlChannel.h"
#include "fuzz/support/FuzzHost.h"

using namespace kestrune;

namespace {

bool isLeftOut(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return false;
    const std::string_view rest = line.substr(start);
    if (rest.substr(0, 4) == "quit") return true;
    if (rest.substr(0, 4) != "wait") return false;
    return std::strtod(std::string(rest.substr(4)).c_str(), nullptr) > 0.01;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host& host = fuzz::fuzzHost();
    std::ostringstream out, err;
    ControlChannel channel(host, out, err);
    std::istringstream in(std::string(fuzz::asText(data, size)));
    std::string line;
    // A small cap, so that the discarding of long lines is reached too.
    for (ControlLineRead read; (read = readControlLine(in, line, 4096)) != ControlLineRead::end;) {
        if (read == ControlLineRead::tooLong)
            channel.refuseLongLine();
        else if (!isLeftOut(line))
            channel.handleLine(line);
    }
    return 0;
}
