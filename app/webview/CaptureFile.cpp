/*
 * Cuts an area out of a page snapshot, encodes it in memory and writes bytes to disk so that a
 * reader never sees half a file. encodeCapture first crops to a buffer of exactly the area's size,
 * then hands it to cairo for PDF or to gdk-pixbuf for the image formats. Failures come back as
 * texts rather than exceptions: encoders fill the error member, and the writer returns the reason.
 * Encoding and writing share no state, so a caller can check the encoding's error before it
 * touches the file.
 */
#include "app/webview/CaptureFile.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrune::webview {

namespace {

// The area's pixels in the page's format; zero (transparent) where the page does not reach.
std::vector<std::uint32_t> crop(const platform::PageSnapshot& page, const CaptureRect& area) {
    // The casts truncate, so the area must already be in whole pixels, as captureArea delivers it.
    const int width = int(area.width), height = int(area.height);
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height), 0);
    // Clips the area to the page. For an 800 by 600 page and an area at (-10, 590) of 100 by 20,
    // this gives columns 0 to 90 and rows 590 to 600.
    const double left = std::max(0.0, area.x), right = std::min(double(page.width), area.x + area.width);
    const double top = std::max(0.0, area.y), bottom = std::min(double(page.height), area.y + area.height);
    // No overlap at all; returning here also keeps the pointer arithmetic below inside the page.
    if (left >= right || top >= bottom) return pixels;
    const int columns = int(right - left);
    for (int row = int(top); row < int(bottom); ++row) {
        const std::uint32_t* from = page.pixels.data() + std::size_t(row) * std::size_t(page.width) + int(left);
        // Shifts by the area's origin. In the example above page row 590 lands in output row 0
        // from column 10 on, and output rows 10 to 19 stay zero.
        std::uint32_t* to = pixels.data() + std::size_t(row - int(area.y)) * std::size_t(width) + int(left - area.x);
        std::copy(from, from + columns, to);
    }
    return pixels;
}

// gdk-pixbuf wants straight RGBA bytes where cairo keeps premultiplied native-endian words; no
// library call converts between them without GDK, so this loop does.
GdkPixbuf* pixbufFrom(const std::vector<std::uint32_t>& pixels, int width, int height, bool onWhite) {
    // The alpha channel exists only when not on white, so a pixel takes 3 or 4 bytes and the inner
    // loop steps by the channel count.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, !onWhite, 8, width, height);
    if (!pixbuf) return nullptr;
    guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    for (int y = 0; y < height; ++y) {
        // Each row starts from the stride, because gdk-pixbuf may pad rows beyond width times
        // channels.
        guchar* out = data + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x, out += channels) {
            const std::uint32_t argb = pixels[std::size_t(y) * std::size_t(width) + x];
            const unsigned a = argb >> 24;
            const unsigned colour[3] = {(argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff};
            for (int c = 0; c < 3; ++c) {
                // With alpha 128 and a premultiplied 64, white gives 64 + 255 - 128 = 191, while
                // the straight value is (64 * 255 + 64) / 128 = 128. Adding a / 2 rounds to
                // nearest, alpha 0 must not reach the division, and the cap at 255 covers a colour
                // larger than its alpha.
                if (onWhite)
                    out[c] = guchar(colour[c] + 255 - a);  // premultiplied over white
                else
                    out[c] = a == 0 ? 0 : guchar(std::min(255u, (colour[c] * 255 + a / 2) / a));
            }
            if (!onWhite) out[3] = guchar(a);
        }
    }
    return pixbuf;
}

// JPEG is the one format here drawn on white; PNG and TIFF keep their alpha. PDF must not come
// this way, as it would be saved as TIFF.
EncodedCapture encodeImage(const std::vector<std::uint32_t>& pixels, int width, int height, CaptureFormat format) {
    const bool jpeg = format == CaptureFormat::jpeg;
    GdkPixbuf* pixbuf = pixbufFrom(pixels, width, height, jpeg);
    if (!pixbuf) return {{}, "not enough memory for the image"};
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    gboolean saved = FALSE;
    if (jpeg) {
        const std::string quality = std::to_string(kJpegQuality);
        saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", quality.c_str(), nullptr);
    } else {
        saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format == CaptureFormat::png ? "png" : "tiff",
                                          &error, nullptr);
    }
    // The encoded bytes are in their own buffer by now, so the pixbuf can go whether or not saving
    // worked.
    g_object_unref(pixbuf);
    EncodedCapture result;
    if (saved)
        result.bytes.assign(buffer, size);
    else
        result.error = error ? error->message : "the image could not be encoded";
    // Both calls accept null, so success and failure share one cleanup.
    g_free(buffer);
    g_clear_error(&error);
    return result;
}

// Cairo calls this with successive pieces of the PDF; closure is the string they are appended to.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

EncodedCapture encodePdf(std::vector<std::uint32_t>& pixels, int width, int height) {
    EncodedCapture result;
    // The surface borrows the pixels without copying them, so the vector must stay alive and keep
    // its size until the surface is destroyed below. The stride is width * 4 because the cropped
    // rows have no padding.
    cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                 CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(appendToString, &result.bytes, width, height);
    cairo_t* cr = cairo_create(pdf);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishing writes the rest of the document through appendToString. The status is therefore
    // read after it, and result.bytes must still be in place until then.
    cairo_surface_finish(pdf);
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
        result.error = cairo_status_to_string(cairo_surface_status(pdf));
        // A partial PDF is of no use, so an error leaves no bytes.
        result.bytes.clear();
    }
    cairo_surface_destroy(pdf);
    cairo_surface_destroy(image);
    return result;
}

// Read, not set and restored, so no other thread ever creates a file under a changed mask.
mode_t currentUmask() {
    // The mask falls back to 022 when the file cannot be opened or has no such line; new files
    // then get 0666 & ~022 = 0644.
    std::FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (!status) return mask;
    char line[128];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
    return mode_t(mask & 0777);
}

}  // namespace

// The area needs whole, positive sides small enough for an int, which captureArea ensures; its
// origin may lie off the page.
EncodedCapture encodeCapture(const platform::PageSnapshot& page, const CaptureRect& area, CaptureFormat format) {
    std::vector<std::uint32_t> pixels = crop(page, area);
    if (format == CaptureFormat::pdf) return encodePdf(pixels, int(area.width), int(area.height));
    return encodeImage(pixels, int(area.width), int(area.height), format);
}

std::string writeFileAtomically(const std::string& path, const std::string& bytes) {
    // The same folder means the same file system, which rename needs to replace the target in one
    // step. mkostemp fills in the six X characters in place.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    // mkstemp makes the file private; a capture gets the mode any new file of the user gets.
    int failure = fchmod(fd, 0666 & ~currentUmask()) == 0 ? 0 : errno;
    // A write may take fewer bytes than asked, so the loop goes on from the count reached; an
    // interrupted call is simply repeated.
    for (std::size_t written = 0; !failure && written < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        else written += std::size_t(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name with
    // incomplete contents.
    if (!failure && fsync(fd) != 0) failure = errno;
    // The descriptor is closed even after a failure, but the first error is the one kept and
    // reported.
    if (close(fd) != 0 && !failure) failure = errno;
    if (!failure && std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (!failure) return {};
    unlink(temporary.c_str());
    return std::strerror(failure);
}

}  // namespace kestrune::webview
