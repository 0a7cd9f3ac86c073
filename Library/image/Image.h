#pragma once
// An image as the host shows it: the encoded bytes it was loaded from (PNG, JPEG, SVG, ...), their
// size in pixels, and the size it is displayed at in points. The bytes are shared and never
// change, so copying an image is cheap; a backend decodes them at the display size it draws.

#include <memory>
#include <string>

namespace kestrune {

struct ImageSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

class Image {
public:
    // The display size starts as the pixel size.
    Image(std::string source, std::shared_ptr<const std::string> encoded, ImageSize pixelSize)
        : source_(std::move(source)), encoded_(std::move(encoded)), pixelSize_(pixelSize), size_(pixelSize) {}

    // Where it came from: a path or a URL, as given.
    const std::string& source() const { return source_; }
    const std::string& encoded() const { return *encoded_; }
    ImageSize pixelSize() const { return pixelSize_; }
    ImageSize size() const { return size_; }
    void setSize(ImageSize size) { size_ = size; }

    friend bool operator==(const Image& a, const Image& b) {
        return a.source_ == b.source_ && a.pixelSize_ == b.pixelSize_ && a.size_ == b.size_ &&
               (a.encoded_ == b.encoded_ || *a.encoded_ == *b.encoded_);
    }

private:
    std::string source_;
    std::shared_ptr<const std::string> encoded_;
    ImageSize pixelSize_;
    ImageSize size_;
};

}  // namespace kestrune
