/*
 * Answers two questions about an HTML element from constant tables: how it breaks up the text
 * flow, and how it alters the style of the text in it. The two lookups are independent, so an
 * element such as h1 or pre has an entry in both tables. Names are compared exactly, and a name
 * without an entry gets inline flow or an unchanged style. applyElementStyle works on a style that
 * must already hold the enclosing element's values, because sizes are multiplied and flags are
 * added to what is there.
 */
#include "Library/text/HtmlElements.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "Library/text/HtmlFontSizes.h"

namespace kestrune {

namespace {

// Searched from start to end, so the order has no effect on the result as long as a name appears
// once. An element left out is treated as inline text, which means a new block or hidden element
// has to be entered here to take effect.
constexpr std::pair<std::string_view, HtmlFlow> flows[] = {
    {"address", HtmlFlow::block},    {"article", HtmlFlow::block},     {"aside", HtmlFlow::block},
    {"blockquote", HtmlFlow::block}, {"body", HtmlFlow::block},        {"caption", HtmlFlow::block},
    {"center", HtmlFlow::block},     {"dd", HtmlFlow::block},          {"details", HtmlFlow::block},
    {"dialog", HtmlFlow::block},     {"dir", HtmlFlow::block},         {"div", HtmlFlow::block},
    {"dl", HtmlFlow::block},         {"dt", HtmlFlow::block},          {"fieldset", HtmlFlow::block},
    {"figcaption", HtmlFlow::block}, {"figure", HtmlFlow::block},      {"footer", HtmlFlow::block},
    {"form", HtmlFlow::block},       {"h1", HtmlFlow::block},          {"h2", HtmlFlow::block},
    {"h3", HtmlFlow::block},         {"h4", HtmlFlow::block},          {"h5", HtmlFlow::block},
    {"h6", HtmlFlow::block},         {"header", HtmlFlow::block},      {"hgroup", HtmlFlow::block},
    {"hr", HtmlFlow::block},         {"html", HtmlFlow::block},        {"legend", HtmlFlow::block},
    {"li", HtmlFlow::block},         {"main", HtmlFlow::block},        {"menu", HtmlFlow::block},
    {"nav", HtmlFlow::block},        {"ol", HtmlFlow::block},          {"p", HtmlFlow::block},
    {"section", HtmlFlow::block},    {"summary", HtmlFlow::block},     {"table", HtmlFlow::block},
    {"tbody", HtmlFlow::block},      {"tfoot", HtmlFlow::block},       {"thead", HtmlFlow::block},
    {"tr", HtmlFlow::block},         {"ul", HtmlFlow::block},          {"listing", HtmlFlow::preformatted},
    {"pre", HtmlFlow::preformatted}, {"xmp", HtmlFlow::preformatted},  {"td", HtmlFlow::cell},
    {"th", HtmlFlow::cell},          {"br", HtmlFlow::lineBreak},      {"head", HtmlFlow::hidden},
    {"iframe", HtmlFlow::hidden},    {"script", HtmlFlow::hidden},     {"style", HtmlFlow::hidden},
    {"template", HtmlFlow::hidden},  {"title", HtmlFlow::hidden},
};

// One row of the style table. Fields a row does not name keep their defaults, which stand for "no
// change" and not for "switch off".
struct ElementStyle {
    std::string_view name;
    bool bold = false, italic = false, underline = false, strikethrough = false, monospace = false;
    double sizeFactor = 0;  // of the inherited size; 0 leaves the size alone
};

// The factors are the browsers' em sizes of headings and their "larger" and "smaller".
constexpr ElementStyle elementStyles[] = {
    {.name = "address", .italic = true},
    {.name = "b", .bold = true},
    {.name = "big", .sizeFactor = 1.2},
    {.name = "cite", .italic = true},
    {.name = "code", .monospace = true},
    {.name = "del", .strikethrough = true},
    {.name = "dfn", .italic = true},
    {.name = "em", .italic = true},
    {.name = "h1", .bold = true, .sizeFactor = 2},
    {.name = "h2", .bold = true, .sizeFactor = 1.5},
    {.name = "h3", .bold = true, .sizeFactor = 1.17},
    {.name = "h4", .bold = true, .sizeFactor = 1},
    {.name = "h5", .bold = true, .sizeFactor = 0.83},
    {.name = "h6", .bold = true, .sizeFactor = 0.67},
    {.name = "i", .italic = true},
    {.name = "ins", .underline = true},
    {.name = "kbd", .monospace = true},
    {.name = "listing", .monospace = true},
    {.name = "pre", .monospace = true},
    {.name = "s", .strikethrough = true},
    {.name = "samp", .monospace = true},
    {.name = "small", .sizeFactor = 1 / 1.2},
    {.name = "strike", .strikethrough = true},
    {.name = "strong", .bold = true},
    {.name = "th", .bold = true},
    {.name = "tt", .monospace = true},
    {.name = "u", .underline = true},
    {.name = "var", .italic = true},
    {.name = "xmp", .monospace = true},
};

}  // namespace

HtmlFlow htmlElementFlow(std::string_view name) {
    const auto found =
        std::find_if(std::begin(flows), std::end(flows), [&](const auto& entry) { return entry.first == name; });
    // Falling back to inline text keeps the content of unknown elements visible and on the current
    // line.
    return found == std::end(flows) ? HtmlFlow::inlineText : found->second;
}

void applyElementStyle(std::string_view name, TextStyle& style) {
    const auto found = std::find_if(std::begin(elementStyles), std::end(elementStyles),
                                    [&](const ElementStyle& entry) { return entry.name == name; });
    // No row, no change: span or a made-up element keeps the inherited style exactly.
    if (found == std::end(elementStyles)) return;
    // Flags are combined with "or", so an element can switch one on but not off: <i> inside <b>
    // comes out bold and italic.
    style.bold = style.bold || found->bold;
    style.italic = style.italic || found->italic;
    style.underline = style.underline || found->underline;
    style.strikethrough = style.strikethrough || found->strikethrough;
    // Replaces the inherited family, unlike the flags above, since a run has a single font family.
    if (found->monospace) style.fontFamily = "monospace";
    // With no inherited size the factor applies to the medium 12 points: h1 gives 2 * 12 = 24, and
    // <big> inside it 1.2 * 24 = 28.8. The factor 1 of h4 is not the same as 0, as it writes the
    // inherited size into the style, 12 when none was set.
    if (found->sizeFactor != 0) style.fontSize = found->sizeFactor * inheritedFontSize(style.fontSize);
}

}  // namespace kestrune
