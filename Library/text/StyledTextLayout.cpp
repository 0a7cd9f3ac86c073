#include "Library/text/StyledTextLayout.h"

#include <algorithm>
#include <utility>

#include "Library/text/HtmlCSSText.h"

namespace kestrune {

namespace {

// The runs cut to the text from byte `start` to byte `end` of their joined text.
std::vector<StyledRun> textBetween(const std::vector<StyledRun>& runs, std::size_t start, std::size_t end) {
    std::vector<StyledRun> cut;
    std::size_t offset = 0;
    for (const StyledRun& run : runs) {
        const std::size_t from = std::clamp(start, offset, offset + run.text.size());
        const std::size_t to = std::clamp(end, offset, offset + run.text.size());
        if (from < to) cut.push_back({run.text.substr(from - offset, to - from), run.style});
        offset += run.text.size();
    }
    return cut;
}

}  // namespace

void StyledTextLayout::appendText(std::string_view text, const TextStyle& style) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        if (isHtmlWhiteSpace(text[start])) {
            while (end < text.size() && isHtmlWhiteSpace(text[end])) ++end;
            separate(Separator::space, style);
        } else {
            while (end < text.size() && !isHtmlWhiteSpace(text[end])) ++end;
            flushSeparator();
            emit(text.substr(start, end - start), style);
        }
        start = end;
    }
}

void StyledTextLayout::appendPreformatted(std::string_view text, const TextStyle& style) {
    if (text.empty()) return;
    flushSeparator();
    emit(text, style);
}

void StyledTextLayout::lineBreak(const TextStyle& style) {
    // The line a block left open ends first; a space or tab before the break would end a line and
    // is not drawn.
    if (pending_ == Separator::newline)
        flushSeparator();
    else
        pending_ = Separator::none;
    emit("\n", style);
}

void StyledTextLayout::blockBoundary(const TextStyle& style) { separate(Separator::newline, style); }

void StyledTextLayout::cellBoundary(const TextStyle& style) { separate(Separator::tab, style); }

void StyledTextLayout::separate(Separator separator, const TextStyle& style) {
    if (atLineStart_ || separator < pending_) return;
    // Of several spaces the first is drawn, in its style; of several separators of one strength
    // otherwise the last, in its style.
    if (separator == Separator::space && pending_ == Separator::space) return;
    pending_ = separator;
    pendingStyle_ = style;
}

void StyledTextLayout::flushSeparator() {
    const Separator separator = std::exchange(pending_, Separator::none);
    if (separator == Separator::space) emit(" ", pendingStyle_);
    if (separator == Separator::tab) emit("\t", pendingStyle_);
    if (separator == Separator::newline) emit("\n", pendingStyle_);
}

void StyledTextLayout::emit(std::string_view text, const TextStyle& style) {
    if (!runs_.empty() && runs_.back().style == style)
        runs_.back().text += text;
    else
        runs_.push_back({std::string(text), style});
    atLineStart_ = text.back() == '\n';
}

StyledText StyledTextLayout::finish() && {
    std::string text;
    for (const StyledRun& run : runs_) text += run.text;
    const std::size_t firstVisible = text.find_first_not_of(htmlWhiteSpace);
    if (firstVisible == std::string::npos) return {};
    // Blank lines at the start go, but not the indentation of a first line of <pre>.
    const std::size_t lineStart = text.rfind('\n', firstVisible);
    const std::size_t start = lineStart == std::string::npos ? 0 : lineStart + 1;
    return StyledText{textBetween(runs_, start, text.find_last_not_of(htmlWhiteSpace) + 1)};
}

}  // namespace kestrune
