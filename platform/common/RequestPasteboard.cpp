/*
 * Holds a request's offer in optional fields next to a list of declared types. The constructor
 * declares what was offered, declareTypes replaces that list and empties every field, and
 * setString then fills fields of declared types.
 */
#include "platform/common/RequestPasteboard.h"

#include <algorithm>

namespace kestrune::platform {

RequestPasteboard::RequestPasteboard(const ServiceOffer& offer)
    : files_(offer.files), text_(offer.text), url_(offer.url) {
    if (files_) types_.push_back(PasteboardType::FileNames);
    if (text_) types_.push_back(PasteboardType::PlainText);
    if (url_) types_.push_back(PasteboardType::URL);
}

void RequestPasteboard::declareTypes(const std::vector<PasteboardType>& types) {
    types_ = types;
    files_.reset();
    text_.reset();
    url_.reset();
    replacement_.reset();
}

bool RequestPasteboard::setString(const std::string& text, PasteboardType type) {
    // Writing an undeclared type fails and changes nothing.
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return false;
    switch (type) {
        case PasteboardType::FileNames: files_ = std::vector<std::string>{text}; break;
        // Only this case sets the replacement, so offered text never counts as one.
        case PasteboardType::PlainText: text_ = replacement_ = text; break;
        case PasteboardType::URL: url_ = text; break;
    }
    return true;
}

}  // namespace kestrune::platform
