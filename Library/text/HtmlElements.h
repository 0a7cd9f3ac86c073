#pragma once
// What HTML elements do to the text inside them, as a browser's default style sheet has it.

#include <string_view>

#include "Library/text/StyledText.h"

namespace kestrune {

enum class HtmlFlow {
    inlineText,    // b, span, a, and any element not named below
    block,         // p, div, li, h1-h6, tr, ...: on lines of their own
    preformatted,  // pre: a block whose white space is kept
    cell,          // td, th: side by side in a row
    lineBreak,     // br
    hidden,        // head, script, style, ...: no text at all
};

// `name` is lower-case, as libxml2 gives it.
HtmlFlow htmlElementFlow(std::string_view name);

// Bold for <b>, italic for <em>, bold and large for <h1>, ... Unknown elements change nothing.
void applyElementStyle(std::string_view name, TextStyle& style);

}  // namespace kestrune
