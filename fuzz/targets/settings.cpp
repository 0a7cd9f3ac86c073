// The settings record, as a handler's result, on a headless host: JSON from the input (a text
// when it is none), with the keys that would quit or start a program taken out.
#include "Library/value/Conversion.h"
#include "fuzz/support/FuzzHost.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host& host = fuzz::fuzzHost();
    const Descriptor parsed = fuzz::descriptorFromInput(fuzz::asText(data, size));
    std::optional<Value> value = valueFromDescriptor(parsed);
    if (!value) {
        host.delegate().handleAppleScriptResult(&parsed);
        return 0;
    }
    if (auto kept = descriptorFromValue(fuzz::withoutHostEndingSettings(std::move(*value))))
        host.delegate().handleAppleScriptResult(&*kept);
    return 0;
}
