#pragma once
// Lays out text as a browser does in normal flow: runs of white space collapse to one space, none
// at the start or end of a line; blocks stand on lines of their own; cells of a row are parted
// by a tab. Adjacent text of an equal style makes one run.

#include <string_view>
#include <vector>

#include "Library/text/StyledText.h"

namespace kestrune {

class StyledTextLayout {
public:
    void appendText(std::string_view text, const TextStyle& style);
    // Text of a <pre>: its white space and line feeds are kept.
    void appendPreformatted(std::string_view text, const TextStyle& style);
    void lineBreak(const TextStyle& style);
    // Where a block starts or ends; `style` is that of the element around the block.
    void blockBoundary(const TextStyle& style);
    // Where a table cell starts; `style` is that of the row.
    void cellBoundary(const TextStyle& style);
    // The runs, without the blank lines and white space at the start and end of the whole text.
    StyledText finish() &&;

private:
    // What the next visible text is preceded by; a stronger separator replaces a weaker one.
    enum class Separator { none, space, tab, newline };

    void separate(Separator separator, const TextStyle& style);
    void flushSeparator();
    void emit(std::string_view text, const TextStyle& style);

    std::vector<StyledRun> runs_;
    bool atLineStart_ = true;
    Separator pending_ = Separator::none;
    TextStyle pendingStyle_;
};

}  // namespace kestrune
