/*
 * Derives the two names under which an application is known on D-Bus: an id made from the bundle
 * identifier and an object path made from that id. Both are plain text conversions without state,
 * so the same input gives the same names on each run.
 */
#include "platform/linux/instance/ApplicationId.h"

#include <gio/gio.h>

#include <sstream>
#include <vector>

namespace kestrune::platform::linuxdesktop {

namespace {

bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string applicationIdFor(const std::string& bundleIdentifier) {
    if (g_application_id_is_valid(bundleIdentifier.c_str())) return bundleIdentifier;
    std::vector<std::string> elements;
    std::istringstream parts(bundleIdentifier);
    for (std::string element; std::getline(parts, element, '.');) {
        if (element.empty()) continue;
        for (char& c : element)
            if (!isIdCharacter(c)) c = '_';
        // This runs after the replacement, so "com.7zip.a b" becomes "com._7zip.a_b".
        if (element[0] >= '0' && element[0] <= '9') element.insert(0, "_");
        elements.push_back(element);
    }
    // "My App" has one element and becomes "local.kestrune.My_App"; an empty identifier ends as
    // "local.kestrune.application".
    std::string id = elements.size() < 2 ? "local.kestrune" : "";
    for (const auto& element : elements) id += (id.empty() ? "" : ".") + element;
    if (elements.empty()) id += ".application";
    // D-Bus names are at most 255 characters.
    if (id.size() > 255) id.resize(255);
    while (!id.empty() && id.back() == '.') id.pop_back();
    return id;
}

// Object paths allow no hyphen, so "org.my-app.Tool" gives "/org/my_app/Tool".
std::string objectPathForApplicationId(const std::string& applicationId) {
    std::string path = "/" + applicationId;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

}  // namespace kestrune::platform::linuxdesktop
