/*
 * Turns a tray item's picture into ARGB pixmaps and a menu icon into PNG bytes. currentTextTheme
 * reads font and colour from GTK, and renderItemPixmaps then calls render for each height with one
 * shared base font. render lays the text out on a throwaway surface first, because the pixmap's
 * width depends on how wide the text turns out, and draws on the real surface afterwards. Both
 * paths decode through decodeAtSize, which logs a failure and returns an empty reference, so a bad
 * image costs the image and not the title.
 */
#include "platform/linux/tray/TrayPixmaps.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "Library/Log.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/PangoMarkup.h"
#include "platform/linux/common/Utf8.h"
#include "platform/linux/tray/PixmapLayout.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// No pixmap shows more than this much of a title; laying out more would only cost time.
constexpr std::size_t longestDrawnTitle = 1024;
constexpr double gapAfterImage = 4;  // at the reference height

// Cairo counts references: destroy drops the one that the create call returned. A context holds
// its own reference to its surface, so the two holders may go in either order.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// Cuts to at most the given number of bytes without splitting a UTF-8 character. "aé" is the bytes
// 61 C3 A9; cut at 2, the first dropped byte A9 is a continuation byte, so the end moves back to 1
// and "a" is left.
std::string cutAtCharacter(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Decodes the encoded bytes straight to the wanted size, at least 1 by 1. The result is empty when
// writing, closing or decoding fails, and the reason is logged with the image's source.
GObjectRef<GdkPixbuf> decodeAtSize(const Image& image, int width, int height) {
    auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    // The size has to be set before the first write, since the loader applies it while it reads
    // the image's header.
    gdk_pixbuf_loader_set_size(loader.get(), std::max(1, width), std::max(1, height));
    GErrorHolder error;
    const auto& bytes = image.encoded();
    const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error.out());
    GErrorHolder closeError;
    // Closed even after a failed write, because a loader must be closed before its last reference
    // goes. Closing also reports data that ended too early, hence the second error holder.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), closeError.out());
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf) {
        log::write("Tray: the image " + image.source() + " cannot be drawn (" +
                   (error ? error.message() : closeError.message()) + ")");
        return {};
    }
    // The loader owns the pixbuf it hands out; our own reference keeps it alive once the loader is
    // released.
    return GObjectRef<GdkPixbuf>::retain(pixbuf);
}

// The image at its display size for this height, fitted to the height.
GObjectRef<GdkPixbuf> imageAtHeight(const Image& image, int height) {
    const double scale = height / referenceBarHeight;
    double width = image.size().width * scale, imageHeight = image.size().height * scale;
    // Too tall an image shrinks in both directions by the same factor: a scaled size of 60 by 40
    // at height 20 becomes 30 by 20.
    if (imageHeight > height) {
        width *= height / imageHeight;
        imageHeight = height;
    }
    width = std::min(width, double(maximumPixmapWidth(height)));
    return decodeAtSize(image, int(std::lround(width)), int(std::lround(imageHeight)));
}

// Prefers the styled title and falls back to the plain one when the markup is longer than 16 ×
// 1024 = 16384 bytes or Pango cannot parse it. The trial parse comes first because
// pango_layout_set_markup reports no failure to its caller.
void setTitle(PangoLayout* layout, const ItemPicture& picture) {
    if (picture.attributedTitle) {
        const std::string markup = pangoMarkup(*picture.attributedTitle);
        if (markup.size() <= longestDrawnTitle * 16 && pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) {
            pango_layout_set_markup(layout, markup.c_str(), -1);
            return;
        }
    }
    // Cut first, so the UTF-8 check runs over 1024 bytes at the most however long the title is.
    // Pango accepts valid UTF-8 only.
    const std::string title = validUtf8(cutAtCharacter(picture.title, longestDrawnTitle));
    pango_layout_set_text(layout, title.c_str(), -1);
}

