// Whole-document snapshots of a web view, for captures. WebKit renders the page at the view's
// size; a hidden window has one because the window is allocated while unmapped (setFrame).
#include <cairo.h>

#include <cstring>

#include "Library/Log.h"
#include "platform/linux/web/LinuxWebViews.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Drops the backgrounds a page draws for itself, and the view's own, for one rendering.
constexpr const char* kNoBackgrounds =
    "*, *::before, *::after { background-color: transparent !important; background-image: none !important; }";

// Copies a rendering into tightly packed 32-bit pixels, one for each CSS pixel, top row first. The
// surface stays the caller's. The result holds either a snapshot or an error, not both.
SnapshotResult pixelsOf(cairo_surface_t* surface) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return {std::nullopt, "the page's rendering is not an image"};
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    // The surface counts device pixels: 1600 across at a scale of 2 is 800 here, and int() drops a
    // fraction, so 1601 gives 800 too.
    const int width = int(cairo_image_surface_get_width(surface) / scaleX);
    const int height = int(cairo_image_surface_get_height(surface) / scaleY);
    // Painting into a surface of CSS-pixel size undoes a scale factor and fixes the format.
    cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(flat);
    // SOURCE replaces the target's pixels, alpha included, so transparent parts of the page arrive
    // transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing; the flush must come before the bytes are read directly.
    cairo_surface_flush(flat);
    SnapshotResult result;
    // A failed create returns a surface in an error state, not null, and drawing on it does
    // nothing, so one check after the painting still catches it.
    if (cairo_surface_status(flat) != CAIRO_STATUS_SUCCESS) {
        result.error = cairo_status_to_string(cairo_surface_status(flat));
    } else {
        PageSnapshot snapshot{width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height))};
        const unsigned char* data = cairo_image_surface_get_data(flat);
        // Cairo chooses the row length in bytes, while the vector has no padding, hence a copy for
        // each row: at a width of 800 that is 3200 bytes, and row 2 starts at pixel 1600.
        const int stride = cairo_image_surface_get_stride(flat);
        for (int row = 0; row < height; ++row)
            std::memcpy(snapshot.pixels.data() + std::size_t(row) * std::size_t(width),
                        data + std::size_t(row) * std::size_t(stride), std::size_t(width) * 4);
        result.snapshot = std::move(snapshot);
    }
    cairo_surface_destroy(flat);
    return result;
}

// What a capture carries from snapshotDocument to onSnapshot. Its destructor takes the style sheet
// down again, so the page gets its backgrounds back whether or not the rendering worked.
struct PendingSnapshot {
    std::function<void(SnapshotResult)> done;
    GObjectRef<WebKitUserContentManager> content;
    WebKitUserStyleSheet* sheet = nullptr;  // the capture's own, removed once it has rendered

    ~PendingSnapshot() {
        if (!sheet) return;
        webkit_user_content_manager_remove_style_sheet(content.get(), sheet);
        webkit_user_style_sheet_unref(sheet);
    }
};

// Takes back the ownership that snapshotDocument released. A cancelled or failed request ends here
// too, with no surface, and done then receives the error's message.
void onSnapshot(GObject* view, GAsyncResult* asyncResult, gpointer data) {
    std::unique_ptr<PendingSnapshot> pending(static_cast<PendingSnapshot*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), asyncResult, &error);
    SnapshotResult result;
    if (surface) {
        result = pixelsOf(surface);
        cairo_surface_destroy(surface);
    } else {
        result.error = error ? error->message : "the page could not be rendered";
        g_clear_error(&error);
    }
    // Moved out first, because the reset destroys the object that holds it.
    auto done = std::move(pending->done);
    pending.reset();  // the window looks as before when done runs
    done(std::move(result));
}

}  // namespace

void LinuxWebWindow::snapshotDocument(bool backgrounds, std::function<void(SnapshotResult)> done) {
    const std::string& style = appearance_.mediaStyle;
    if (!style.empty() && style != "screen")
        log::write("web view " + name_ + ": the media style \"" + style +
                   "\" is not available here; the page is captured as shown");
    auto pending = std::make_unique<PendingSnapshot>();
    pending->done = std::move(done);
    pending->content = GObjectRef<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view_));
    if (!backgrounds) {
        // In CSS an !important rule at user level beats even an !important rule of the page, so
        // the page cannot keep a background.
        pending->sheet = webkit_user_style_sheet_new(kNoBackgrounds, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(pending->content.get(), pending->sheet);
    }
    allocateWhileUnmapped();
    // Returns at once; from here onSnapshot owns the pending object.
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 cancellable_.get(), onSnapshot, pending.release());
}

}  // namespace kestrune::platform::linuxdesktop
