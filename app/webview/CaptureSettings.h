#pragma once
// What a capture command asks for: its settings read from the direct parameter, the area of the
// page they select, the file format its path names, and the path itself.

#include <optional>
#include <string>

#include "Library/value/Value.h"

namespace kestrune::webview {

struct CaptureRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

struct CaptureSettings {
    std::optional<std::string> path;  // none: the default
    std::string mediaStyle = "screen";
    bool backgrounds = true;
    std::optional<std::string> windowName;
    // Item 5: a rectangle (malformed when it has fewer than four numbers), else a maximum width.
    std::optional<std::string> rectangleText;
    double maximumWidth = 0;
    double ratio = 0;
};

// One text is the path; a list holds up to six items read as text (numbers through their text
// form), others counting as absent.
CaptureSettings captureSettingsFromParameter(const Value* parameter);

// The first four numbers of a text such as "{{x, y}, {w, h}}"; none with fewer.
std::optional<CaptureRect> rectangleFromText(std::string_view text);

// The area of a page of that size the settings select, whole pixels, or an error text.
struct AreaChoice {
    std::optional<CaptureRect> area;
    std::string error;
};
AreaChoice captureArea(const CaptureSettings& settings, int pageWidth, int pageHeight);

enum class CaptureFormat { pdf, png, jpeg, tiff };
CaptureFormat captureFormatForPath(std::string_view path);

// The absolute output path, "~" expanded and the desktop's Leafcast.pdf by default, or an error.
struct PathChoice {
    std::optional<std::string> path;
    std::string error;
};
PathChoice captureOutputPath(const CaptureSettings& settings);

}  // namespace kestrune::webview
