// The menu-bar item's styled title and images.
#include "Library/image/ImageUtilities.h"
#include "Library/text/Regex.h"
#include "Library/text/StyledText.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

// "icon <name>" anywhere in the text names an application; anything else is a path or address.
std::optional<Image> menuBarItemImageNamed(TarnwickAppDelegate& host, const std::string& text) {
    if (auto application = stringByMatching(text, "icon (.+)", 1)) return host.iconImageWithPath(*application);
    return imageWithPathOrURL(text);
}

// Nothing when the text is empty (the image is removed) or names no image (nothing changes).
struct ImageChange {
    bool apply = false;
    std::optional<Image> image;
};

ImageChange imageChange(TarnwickAppDelegate& host, const std::string& text, std::int32_t maxWidth,
                        std::int32_t maxHeight) {
    if (text.empty()) return {true, std::nullopt};
    std::optional<Image> image = menuBarItemImageNamed(host, text);
    if (!image) return {};
    setSizeWithMaxWidth(*image, maxWidth, maxHeight);
    return {true, std::move(image)};
}

}  // namespace

void TarnwickAppDelegate::setMenuBarItemHTMLTitle(const std::string& html, const Value* baseURL, const Value* length) {
    const std::string* base = baseURL ? baseURL->text() : nullptr;
    std::optional<StyledText> styled = styledTextFromHTML(html, base ? std::optional<std::string>(*base) : std::nullopt);
    platform::StatusItem& item = statusItemWithLength(length);
    // HTML that cannot be read leaves the title as it is.
    if (styled) item.setAttributedTitle(*styled);
}

void TarnwickAppDelegate::setMenuBarItemImage(const std::string& image, const Value* length) {
    const ImageChange change = imageChange(*this, image, menuBarItemImageMaxWidth, menuBarItemImageMaxHeight);
    if (change.apply) statusItemWithLength(length).setImage(change.image);
}

void TarnwickAppDelegate::setMenuBarItemAlternateImage(const std::string& image, const Value* length) {
    const ImageChange change =
        imageChange(*this, image, menuBarItemAlternateImageMaxWidth, menuBarItemAlternateImageMaxHeight);
    if (change.apply) statusItemWithLength(length).setAlternateImage(change.image);
}

}  // namespace kestrune
