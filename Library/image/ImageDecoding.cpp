#include "Library/image/ImageDecoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kestrune {

namespace {

// Decoding takes four bytes a pixel, and a few kilobytes of compressed data can claim billions of
// pixels. A quarter of a gigabyte is far beyond any menu or tray image.
constexpr double largestPixelCount = 8192.0 * 8192.0;

struct ClaimedSize {
    gint width = 0;
    gint height = 0;
    bool tooLarge = false;
};

void refuseHugeImage(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto& claimed = *static_cast<ClaimedSize*>(data);
    claimed = {width, height, double(width) * double(height) > largestPixelCount};
    // A size of zero stops the loader before it allocates, as gdk_pixbuf_get_file_info stops it.
    if (claimed.tooLarge) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

DecodedImage failed(std::string reason) { return {std::nullopt, std::move(reason)}; }

}  // namespace

DecodedImage decodeImage(std::string_view bytes) {
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    ClaimedSize claimed;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuseHugeImage), &claimed);
    g_autoptr(GError) error = nullptr;
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    // Closed also after a failed write: a loader that is finalized open warns.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    if (claimed.tooLarge)
        return failed("too large to decode (" + std::to_string(claimed.width) + " x " +
                      std::to_string(claimed.height) + " pixels)");
    if (!written || !closed) return failed(error ? error->message : "not a decodable image");
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pixbuf) return failed("not a decodable image");
    return {ImageSize{double(gdk_pixbuf_get_width(pixbuf)), double(gdk_pixbuf_get_height(pixbuf))}, {}};
}

}  // namespace kestrune
