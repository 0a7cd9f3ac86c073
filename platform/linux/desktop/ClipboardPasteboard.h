#pragma once
// The general pasteboard as the desktop's clipboard (the CLIPBOARD selection, through GTK). What
// the host declares it offers from its own record until another application takes the clipboard;
// what others offer is read from them, in a nested wait of the main loop, as GTK reads it.

#include <optional>
#include <string>
#include <vector>

#include "platform/api/Pasteboard.h"

typedef struct _GtkClipboard GtkClipboard;
typedef struct _GtkSelectionData GtkSelectionData;

namespace kestrune::platform::linuxdesktop {

class ClipboardPasteboard : public Pasteboard {
public:
    ClipboardPasteboard();
    ~ClipboardPasteboard() override;

    // Text counts as plain text, a URI list as file names when every URI is a file one, else as
    // a URL.
    std::vector<PasteboardType> types() const override;
    std::optional<std::vector<std::string>> fileNames() const override;
    std::optional<std::string> string() const override;
    std::optional<std::string> url() const override;

    // Takes the clipboard for these types; an empty list lets go of it.
    void declareTypes(const std::vector<PasteboardType>& types) override;
    bool setString(const std::string& text, PasteboardType type) override;

private:
    struct Offered {
        std::vector<PasteboardType> types;
        std::optional<std::string> text;
        std::optional<std::string> url;
        std::optional<std::string> fileName;
    };
    static void provide(GtkClipboard*, GtkSelectionData* data, unsigned info, void* self);
    static void release(GtkClipboard*, void* self);
    std::vector<std::string> otherOwnersURIs() const;

    GtkClipboard* clipboard_;
    std::optional<Offered> offered_;  // while the clipboard is ours
};

}  // namespace kestrune::platform::linuxdesktop
