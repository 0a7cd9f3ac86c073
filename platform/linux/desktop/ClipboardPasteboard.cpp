/*
 * Serves both sides of the clipboard, and offered_ decides which. While it is set, the getters
 * answer from our own record; otherwise they ask the owning application through GTK calls that
 * wait. declareTypes takes the clipboard and starts an empty record, setString then fills it, and
 * GTK calls provide when someone pastes and release when the offer ends.
 */
#include "platform/linux/desktop/ClipboardPasteboard.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace kestrune::platform::linuxdesktop {

namespace {

// GTK hands these numbers back to provide, which tells from them whether text or URIs are wanted,
// whatever the exact target name was.
enum TargetInfo : guint { textTarget = 1, uriTarget = 2 };

bool isFileURI(const std::string& uri) { return g_str_has_prefix(uri.c_str(), "file:"); }

std::optional<std::string> pathOfFileURI(const std::string& uri) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    std::string result(path);
    g_free(path);
    return result;
}

// GLib needs an absolute path here; a relative one gives nullopt.
std::optional<std::string> fileURIOfPath(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    std::string result(uri);
    g_free(uri);
    return result;
}

bool contains(const std::vector<PasteboardType>& types, PasteboardType type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

ClipboardPasteboard::ClipboardPasteboard() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {}

ClipboardPasteboard::~ClipboardPasteboard() {
    // What we offered goes with us; the clipboard must not call back into a dead object.
    if (offered_) gtk_clipboard_clear(clipboard_);
}

std::vector<std::string> ClipboardPasteboard::otherOwnersURIs() const {
    std::vector<std::string> uris;
    gchar** list = gtk_clipboard_wait_for_uris(clipboard_);
    // GTK returns null when no URIs can be had; the loop and g_strfreev both accept that.
    for (gchar** uri = list; uri && *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
    return uris;
}

std::vector<PasteboardType> ClipboardPasteboard::types() const {
    if (offered_) return offered_->types;
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(clipboard_, &targets, &count)) return {};
    std::vector<PasteboardType> types;
    if (gtk_targets_include_uri(targets, count)) {
        const auto uris = otherOwnersURIs();
        // The empty check matters because all_of is true for an empty list, which would then count
        // as file names. One http URI among file URIs makes the whole list a URL.
        if (!uris.empty()) types.push_back(std::all_of(uris.begin(), uris.end(), isFileURI) ? PasteboardType::FileNames : PasteboardType::URL);
    }
    if (gtk_targets_include_text(targets, count)) types.push_back(PasteboardType::PlainText);
    g_free(targets);
    return types;
}

std::optional<std::vector<std::string>> ClipboardPasteboard::fileNames() const {
    if (offered_) {
        if (!offered_->fileName) return std::nullopt;
        // Our own offer holds a single file name, while another application's list can give
        // several.
        return std::vector<std::string>{*offered_->fileName};
    }
    std::vector<std::string> paths;
    // URIs that are not files or have no path are skipped. If none is left the answer is nullopt,
    // not an empty list.
    for (const auto& uri : otherOwnersURIs())
        if (auto path = isFileURI(uri) ? pathOfFileURI(uri) : std::nullopt) paths.push_back(std::move(*path));
    if (paths.empty()) return std::nullopt;
    return paths;
}

std::optional<std::string> ClipboardPasteboard::string() const {
    if (offered_) return offered_->text;
    gchar* text = gtk_clipboard_wait_for_text(clipboard_);
    if (!text) return std::nullopt;
    std::string result(text);
    g_free(text);
    return result;
}

std::optional<std::string> ClipboardPasteboard::url() const {
    if (offered_) return offered_->url;
    const auto uris = otherOwnersURIs();
    if (uris.empty()) return std::nullopt;
    return uris.front();
}

void ClipboardPasteboard::declareTypes(const std::vector<PasteboardType>& types) {
    if (types.empty()) {
        if (offered_) gtk_clipboard_clear(clipboard_);
        // Leaves the record empty whether or not clearing the clipboard has already called
        // release.
        offered_.reset();
        return;
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (contains(types, PasteboardType::PlainText)) gtk_target_list_add_text_targets(list, textTarget);
    // URLs and file names travel as the same URI list, so either type adds the same targets, and
    // only once.
    if (contains(types, PasteboardType::URL) || contains(types, PasteboardType::FileNames))
        gtk_target_list_add_uri_targets(list, uriTarget);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    // Taking the clipboard from ourselves releases what we offered before, so the new offer is
    // kept only once it is taken.
    const bool taken = gtk_clipboard_set_with_data(clipboard_, targets, guint(count), &provide, &release, this);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    // The values start empty, so setString has to follow. When the clipboard was not taken, no new
    // record is made.
    if (taken) offered_ = Offered{types, {}, {}, {}};
}

bool ClipboardPasteboard::setString(const std::string& text, PasteboardType type) {
    // Only a declared type can be filled, and only while the clipboard is ours. The value is
    // stored here and handed out later by provide.
    if (!offered_ || !contains(offered_->types, type)) return false;
    switch (type) {
        case PasteboardType::PlainText: offered_->text = text; return true;
        case PasteboardType::URL: offered_->url = text; return true;
        case PasteboardType::FileNames: offered_->fileName = text; return true;
    }
    return false;
}

void ClipboardPasteboard::provide(GtkClipboard*, GtkSelectionData* data, unsigned info, void* self) {
    const auto& offered = static_cast<ClipboardPasteboard*>(self)->offered_;
    if (!offered) return;
    if (info == textTarget && offered->text) {
        gtk_selection_data_set_text(data, offered->text->c_str(), int(offered->text->size()));
        return;
    }
    if (info != uriTarget) return;
    // Both values share one target, so with both set the receiver gets the file's URI first and
    // the URL second.
    std::vector<std::string> uris;
    if (offered->fileName)
        if (auto uri = fileURIOfPath(*offered->fileName)) uris.push_back(std::move(*uri));
    if (offered->url) uris.push_back(*offered->url);
    // Declared but never filled: the request is left without data.
    if (uris.empty()) return;
    // GTK wants a null-terminated array. The pointers lead into the strings of uris, which must
    // not change until the call below is done.
    std::vector<gchar*> pointers;
    for (auto& uri : uris) pointers.push_back(uri.data());
    pointers.push_back(nullptr);
    gtk_selection_data_set_uris(data, pointers.data());
}

// From here on the getters ask the clipboard's new owner instead of our record.
void ClipboardPasteboard::release(GtkClipboard*, void* self) { static_cast<ClipboardPasteboard*>(self)->offered_.reset(); }

}  // namespace kestrune::platform::linuxdesktop
