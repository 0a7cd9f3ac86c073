#pragma once
// Styled text made from HTML: runs of text, each with the style it is shown in. A backend maps
// it to what it draws with (Pango markup on the Linux desktop).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    std::optional<std::string> color;       // "#rrggbb"
    std::optional<double> fontSize;         // points; none is the default size
    std::optional<std::string> fontFamily;  // as the HTML names it
    std::optional<std::string> link;        // the address of a link, made absolute against the base URL
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct StyledRun {
    std::string text;  // UTF-8
    TextStyle style;
    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

struct StyledText {
    std::vector<StyledRun> runs;
    // The runs' texts joined.
    std::string plainText() const;
    friend bool operator==(const StyledText&, const StyledText&) = default;
};

// Parses UTF-8 HTML (a fragment or a whole document) as a browser would lay out its text: white
// space collapsed, line breaks for <br> and between blocks. Nothing when the HTML cannot be
// parsed or holds no text; that is logged in one line.
std::optional<StyledText> styledTextFromHTML(std::string_view html, const std::optional<std::string>& baseURL);

}  // namespace kestrune
