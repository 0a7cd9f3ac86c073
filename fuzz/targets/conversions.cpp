// Descriptors of every kind built from the input bytes, converted to host values and back: where
// a descriptor has a host form, its value converts to a descriptor and back without change, once
// the first round trip has settled it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Library/value/Conversion.h"
#include "Library/value/Description.h"
#include "Library/value/Nesting.h"

using namespace kestrune;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    template <typename T>
    T number() {
        T value{};
        std::uint8_t raw[sizeof(T)] = {};
        for (auto& b : raw) b = byte();
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }
    std::string text() {
        const std::size_t length = std::min<std::size_t>(byte(), size_ - std::min(at_, size_));
        std::string s(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr FourCharCode kinds[] = {types::boolean, types::int16,   types::int32,     types::uint32,    types::int64,
                                  types::float32, types::float64, types::unicodeText, types::utf8Text, types::null,
                                  types::typeCode, types::enumerated, types::trueValue, types::falseValue,
                                  fourCC("alis")};

// Depth is bounded a little beyond the limit, so refusals are reached but the builder stays small.
Descriptor descriptorFrom(Bytes& in, int depth) {
    const std::uint8_t choice = in.byte();
    if (depth < int(maxNestingDepth) + 3) {
        if (choice % 20 == 17 || choice % 20 == 18) {
            Descriptor::Items items;
            for (std::uint8_t n = in.byte() % 8; n > 0 && !in.empty(); --n) items.push_back(descriptorFrom(in, depth + 1));
            return Descriptor::list(std::move(items));
        }
        if (choice % 20 == 19) {
            Descriptor::Fields fields;
            for (std::uint8_t n = in.byte() % 6; n > 0 && !in.empty(); --n) {
                // Half the fields are user fields, as records from the script are.
                const FourCharCode keyword = in.byte() % 2 ? codes::userFields : in.number<FourCharCode>();
                fields.emplace_back(keyword, descriptorFrom(in, depth + 1));
            }
            return Descriptor::record(std::move(fields));
        }
    }
    const FourCharCode kind = kinds[choice % std::size(kinds)];
    switch (kind) {
        case types::boolean: return Descriptor::boolean(in.byte() & 1);
        case types::int16: return Descriptor::int16(in.number<std::int16_t>());
        case types::int32: return Descriptor::int32(in.number<std::int32_t>());
        case types::uint32: return Descriptor::uint32(in.number<std::uint32_t>());
        case types::int64: return Descriptor::int64(in.number<std::int64_t>());
        case types::float32: return Descriptor::float32(in.number<float>());
        case types::float64: return Descriptor::float64(in.number<double>());
        case types::null: return Descriptor::null();
        case types::typeCode:
        case types::enumerated: return Descriptor::typeCode(in.number<FourCharCode>(), kind);
        case types::trueValue: return Descriptor::trueOrFalse(true);
        case types::falseValue: return Descriptor::trueOrFalse(false);
        case types::unicodeText:
        case types::utf8Text: return Descriptor::text(in.text(), kind);
        default: return Descriptor::other(kind, in.byte() & 1 ? std::optional<std::string>(in.text()) : std::nullopt);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const Descriptor descriptor = descriptorFrom(in, 0);
    readAsList(&descriptor);
    readAsRecord(&descriptor);
    const std::optional<Value> value = valueFromDescriptor(descriptor);
    if (!value) return 0;
    describe(*value);
    // One round trip may narrow a value (a 64-bit integer keeps a real's precision); from then on
    // converting to a descriptor and back gives the same value.
    const std::optional<Descriptor> back = descriptorFromValue(*value);
    if (!back) return 0;
    const std::optional<Value> settled = valueFromDescriptor(*back);
    const std::optional<Descriptor> backAgain = settled ? descriptorFromValue(*settled) : std::nullopt;
    const std::optional<Value> again = backAgain ? valueFromDescriptor(*backAgain) : std::nullopt;
    // NaN is unequal to itself; its description is not.
    if (!again || !(*again == *settled || describe(*again) == describe(*settled))) {
        std::fprintf(stderr, "round trip differs:\n  %s\n  %s\n", settled ? describe(*settled).c_str() : "(no value)",
                     again ? describe(*again).c_str() : "(no value)");
        std::abort();
    }
    return 0;
}
