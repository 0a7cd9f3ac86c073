// The script file: split into source and trailer, the trailer parsed, written and parsed again;
// the second writing is the first, and the source comes back byte for byte.
#include <cstdlib>

#include "engine/javascript/PropertyTrailer.h"
#include "fuzz/support/FuzzHost.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(fuzz::asText(data, size));
    js::ScriptFileParts parts = js::splitScriptFile(content);
    if (parts.source + parts.trailer.value_or("") != content) std::abort();
    if (!parts.trailer) return 0;
    std::string error;
    const auto properties = js::parseTrailer(*parts.trailer, error);
    if (!properties) return 0;
    const std::string written = js::makeTrailer(*properties);
    if (written.empty()) return 0;
    const js::ScriptFileParts reparts = js::splitScriptFile(parts.source + written);
    if (reparts.source != parts.source || reparts.trailer != written) std::abort();
    const auto reparsed = js::parseTrailer(written, error);
    if (!reparsed || js::makeTrailer(*reparsed) != written) std::abort();
    return 0;
}
