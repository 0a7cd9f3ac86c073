#include "Library/text/Printf.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace kestrune {

namespace {

// Wider fields are refused: nothing useful is that wide, and "%999999999d" would otherwise ask
// for a gigabyte.
constexpr int kMaxFieldSize = 4096;

enum class Kind { Integer, Real };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal field size at `at`; false when it exceeds the limit.
bool readFieldSize(std::string_view format, std::size_t& at, std::string& conversion) {
    int value = 0;
    while (at < format.size() && isDigit(format[at])) {
        value = value * 10 + (format[at] - '0');
        if (value > kMaxFieldSize) return false;
        conversion += format[at++];
    }
    return true;
}

bool isConversionOf(Kind kind, char c) {
    const std::string_view conversions = kind == Kind::Integer ? "diouxX" : "fFeEgGaA";
    return conversions.find(c) != std::string_view::npos;
}

// The conversion starting at the "%" at `at`, rebuilt from the characters checked; `at` moves past
// it. Nothing when it is not one conversion of the kind.
std::optional<std::string> conversionSpec(std::string_view format, std::size_t& at, Kind kind) {
    std::string conversion = "%";
    ++at;
    while (at < format.size() && std::string_view("-+ #0'").find(format[at]) != std::string_view::npos)
        conversion += format[at++];
    if (!readFieldSize(format, at, conversion)) return std::nullopt;
    if (at < format.size() && format[at] == '.') {
        conversion += format[at++];
        if (!readFieldSize(format, at, conversion)) return std::nullopt;
    }
    if (kind == Kind::Real && at < format.size() && format[at] == 'l') ++at;  // no effect on reals
    if (at >= format.size() || !isConversionOf(kind, format[at])) return std::nullopt;
    conversion += format[at++];
    return conversion;
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

template <typename Argument>
std::optional<std::string> formatted(const std::string& conversion, Argument argument) {
    const locale_t previous = uselocale(cLocale());
    const int length = std::snprintf(nullptr, 0, conversion.c_str(), argument);
    std::string out;
    if (length >= 0) {
        out.resize(std::size_t(length) + 1);
        std::snprintf(out.data(), out.size(), conversion.c_str(), argument);
        out.resize(std::size_t(length));
    }
    uselocale(previous);
    if (length < 0) return std::nullopt;
    return out;
}

// Literal text is copied here rather than handed to snprintf, so that only the checked conversion
// ever reaches it (and a NUL in the format cannot cut the text short).
template <typename Argument>
std::optional<std::string> formatWithOne(std::string_view format, Kind kind, Argument argument) {
    std::string out;
    bool converted = false;
    std::size_t at = 0;
    while (at < format.size()) {
        if (format[at] != '%') {
            out += format[at++];
            continue;
        }
        if (at + 1 < format.size() && format[at + 1] == '%') {
            out += '%';
            at += 2;
            continue;
        }
        if (converted) return std::nullopt;
        auto conversion = conversionSpec(format, at, kind);
        if (!conversion) return std::nullopt;
        auto text = formatted(*conversion, argument);
        if (!text) return std::nullopt;
        out += *text;
        converted = true;
    }
    return out;
}

}  // namespace

std::optional<std::string> formatWithInteger(std::string_view format, std::int32_t argument) {
    return formatWithOne(format, Kind::Integer, int(argument));
}

std::optional<std::string> formatWithReal(std::string_view format, double argument) {
    return formatWithOne(format, Kind::Real, argument);
}

}  // namespace kestrune
