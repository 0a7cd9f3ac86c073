// The selection a desktop shortcut's service request offers, read the way a paste does, with
// GTK's asynchronous requests under a deadline of our own: a selection owner that never answers
// would keep GTK's waiting calls busy far longer than a shortcut may take.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "Library/Log.h"
#include "platform/api/Instance.h"

namespace kestrune::platform {

namespace {

constexpr guint kDeadlineMilliseconds = 2000;
constexpr std::size_t kMaximumBytes = 16u << 20;

struct Reading {
    GMainLoop* loop = nullptr;
    std::optional<ServiceOffer> offer;
    bool tooLarge = false;
    bool done = false;
};

void finish(Reading& reading) {
    reading.done = true;
    if (reading.loop) g_main_loop_quit(reading.loop);
}

void takeUris(GtkClipboard*, gchar** uris, gpointer data) {
    auto& reading = *static_cast<Reading*>(data);
    if (reading.done) return;
    std::vector<std::string> all;
    std::size_t bytes = 0;
    for (gchar** uri = uris; uri && *uri; ++uri) {
        bytes += strlen(*uri);
        all.emplace_back(*uri);
    }
    if (bytes > kMaximumBytes) {
        reading.tooLarge = true;
    } else if (!all.empty()) {
        ServiceOffer offer;
        const bool files = std::all_of(all.begin(), all.end(), [](const std::string& u) { return u.starts_with("file:"); });
        if (files) {
            offer.files.emplace();
            for (const auto& uri : all)
                if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
                    offer.files->emplace_back(path);
                    g_free(path);
                }
        } else {
            offer.url = *std::find_if(all.begin(), all.end(), [](const std::string& u) { return !u.starts_with("file:"); });
        }
        reading.offer = std::move(offer);
    }
    finish(reading);
}

void takeText(GtkClipboard*, const gchar* text, gpointer data) {
    auto& reading = *static_cast<Reading*>(data);
    if (reading.done) return;
    if (text && strlen(text) > kMaximumBytes) {
        reading.tooLarge = true;
    } else if (text) {
        ServiceOffer offer;
        offer.text = text;
        reading.offer = std::move(offer);
    }
    finish(reading);
}

void takeTargets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
    auto& reading = *static_cast<Reading*>(data);
    if (reading.done) return;
    if (targets && gtk_targets_include_uri(targets, count))
        gtk_clipboard_request_uris(clipboard, &takeUris, data);
    else if (targets && gtk_targets_include_text(targets, count))
        gtk_clipboard_request_text(clipboard, &takeText, data);
    else
        finish(reading);
}

}  // namespace

std::optional<ServiceOffer> readSelectionOffer(SelectionSource source) {
    if (!gtk_init_check(nullptr, nullptr)) {
        log::write("Service: no display to read the selection from");
        return std::nullopt;
    }
    GtkClipboard* clipboard =
        gtk_clipboard_get(source == SelectionSource::primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
    // Lives on after a deadline that passed while a request was still out: GTK may answer later,
    // and the late answer must find it (marked done, so it is ignored).
    static Reading reading;
    reading.loop = g_main_loop_new(nullptr, FALSE);
    gtk_clipboard_request_targets(clipboard, &takeTargets, &reading);
    const guint deadline = g_timeout_add(
        kDeadlineMilliseconds,
        [](gpointer data) -> gboolean {
            log::write("Service: the selection's owner did not answer within 2 seconds; nothing is offered");
            finish(*static_cast<Reading*>(data));
            return G_SOURCE_REMOVE;
        },
        &reading);
    if (!reading.done) g_main_loop_run(reading.loop);
    if (GSource* source = g_main_context_find_source_by_id(nullptr, deadline)) g_source_destroy(source);
    if (reading.tooLarge) log::write("Service: the selection holds more than 16 MiB; nothing is offered");
    auto offer = reading.offer;
    if (offer) offer->replaceClipboard = true;
    return offer;
}

}  // namespace kestrune::platform
