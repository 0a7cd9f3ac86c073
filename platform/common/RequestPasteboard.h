#pragma once
// The pasteboard of one service request: what the request offers, and what the script writes
// back in its place. It belongs to the request, not to the desktop's clipboard.

#include "platform/api/Instance.h"
#include "platform/api/Pasteboard.h"

namespace kestrune::platform {

class RequestPasteboard : public Pasteboard {
public:
    explicit RequestPasteboard(const ServiceOffer& offer);

    std::vector<PasteboardType> types() const override { return types_; }
    std::optional<std::vector<std::string>> fileNames() const override { return files_; }
    std::optional<std::string> string() const override { return text_; }
    std::optional<std::string> url() const override { return url_; }
    void declareTypes(const std::vector<PasteboardType>& types) override;
    bool setString(const std::string& text, PasteboardType type) override;

    // The plain text written after the offer: the request's replacement.
    const std::optional<std::string>& replacement() const { return replacement_; }

private:
    std::vector<PasteboardType> types_;
    std::optional<std::vector<std::string>> files_;
    std::optional<std::string> text_;
    std::optional<std::string> url_;
    std::optional<std::string> replacement_;
};

}  // namespace kestrune::platform
