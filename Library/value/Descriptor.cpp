/*
 * Builds the descriptors that need more than a type and a plain value, and looks up keyword
 * fields. A record of user fields is packed into a single keyword field whose list alternates
 * label and value, so {a: 1, b: 2} holds four items.
 */
#include "Library/value/Descriptor.h"

namespace kestrune {

Descriptor Descriptor::userRecord(std::vector<std::pair<std::string, Descriptor>> fields) {
    Items alternating;
    alternating.reserve(fields.size() * 2);
    for (auto& [label, value] : fields) {
        alternating.push_back(text(std::move(label)));
        alternating.push_back(std::move(value));
    }
    Fields recordFields;
    recordFields.emplace_back(codes::userFields, list(std::move(alternating)));
    return record(std::move(recordFields));
}

Descriptor Descriptor::other(FourCharCode type, std::optional<std::string> coercedText) {
    if (coercedText) return {type, std::move(*coercedText)};
    return {type, Opaque{}};
}

// Searches in order and returns the first match, or null for a non-record or an absent keyword.
// The pointer refers into this descriptor, so changing its fields can invalidate it.
const Descriptor* Descriptor::field(FourCharCode keyword) const {
    if (const Fields* f = fields())
        for (const auto& [key, value] : *f)
            if (key == keyword) return &value;
    return nullptr;
}

}  // namespace kestrune