// Draws one pixmap: image, gap and title side by side, centred as a group. imageFailed is set when
// the picture has an image that did not decode; the title is still drawn then.
ItemPixmap render(const ItemPicture& picture, const TextTheme& theme, int height,
                  const std::unique_ptr<PangoFontDescription, FontDeleter>& baseFont, bool& imageFailed) {
    const double scale = height / referenceBarHeight;
    const GObjectRef<GdkPixbuf> image = picture.image ? imageAtHeight(*picture.image, height) : GObjectRef<GdkPixbuf>();
    imageFailed = picture.image && !image;
    const int imageWidth = image ? gdk_pixbuf_get_width(image.get()) : 0;
    const bool hasTitle = !picture.title.empty() || picture.attributedTitle;

    // A scratch surface to lay the title out before the pixmap's width is known.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    std::unique_ptr<cairo_t, ContextDeleter> measuring(cairo_create(scratch.get()));
    auto layout = GObjectRef<PangoLayout>::adopt(pango_cairo_create_layout(measuring.get()));
    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_copy(baseFont.get()));
    const int baseSize = pango_font_description_get_size(font.get());
    const bool absolute = pango_font_description_get_size_is_absolute(font.get());
    // The font grows with the height, so at twice the reference height a size of 10240 Pango units
    // becomes 20480. An absolute size stays absolute and a size in points stays in points, as the
    // setter on the next line follows the kind that was read.
    const int size = std::max(1, int(std::lround(baseSize * scale)));
    absolute ? pango_font_description_set_absolute_size(font.get(), size) : pango_font_description_set_size(font.get(), size);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    const int gap = imageWidth && hasTitle ? int(std::lround(gapAfterImage * scale)) : 0;
    const int widest = maximumPixmapWidth(height);
    // The first layout gets all the room that the widest pixmap leaves beside the image. At least
    // 1 pixel is kept because Pango reads a negative width as no limit, which would switch the
    // ellipsis off.
    pango_layout_set_width(layout.get(), std::max(1, widest - imageWidth - gap) * PANGO_SCALE);
    int textWidth = 0, textHeight = 0;
    if (hasTitle) {
        setTitle(layout.get(), picture);
        pango_layout_get_pixel_size(layout.get(), &textWidth, &textHeight);
    }

    // The picture's length has a say in the width too, so the title is laid out again below in
    // what this width leaves for it, and its size is measured anew.
    const int width = pixmapWidth(picture.length, height, imageWidth + gap + textWidth);
    if (hasTitle) {
        pango_layout_set_width(layout.get(), std::max(1, width - imageWidth - gap) * PANGO_SCALE);
        pango_layout_get_pixel_size(layout.get(), &textWidth, &textHeight);
    }
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    std::unique_ptr<cairo_t, ContextDeleter> cairo(cairo_create(surface.get()));
    const int contentWidth = imageWidth + gap + textWidth;
    // Whole-number division keeps the image on a pixel boundary, where it stays sharp: width 31
    // with content 22 gives 4, not 4.5. Content wider than the pixmap starts at the left edge.
    const double left = std::max(0, (width - contentWidth) / 2);
    if (image) {
        gdk_cairo_set_source_pixbuf(cairo.get(), image.get(), left, (height - gdk_pixbuf_get_height(image.get())) / 2);
        cairo_paint(cairo.get());
    }
    if (hasTitle) {
        // The layout was made for the measuring context and has to be matched to the one it is
        // drawn on.
        pango_cairo_update_layout(cairo.get(), layout.get());
        cairo_set_source_rgba(cairo.get(), theme.red, theme.green, theme.blue, theme.alpha);
        cairo_move_to(cairo.get(), left + imageWidth + gap, (height - textHeight) / 2.0);
        pango_cairo_show_layout(cairo.get(), layout.get());
    }
    // Cairo may still hold drawing back; the flush must come before the pixel memory is read
    // directly. The stride goes along because a row in memory can be longer than width × 4 bytes.
    cairo_surface_flush(surface.get());
    return {width, height,
            networkOrderARGB(cairo_image_surface_get_data(surface.get()), cairo_image_surface_get_stride(surface.get()), width, height)};
}

}  // namespace

// Without a display no widget can be made, so the defaults are returned. An empty or missing font
// name leaves the default font in place.
TextTheme currentTextTheme() {
    TextTheme theme;
    if (!gdk_display_get_default()) return theme;
    gchar* fontName = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &fontName, nullptr);
    if (fontName && *fontName) theme.font = fontName;
    g_free(fontName);

    // A label in a window, never shown: the theme styles the window's background class, which a
    // bare widget path does not carry.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* label = gtk_label_new("");
    gtk_container_add(GTK_CONTAINER(window), label);
    GdkRGBA colour;
    // The colour is copied out before the window is destroyed, since that takes the label and its
    // style context with it.
    gtk_style_context_get_color(gtk_widget_get_style_context(label), GTK_STATE_FLAG_NORMAL, &colour);
    gtk_widget_destroy(window);
    theme.red = colour.red;
    theme.green = colour.green;
    theme.blue = colour.blue;
    theme.alpha = colour.alpha;
    return theme;
}

std::vector<ItemPixmap> renderItemPixmaps(const ItemPicture& picture, const TextTheme& theme) {
    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_from_string(theme.font.c_str()));
    // A description such as "Sans" names no size. It gets 10 points here, because render scales
    // this size for each height and has nothing to scale from otherwise.
    if (pango_font_description_get_size(font.get()) <= 0) pango_font_description_set_size(font.get(), 10 * PANGO_SCALE);
    std::vector<ItemPixmap> pixmaps;
    // A copy, so that the image can be dropped after its first failure without touching the
    // caller's picture.
    ItemPicture drawn = picture;
    for (const int height : pixmapHeights) {
        bool imageFailed = false;
        pixmaps.push_back(render(drawn, theme, height, font, imageFailed));
        // Logged once; the other heights show the title alone.
        if (imageFailed) drawn.image.reset();
    }
    return pixmaps;
}

}  // namespace kestrune::platform::linuxdesktop

namespace kestrune::platform::linuxdesktop {

std::vector<std::uint8_t> pngAtDisplaySize(const Image& image) {
    // Menu icons are small; a display size no menu could show is drawn at a menu's largest.
    constexpr double largest = 256;
    // Each side is clamped and then rounded, so a size of 0 by 18.5 becomes 1 by 19.
    const int width = int(std::lround(std::clamp(image.size().width, 1.0, largest)));
    const int height = int(std::lround(std::clamp(image.size().height, 1.0, largest)));
    const GObjectRef<GdkPixbuf> pixbuf = decodeAtSize(image, width, height);
    if (!pixbuf) return {};
    gchar* buffer = nullptr;
    gsize size = 0;
    GErrorHolder error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", error.out(), nullptr)) {
        log::write(std::string("Tray: a menu icon cannot be encoded (") + error.message() + ")");
        return {};
    }
    // GLib allocated the buffer; the bytes are copied into the vector before it is freed.
    std::vector<std::uint8_t> png(buffer, buffer + size);
    g_free(buffer);
    return png;
}

}  // namespace kestrune::platform::linuxdesktop
