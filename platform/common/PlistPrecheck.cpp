#include "platform/common/PlistPrecheck.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::platform {

namespace {

bool isBinary(std::string_view bytes) { return bytes.substr(0, 8) == "bplist00"; }

// Every element counts: a parser that recursed into unknown ones would still be bounded. libplist
// reads no entities, so a '<' outside comments, CDATA and processing instructions opens a tag.
bool xmlNestsDeeperThan(std::string_view xml, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = xml.find(end, at);
        at = found == std::string_view::npos ? xml.size() : found + end.size();
    };
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        if (rest.substr(0, 4) == "<!--") {
            skipPast("-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            skipPast("]]>");
        } else if (rest.substr(0, 2) == "<?") {
            skipPast("?>");
        } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "</") {
            if (rest[1] == '/' && depth > 0) --depth;
            skipPast(">");
        } else {
            skipPast(">");
            const bool selfClosing = at >= 2 && xml[at - 1] == '>' && xml[at - 2] == '/';
            if (!selfClosing && ++depth > limit) return true;
        }
    }
    return false;
}

// The binary format: objects found through an offset table, containers holding references.
class BinaryList {
public:
    explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

    // Sizes libplist 2.2 accepts but reads past its 8-byte integers with.
    bool hasOddSizes() {
        readTrailer();
        return oddSizes_;
    }

    bool deeperThan(std::size_t limit) {
        if (!readTrailer()) return false;
        depths_.assign(objectCount_, unknown);
        return depthOf(std::size_t(top_), limit) > limit;
    }

    bool hasTextWithNul() {
        if (!readTrailer()) return false;
        for (std::size_t object = 0; object < objectCount_; ++object) {
            const auto offset = read(*tableOffset_ + std::uint64_t(object) * offsetSize_, offsetSize_);
            if (!offset || *offset >= bytes_.size()) continue;
            const auto marker = std::uint8_t(bytes_[std::size_t(*offset)]);
            const unsigned kind = marker >> 4;
            if (kind != 0x5 && kind != 0x6) continue;  // ASCII and UTF-16 texts
            std::uint64_t at = *offset + 1;
            std::optional<std::uint64_t> characters = marker & 0x0F;
            if (*characters == 0x0F) characters = extendedCount(at);
            if (!characters) continue;
            const std::uint64_t unit = kind == 0x5 ? 1 : 2;
            if (at > bytes_.size() || (bytes_.size() - at) / unit < *characters) continue;  // the parser refuses it
            for (std::uint64_t i = 0; i < *characters; ++i) {
                const auto code = read(at + i * unit, std::size_t(unit));
                if (code && *code == 0) return true;
            }
        }
        return false;
    }

private:
    bool readTrailer() {
        if (bytes_.size() < 8 + 32) return false;
        const std::string_view trailer = bytes_.substr(bytes_.size() - 32);
        offsetSize_ = std::uint8_t(trailer[6]);
        referenceSize_ = std::uint8_t(trailer[7]);
        oddSizes_ = offsetSize_ == 0 || offsetSize_ > 8 || referenceSize_ == 0 || referenceSize_ > 8;
        const auto count = bigEndian(trailer.substr(8, 8));
        const auto top = bigEndian(trailer.substr(16, 8));
        tableOffset_ = bigEndian(trailer.substr(24, 8));
        if (offsetSize_ == 0 || offsetSize_ > 8 || referenceSize_ == 0 || referenceSize_ > 8) return false;
        if (!count || *count > bytes_.size() || !top || *top >= *count || !tableOffset_) return false;
        if (*tableOffset_ > bytes_.size() || (bytes_.size() - *tableOffset_) / offsetSize_ < *count) return false;
        objectCount_ = std::size_t(*count);
        top_ = *top;
        return true;
    }

    static constexpr std::size_t unknown = SIZE_MAX;
    static constexpr std::size_t onPath = SIZE_MAX - 1;

    std::optional<std::uint64_t> bigEndian(std::string_view field) const {
        if (field.size() > 8) return std::nullopt;
        std::uint64_t n = 0;
        for (unsigned char byte : field) n = (n << 8) | byte;
        return n;
    }

    std::optional<std::uint64_t> read(std::uint64_t at, std::size_t size) const {
        if (at > bytes_.size() || bytes_.size() - at < size) return std::nullopt;
        return bigEndian(bytes_.substr(std::size_t(at), size));
    }

    // The depth, or limit + 1 once known to be deeper; malformed parts count as leaves.
    std::size_t depthOf(std::size_t object, std::size_t limit) {
        if (depths_[object] == onPath) return limit + 1;
        if (depths_[object] != unknown) return depths_[object];
        const auto offset = read(*tableOffset_ + std::uint64_t(object) * offsetSize_, offsetSize_);
        if (!offset || *offset >= bytes_.size()) return depths_[object] = 0;
        const auto marker = std::uint8_t(bytes_[std::size_t(*offset)]);
        const unsigned kind = marker >> 4;
        // arrays 0xA, ordered sets 0xB, sets 0xC, dictionaries 0xD (key and value references)
        if (kind < 0xA || kind > 0xD) return depths_[object] = 0;
        std::uint64_t at = *offset + 1;
        std::optional<std::uint64_t> items = marker & 0x0F;
        if (*items == 0x0F) items = extendedCount(at);
        if (!items) return depths_[object] = 0;
        const std::uint64_t references = kind == 0xD ? *items * 2 : *items;
        if (limit == 0) return limit + 1;
        depths_[object] = onPath;
        std::size_t deepest = 0;
        for (std::uint64_t i = 0; i < references; ++i) {
            const auto child = read(at + i * referenceSize_, referenceSize_);
            if (!child) break;  // a count beyond the file: the parser refuses it
            if (*child >= depths_.size()) continue;
            const std::size_t childDepth = depthOf(std::size_t(*child), limit - 1);
            if (childDepth >= limit) return limit + 1;
            if (childDepth > deepest) deepest = childDepth;
        }
        return depths_[object] = deepest + 1;
    }

    // A count of 15 or more follows the marker as an integer object: 0x1n, then 2^n bytes.
    std::optional<std::uint64_t> extendedCount(std::uint64_t& at) const {
        const auto intMarker = read(at, 1);
        if (!intMarker || (*intMarker >> 4) != 0x1 || (*intMarker & 0x0F) > 3) return std::nullopt;
        const std::size_t size = std::size_t(1) << (*intMarker & 0x0F);
        const auto count = read(at + 1, size);
        at += 1 + size;
        return count;
    }

    std::string_view bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::optional<std::uint64_t> tableOffset_;
    std::size_t objectCount_ = 0;
    bool oddSizes_ = false;
    std::uint64_t top_ = 0;
    std::vector<std::size_t> depths_;
};

}  // namespace

std::optional<std::string> reasonNotToParse(std::string_view bytes, std::size_t maxDepth) {
    const std::string tooDeep = "nested deeper than " + std::to_string(maxDepth) + " levels";
    if (!isBinary(bytes)) {
        // XML has no NUL character at all; libplist copies one into a text as it stands.
        if (bytes.find('\0') != std::string_view::npos) return "a NUL character";
        // The plist element and a leaf element (a string, say) stand around and inside the containers.
        if (xmlNestsDeeperThan(bytes, maxDepth + 2)) return tooDeep;
        return std::nullopt;
    }
    BinaryList list(bytes);
    if (list.hasOddSizes()) return "object references or offsets wider than 8 bytes";
    if (list.deeperThan(maxDepth)) return tooDeep;
    if (list.hasTextWithNul()) return "a text holding a NUL character";
    return std::nullopt;
}

}  // namespace kestrune::platform
