/*
 * Turns a capture command's parameter into settings, and those settings into a pixel area, a file
 * format and an output path. captureSettingsFromParameter only sorts the items into fields;
 * whether they make sense is decided later by captureArea, once the page's size is known, and by
 * captureOutputPath. Those two answer with either a value or an error text, while missing or
 * unusable items mostly fall back to defaults. The functions keep no state between calls, and the
 * format depends on the path's extension alone.
 */
#include "app/webview/CaptureSettings.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "Library/text/PathUtilities.h"
#include "Library/value/Description.h"

namespace kestrune::webview {

namespace {

constexpr double kLargestSide = 32767;  // cairo's limit for an image side
constexpr double kFarthestOrigin = 1e9; // an area this far off is all outside the page anyway

// Numbers pass through their text form so that one set of parsers serves both kinds; other kinds
// of value count as absent.
std::optional<std::string> itemText(const Value& item) {
    if (const std::string* text = item.text()) return *text;
    if (const Number* number = item.number()) return describeNumber(*number);
    return std::nullopt;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading integer, as a number field reads a text: blanks, a sign, digits; 0 without.
double leadingInteger(std::string_view text) {
    // "640.9px" gives 640, "-12" gives -12 and "wide" gives 0. Summing in a double means a long
    // run of digits cannot overflow an integer.
    std::size_t i = text.find_first_not_of(" \t\n");
    if (i == std::string_view::npos) return 0;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    double value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// The GLib function expects a point as the decimal separator in any locale. Text without a number
// gives 0, and so do "inf" and "nan", which it would otherwise let through.
double leadingReal(const std::string& text) {
    const double value = g_ascii_strtod(text.c_str(), nullptr);
    return std::isfinite(value) ? value : 0;
}

}  // namespace

CaptureSettings captureSettingsFromParameter(const Value* parameter) {
    CaptureSettings settings;
    if (!parameter) return settings;
    const List* list = parameter->list();
    if (!list) {
        // A value that is neither text nor number leaves the path unset, which later selects the
        // default file.
        settings.path = itemText(*parameter);
        return settings;
    }
    // An index past the end and an item of an unusable kind look the same to the lines below: the
    // field keeps its default.
    auto item = [&](std::size_t i) -> std::optional<std::string> {
        return i < list->size() ? itemText((*list)[i]) : std::nullopt;
    };
    settings.path = item(0);
    if (auto style = item(1)) settings.mediaStyle = *style;
    // Any other text, even an empty one, turns backgrounds off; only an absent item leaves them
    // on.
    if (auto backgrounds = item(2)) settings.backgrounds = lowercased(*backgrounds) == "printbackgrounds";
    if (auto name = item(3); name && !name->empty()) settings.windowName = *name;
    if (auto area = item(4)) {
        // A brace is what tells the two forms apart: "{{0, 0}, {100, 50}}" is kept as text for
        // captureArea, while "640" becomes a maximum width.
        if (area->find('{') != std::string::npos)
            settings.rectangleText = *area;
        else
            settings.maximumWidth = leadingInteger(*area);
    }
    if (auto ratio = item(5)) settings.ratio = leadingReal(*ratio);
    return settings;
}

std::optional<CaptureRect> rectangleFromText(std::string_view text) {
    std::vector<double> numbers;
    // Whatever cannot start a number is skipped, so braces, commas and blanks all separate. "{{10,
    // -20}, {300, 200}}" gives 10, -20, 300, 200, and scanning stops after the fourth.
    for (std::size_t i = 0; i < text.size() && numbers.size() < 4;) {
        const bool negative = text[i] == '-';
        // The sign is handled here because from_chars does not accept a plus; a sign with no digit
        // or point after it is skipped.
        std::size_t start = (negative || text[i] == '+') ? i + 1 : i;
        if (start >= text.size() || !(isDigit(text[start]) || text[start] == '.')) {
            ++i;
            continue;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        if (error != std::errc()) {
            ++i;
            continue;
        }
        numbers.push_back(negative ? -value : value);
        i = std::size_t(end - text.data());
    }
    if (numbers.size() < 4) return std::nullopt;
    return CaptureRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// A rectangle wins over maximum width and ratio and may reach past the page. Otherwise the width
// is capped first and the height follows from it: a 1000 by 5000 page with maximum 800 and ratio
// 1.5 gives 800 by 1200.
AreaChoice captureArea(const CaptureSettings& settings, int pageWidth, int pageHeight) {
    CaptureRect area{0, 0, double(pageWidth), double(pageHeight)};
    if (settings.rectangleText) {
        const auto rectangle = rectangleFromText(*settings.rectangleText);
        if (!rectangle) return {std::nullopt, "Error : the rectangle \"" + *settings.rectangleText +
                                                  "\" does not have four numbers"};
        area = *rectangle;
    } else {
        if (settings.maximumWidth > 0) area.width = std::min(settings.maximumWidth, area.width);
        if (settings.ratio > 0) area.height = std::min(area.width * settings.ratio, area.height);
    }
    // 0.5 is the smallest side that rounds to a whole pixel. Written as a negation, the test also
    // turns down a NaN.
    if (!(area.width >= 0.5 && area.height >= 0.5)) return {std::nullopt, "Error : the area to capture is empty"};
    if (std::round(area.width) > kLargestSide || std::round(area.height) > kLargestSide)
        return {std::nullopt, "Error : the area to capture is over 32767 pixels a side"};
    // The clamp keeps the origin, even with the largest side added, within an int for the casts
    // made while cropping.
    const auto origin = [](double v) { return std::round(std::clamp(v, -kFarthestOrigin, kFarthestOrigin)); };
    return {CaptureRect{origin(area.x), origin(area.y), std::round(area.width), std::round(area.height)}, {}};
}

CaptureFormat captureFormatForPath(std::string_view path) {
    const std::string extension = lowercased(pathExtension(path));
    if (extension == "jpg" || extension == "jpeg") return CaptureFormat::jpeg;
    if (extension == "png") return CaptureFormat::png;
    if (extension == "tif" || extension == "tiff") return CaptureFormat::tiff;
    // Any other extension, or none, means PDF.
    return CaptureFormat::pdf;
}

PathChoice captureOutputPath(const CaptureSettings& settings) {
    if (!settings.path) {
        // The folder is null when no desktop is configured; GLib owns the string, so it is not
        // freed.
        const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
        const std::string folder = desktop ? desktop : homeDirectory() + "/Desktop";
        return {folder + "/Leafcast.pdf", {}};
    }
    // "~/a.png" keeps its slash, as substr(1) drops only the tilde; "~name/a.png" is left as it is
    // and fails the test below.
    std::string path = *settings.path;
    if (path == "~")
        path = homeDirectory();
    else if (path.starts_with("~/"))
        path = homeDirectory() + path.substr(1);
    // Not isAbsolutePath: that counts "~name" as absolute, and it is not expanded here.
    if (!path.starts_with('/'))
        return {std::nullopt, "Error : the path \"" + *settings.path + "\" is not absolute"};
    return {path, {}};
}

}  // namespace kestrune::webview
