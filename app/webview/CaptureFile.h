#pragma once
// A capture's file: the area of a page rendering encoded in the chosen format, and written so that
// an existing file is replaced whole or left as it was.

#include <string>

#include "app/webview/CaptureSettings.h"
#include "platform/api/WebViews.h"

namespace kestrune::webview {

// JPEG has no alpha: the area goes on white. 90 keeps text edges clean at a third of PNG's size.
inline constexpr int kJpegQuality = 90;

struct EncodedCapture {
    std::string bytes;
    std::string error;  // set when encoding failed
};

// The area in page pixels; parts outside the page are transparent (white in JPEG). PDF: one page
// of the area's size in points holding the pixels as an image.
EncodedCapture encodeCapture(const platform::PageSnapshot& page, const CaptureRect& area, CaptureFormat format);

// A temporary file in the same folder, synced, then renamed over path; removed on failure.
// Returns the reason of a failure ("" on success).
std::string writeFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace kestrune::webview
