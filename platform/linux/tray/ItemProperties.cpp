/*
 * Derives an item's property strings from its look, then compares two such snapshots to decide
 * which signals to send and which property names to announce. Pixmaps are not part of the
 * snapshot, so the caller says whether they changed.
 */
#include "platform/linux/tray/ItemProperties.h"

#include "platform/linux/tray/PixmapLayout.h"

namespace kestrune::platform::linuxdesktop {

ItemProperties itemProperties(const StatusItemLook& look, const std::string& bundleIdentifier, const std::string& bundleName) {
    ItemProperties properties;
    properties.id = bundleIdentifier;
    // The fallback to the bundle name applies to the title only; the label below stays empty, so
    // an untitled item gets no text beside its icon.
    properties.title = look.title.empty() ? bundleName : look.title;
    properties.status = lengthHidesItem(look.length) ? "Passive" : "Active";
    properties.toolTip = look.toolTip;
    properties.itemIsMenu = look.menu != nullptr;
    properties.menu = look.menu ? itemMenuPath : noMenuPath;
    properties.label = look.title;
    return properties;
}

ItemSignals itemSignals(const ItemProperties& before, const ItemProperties& after, bool pixmapsChanged) {
    ItemSignals signals;
    const bool menuChanged = before.itemIsMenu != after.itemIsMenu || before.menu != after.menu;
    signals.newIcon = pixmapsChanged || menuChanged;
    signals.newTitle = before.title != after.title || menuChanged;
    signals.newToolTip = before.toolTip != after.toolTip || menuChanged;
    signals.newStatus = before.status != after.status;
    signals.newLabel = before.label != after.label;
    auto changed = [&](bool flag, const char* name) {
        if (flag) signals.changedProperties.emplace_back(name);
    };
    // Names are listed only for values that really differ. A menu that appears alone raises
    // newIcon, newTitle and newToolTip, yet lists just ItemIsMenu and Menu.
    changed(pixmapsChanged, "IconPixmap");
    changed(before.title != after.title, "Title");
    changed(before.toolTip != after.toolTip, "ToolTip");
    changed(signals.newStatus, "Status");
    changed(before.itemIsMenu != after.itemIsMenu, "ItemIsMenu");
    changed(before.menu != after.menu, "Menu");
    changed(signals.newLabel, "XAyatanaLabel");
    return signals;
}

}  // namespace kestrune::platform::linuxdesktop
