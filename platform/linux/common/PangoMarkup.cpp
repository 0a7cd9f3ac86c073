#include "platform/linux/common/PangoMarkup.h"

#include <glib.h>

#include <cmath>

#include "platform/linux/common/Utf8.h"

namespace kestrune::platform::linuxdesktop {

namespace {

std::string escaped(const std::string& text) {
    const std::string valid = validUtf8(text);
    gchar* escapedText = g_markup_escape_text(valid.c_str(), static_cast<gssize>(valid.size()));
    std::string result = escapedText;
    g_free(escapedText);
    return result;
}

std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + escaped(value) + "\"";
}

std::string spanAttributes(const TextStyle& style) {
    std::string attributes;
    if (style.bold) attributes += attribute("weight", "bold");
    if (style.italic) attributes += attribute("style", "italic");
    if (style.underline || style.link) attributes += attribute("underline", "single");
    if (style.strikethrough) attributes += attribute("strikethrough", "true");
    if (style.color) attributes += attribute("foreground", *style.color);
    // Pango sizes are in 1024ths of a point; sizes no one could read or draw are left out.
    if (style.fontSize && *style.fontSize > 0 && *style.fontSize <= 1000)
        attributes += attribute("size", std::to_string(std::lround(*style.fontSize * 1024)));
    if (style.fontFamily) attributes += attribute("font_family", *style.fontFamily);
    return attributes;
}

}  // namespace

std::string pangoMarkup(const StyledText& text) {
    std::string markup;
    for (const auto& run : text.runs) {
        const std::string attributes = spanAttributes(run.style);
        if (attributes.empty())
            markup += escaped(run.text);
        else
            markup += "<span" + attributes + ">" + escaped(run.text) + "</span>";
    }
    return markup;
}

}  // namespace kestrune::platform::linuxdesktop
