// The menu description language: the input's lines (split at newlines) built into a menu of each
// type, through the cache as the host builds them, then shown as the menu-bar item's menu.
#include "fuzz/support/FuzzHost.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host& host = fuzz::fuzzHost();
    List lines;
    std::string_view rest = fuzz::asText(data, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(std::string(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    for (const char* type : {"Menu", "PopupMenu", "ContextMenu"}) host.delegate().menuFromMenuRawTextArray(lines, type);
    host.delegate().setStatusItemMenu(lines, nullptr);
    return 0;
}
