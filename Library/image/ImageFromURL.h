#pragma once
// imageWithContentsOfURL with the fetch limits chosen by the caller; the one-argument form uses
// the default limits.

#include <optional>
#include <string>

#include "Library/image/Image.h"
#include "Library/image/URLFetch.h"

namespace kestrune {

std::optional<Image> imageWithContentsOfURL(const std::string& url, const URLFetchLimits& limits);

}  // namespace kestrune
