#pragma once
// Image files for tests, written with gdk-pixbuf.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <stdexcept>

namespace kestrune::testing {

// A PNG of the given pixel size, filled with one colour.
inline void writePNG(const std::filesystem::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    std::filesystem::create_directories(path.parent_path());
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace kestrune::testing
