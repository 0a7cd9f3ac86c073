#include "Library/text/StringUtilities.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Library/text/CaseMapping.h"

namespace kestrune {

namespace {

using ConverterPtr = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

enum class Direction { Encode, Decode };

// The ICU converter for an encoding value. UTF-16 is written big-endian without a byte order mark
// and read honouring one when present. "jis" goes through EUC-JP, whose two-byte codes are the
// JIS X 0208 codes with the high bit set on both bytes (see the JIS X 0208 helpers below).
const char* converterName(std::uint32_t encoding, Direction direction) {
    switch (encoding) {
    case encodings::utf8: return "UTF-8";
    case encodings::utf16: return direction == Direction::Encode ? "UTF-16BE" : "UTF-16";
    case encodings::eucJP: case encodings::jis: return "EUC-JP";
    case encodings::shiftJIS: return "Shift_JIS";
    default: return nullptr;
    }
}

// ICU's EUC-JP also carries the NEC row 13 and the IBM extensions in rows 89 to 92; JIS X 0208-1990
// fills rows 1 to 8 and 16 to 84 only, so a code elsewhere is no JIS X 0208 character.
bool isJISX0208Row(unsigned row) {
    return (row >= 1 && row <= 8) || (row >= 16 && row <= 84);
}

bool isJISX0208Pair(unsigned char lead, unsigned char trail) {
    return lead >= 0x21 && lead <= 0x7E && trail >= 0x21 && trail <= 0x7E && isJISX0208Row(lead - 0x20u);
}

bool areJISX0208Codes(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        if (!isJISX0208Pair(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])))
            return false;
    return true;
}

// EUC-JP bytes to JIS X 0208 codes: only two-byte codes qualify. ASCII, and the half-width kana
// and JIS X 0212 codes that 0x8E and 0x8F introduce, have a byte below 0xA1 and reject the run.
std::optional<std::string> jisFromEucJP(std::string bytes) {
    for (char& b : bytes) {
        if (static_cast<unsigned char>(b) < 0xA1) return std::nullopt;
        b = char(static_cast<unsigned char>(b) & 0x7F);
    }
    if (!areJISX0208Codes(bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::string> eucJPFromJIS(std::string bytes) {
    if (!areJISX0208Codes(bytes)) return std::nullopt;
    for (char& b : bytes) b = char(static_cast<unsigned char>(b) | 0x80);
    return bytes;
}

// A converter that stops at the first character or byte sequence it cannot convert, instead of
// substituting, so that a lossy conversion gives no result.
ConverterPtr openStrictConverter(std::uint32_t encoding, Direction direction) {
    const char* name = converterName(encoding, direction);
    if (!name) return ConverterPtr(nullptr, &ucnv_close);
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status), &ucnv_close);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return ConverterPtr(nullptr, &ucnv_close);
    return converter;
}

std::uint32_t encodingOrUtf8(std::string_view name) {
    return name.empty() ? encodings::utf8 : encodingNameToEncodingNumber(name);
}

std::optional<std::string> encodeRun(UConverter* converter, std::string_view run) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), int32_t(run.size())));
    std::string bytes(std::size_t(source.length()) * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()), source.getBuffer(),
                                     source.length(), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        bytes.resize(std::size_t(length));
        status = U_ZERO_ERROR;
        length = ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()), source.getBuffer(),
                                 source.length(), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    bytes.resize(std::size_t(length));
    return bytes;
}

