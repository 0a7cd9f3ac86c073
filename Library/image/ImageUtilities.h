#pragma once
// Making images from files and addresses, and limiting their display size.
// Loading is synchronous: an http or https address is fetched with a short time-out and a size
// cap, so that a dead or hostile server cannot hang or flood the host. Failures answer nothing
// and are logged, each source once (of the last 256 that failed).

#include <optional>
#include <string>

#include "Library/image/Image.h"

namespace kestrune {

// The image in a regular file, decoded to learn its pixel size; the display size starts as that.
// A leading "~/" is the user's home folder.
std::optional<Image> imageWithContentsOfFile(const std::string& path);

// The image at a "file:" address of this machine, or at an "http:" or "https:" address (redirects
// followed to http and https only); any other scheme answers nothing.
std::optional<Image> imageWithContentsOfURL(const std::string& url);

// Text beginning with "http:", "https:" or "file:" is an address, any other text a path; a
// leading "~/" is expanded first.
std::optional<Image> imageWithPathOrURL(const std::string& pathOrURL);

// Scales the display size down to the limits, keeping the aspect ratio: first to the width limit
// when the image is wider, then to the height limit when it is taller. A limit of 0 or less is no
// limit; images are never enlarged. The size is set also when nothing changed.
void setSizeWithMaxWidth(Image& image, double maxWidth, double maxHeight);

}  // namespace kestrune
