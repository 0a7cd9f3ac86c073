/*
 * Turns points, sizes, rectangles and ranges into labelled text and reads such text back. Writing
 * puts the numbers behind fixed labels. Reading takes the attribute's current value as a sample,
 * picks the form from its kind and runs a FormReader over the text, whose position moves on with
 * each label and number matched. A label or number that does not fit ends the reading with no
 * value; text left over after the last number is ignored.
 */
#include "app/automation/AXValueText.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "Library/text/NumericText.h"
#include "Library/text/Printf.h"

namespace kestrune {

namespace {

using platform::AXPoint;
using platform::AXRange;
using platform::AXRect;
using platform::AXSize;
using platform::AXValue;

std::string g(double number) { return formatWithReal("%g", number).value_or(""); }

// Reads a text against a form as the C library's scanf does for forms of literal labels, single
// spaces (any run of white space, or none) and numbers: "x=%g y=%g" reads "x=1 y=2" and
// "x=1y=2" but not " x=1 y=2". Hand-written because scanf follows the user's locale, where a
// decimal comma would misread "x=1.5".
class FormReader {
public:
    explicit FormReader(std::string_view text) : text_(text) {}

    // A space in the label matches any run of white space, even an empty one; other characters
    // must match exactly. A failure can leave the position part-way through the label, so the
    // reader is not used again after one.
    bool literal(std::string_view label) {
        for (const char c : label) {
            if (c == ' ') {
                skipSpace();
            } else if (at_ < text_.size() && text_[at_] == c) {
                ++at_;
            } else {
                return false;
            }
        }
        return true;
    }

    // %g: white space, then a real number, kept in single precision.
    std::optional<double> real() {
        skipSpace();
        const auto [start, end] = signedNumber();
        double number = 0;
        const auto [stop, error] = std::from_chars(start, end, number, std::chars_format::general);
        // A number out of range for a 64-bit real still counts as read; text that starts no number
        // fails.
        if (error != std::errc() && error != std::errc::result_out_of_range) return std::nullopt;
        if (stop == start) return std::nullopt;
        at_ = std::size_t(stop - text_.data());
        // Rounding through float turns 0.1 into 0.10000000149011612.
        return double(float(number));
    }

    // %ld
    std::optional<std::int64_t> integer() {
        skipSpace();
        const auto [start, end] = signedNumber();
        std::int64_t number = 0;
        const auto [stop, error] = std::from_chars(start, end, number);
        // Unlike in real, an overflowing number fails here. Reading stops at the first non-digit,
        // so "1.5" gives 1 and leaves ".5".
        if (error != std::errc() || stop == start) return std::nullopt;
        at_ = std::size_t(stop - text_.data());
        return number;
    }

private:
    // The cast keeps bytes above 127 from reaching isspace as negative values, for which its
    // behaviour is undefined.
    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    // from_chars reads no "+"; scanf does. A minus stays for from_chars to read.
    std::pair<const char*, const char*> signedNumber() {
        // The plus is skipped unless a minus follows: "+5" reads as 5, while "+-5" keeps its plus
        // and fails.
        if (at_ < text_.size() && text_[at_] == '+' && at_ + 1 < text_.size() && text_[at_ + 1] != '-') ++at_;
        return {text_.data() + at_, text_.data() + text_.size()};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The numbers after each label, all of them or none.
std::optional<std::vector<double>> reals(std::string_view text, std::initializer_list<std::string_view> labels) {
    FormReader reader(text);
    std::vector<double> numbers;
    // Labels and numbers alternate: "x=3 y=4" with the labels "x=" and " y=" gives 3 and 4.
    for (const std::string_view label : labels) {
        if (!reader.literal(label)) return std::nullopt;
        const auto number = reader.real();
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

std::optional<AXValue> rangeFromText(std::string_view text) {
    FormReader reader(text);
    if (!reader.literal("pos=")) return std::nullopt;
    const auto pos = reader.integer();
    if (!pos || !reader.literal(" len=")) return std::nullopt;
    const auto len = reader.integer();
    if (!len) return std::nullopt;
    return AXValue{AXRange{*pos, *len}};
}

}  // namespace

std::optional<std::string> stringDescriptionOfAXValue(const AXValue& value) {
    if (const auto* p = std::get_if<AXPoint>(&value.value)) return "x=" + g(p->x) + " y=" + g(p->y);
    if (const auto* s = std::get_if<AXSize>(&value.value)) return "w=" + g(s->w) + " h=" + g(s->h);
    if (const auto* r = std::get_if<AXRect>(&value.value))
        return "x=" + g(r->x) + " y=" + g(r->y) + " w=" + g(r->w) + " h=" + g(r->h);
    if (const auto* r = std::get_if<AXRange>(&value.value))
        return "pos=" + std::to_string(r->pos) + " len=" + std::to_string(r->len);
    return std::nullopt;
}

std::optional<AXValue> axValueFromText(const AXValue& current, std::string_view text) {
    const auto* list = std::get_if<platform::AXValueList>(&current.value);
    // An empty list has no item to show which kind to write.
    if (list && list->empty()) return std::nullopt;
    const AXValue& sample = list ? list->front() : current;
    return std::visit(
        [&](const auto& kind) -> std::optional<AXValue> {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, AXPoint>) {
                const auto n = reals(text, {"x=", " y="});
                if (n) return AXValue{AXPoint{(*n)[0], (*n)[1]}};
            } else if constexpr (std::is_same_v<T, AXSize>) {
                const auto n = reals(text, {"w=", " h="});
                if (n) return AXValue{AXSize{(*n)[0], (*n)[1]}};
            } else if constexpr (std::is_same_v<T, AXRect>) {
                const auto n = reals(text, {"x=", " y=", " w=", " h="});
                if (n) return AXValue{AXRect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]}};
            } else if constexpr (std::is_same_v<T, AXRange>) {
                auto range = rangeFromText(text);
                // Only ranges are wrapped again; the other kinds come back bare even when the
                // attribute held a list.
                if (range && list) return AXValue{platform::AXValueList{std::move(*range)}};
                return range;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return AXValue{std::string(text)};
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                                 std::is_same_v<T, bool>) {
                return AXValue{leadingRealValue(text)};
            }
            // Reached when the text does not fit a point, size or rectangle, or the sample is of a
            // kind no branch reads, such as an element reference.
            return std::nullopt;
        },
        sample.value);
}

}  // namespace kestrune