std::optional<std::string> decodeRun(UConverter* converter, std::string_view bytes) {
    std::vector<UChar> chars(bytes.size() + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, chars.data(), int32_t(chars.size()), bytes.data(),
                                   int32_t(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        chars.resize(std::size_t(length));
        status = U_ZERO_ERROR;
        length = ucnv_toUChars(converter, chars.data(), int32_t(chars.size()), bytes.data(), int32_t(bytes.size()),
                               &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::string text;
    icu::UnicodeString(chars.data(), length).toUTF8String(text);
    return text;
}

bool isKeptInURIComponent(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')': return true;
    default: return false;
    }
}

void appendEscaped(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of the run of "%XX" escapes starting at `at`; `at` moves past the run. Nothing when an
// escape is malformed.
std::optional<std::string> escapedBytes(std::string_view text, std::size_t& at) {
    std::string bytes;
    while (at < text.size() && text[at] == '%') {
        if (at + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[at + 1]);
        const int low = hexValue(text[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += char(high * 16 + low);
        at += 3;
    }
    return bytes;
}

}  // namespace

std::uint32_t encodingNameToEncodingNumber(std::string_view name) {
    const std::string lower = lowercased(name);
    if (lower == "utf8" || lower == "utf-8") return encodings::utf8;
    if (lower == "utf16" || lower == "utf-16" || lower == "unicode") return encodings::utf16;
    if (lower == "euc-jp" || lower == "euc_jp" || lower == "eucjp") return encodings::eucJP;
    if (lower == "shiftjis" || lower == "sjis" || lower == "shift-jis" || lower == "shift_jis")
        return encodings::shiftJIS;
    if (lower == "jis") return encodings::jis;
    return encodings::invalid;
}

std::optional<std::string> encodeURIComponent(std::string_view text) {
    return encodeURIComponentWithEncodingName(text, "");
}

std::optional<std::string> encodeURIComponentWithEncodingName(std::string_view text, std::string_view encodingName) {
    const std::uint32_t encoding = encodingOrUtf8(encodingName);
    ConverterPtr converter = openStrictConverter(encoding, Direction::Encode);
    if (!converter) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3);
    std::size_t at = 0;
    while (at < text.size()) {
        if (isKeptInURIComponent(text[at])) {
            out += text[at++];
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !isKeptInURIComponent(text[end])) ++end;
        auto bytes = encodeRun(converter.get(), text.substr(at, end - at));
        if (bytes && encoding == encodings::jis) bytes = jisFromEucJP(std::move(*bytes));
        if (!bytes) return std::nullopt;
        appendEscaped(out, *bytes);
        at = end;
    }
    return out;
}

std::optional<std::string> decodeURIComponent(std::string_view text) {
    return decodeURIComponentWithEncodingName(text, "");
}

std::optional<std::string> decodeURIComponentWithEncodingName(std::string_view text, std::string_view encodingName) {
    std::string spaced(text);
    for (char& c : spaced)
        if (c == '+') c = ' ';
    return stringByReplacingPercentEscapes(spaced, encodingName);
}

std::optional<std::string> stringByReplacingPercentEscapes(std::string_view text, std::string_view encodingName) {
    const std::uint32_t encoding = encodingOrUtf8(encodingName);
    ConverterPtr converter = openStrictConverter(encoding, Direction::Decode);
    if (!converter) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t escape = std::min(text.find('%', at), text.size());
        out += text.substr(at, escape - at);
        at = escape;
        if (at == text.size()) break;
        auto bytes = escapedBytes(text, at);
        if (bytes && encoding == encodings::jis) bytes = eucJPFromJIS(std::move(*bytes));
        if (!bytes) return std::nullopt;
        auto decoded = decodeRun(converter.get(), *bytes);
        if (!decoded) return std::nullopt;
        out += *decoded;
    }
    return out;
}

std::string htmlSpecialchars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#039;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// One pass that never re-reads what it wrote gives the same text as replacing "&quot;", "&#039;",
// "&lt;", "&gt;" and then "&amp;" in turn: only the last can make a new entity, and it runs last.
std::string decodeHtmlSpecialchars(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&#039;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        bool replaced = false;
        if (text[at] == '&') {
            for (const auto& [entity, character] : kEntities) {
                if (text.substr(at, entity.size()) == entity) {
                    out += character;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

bool containsString(std::string_view text, std::string_view find) {
    if (find.empty()) return false;
    auto folded = [](std::string_view s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
        return u.foldCase();
    };
    return folded(text).indexOf(folded(find)) >= 0;
}

}  // namespace kestrune
