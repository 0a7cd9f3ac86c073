// Placeholder until parsing is written.
#include "Library/text/StyledText.h"
namespace kestrune {
std::string StyledText::plainText() const {
    std::string text;
    for (const auto& run : runs) text += run.text;
    return text;
}
std::optional<StyledText> styledTextFromHTML(std::string_view, const std::optional<std::string>&) { return std::nullopt; }
}  // namespace kestrune
