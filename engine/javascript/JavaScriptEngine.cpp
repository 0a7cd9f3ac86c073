/*
 * Loads a script by reading its file, splitting the source from the stored properties and creating
 * the script in the engine's context group. A file that cannot be read, like a script that fails
 * to evaluate, gives null.
 */
#include "engine/javascript/JavaScriptEngine.h"

#include <glib.h>

#include "Library/Log.h"
#include "engine/javascript/JavaScriptScript.h"
#include "engine/javascript/PropertyTrailer.h"

namespace kestrune {

namespace {

std::optional<std::string> readScriptFile(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
        log::write(std::string("Kestrune: cannot read the script: ") + error->message);
        g_error_free(error);
        return std::nullopt;
    }
    // The explicit length keeps any zero bytes in the file, where a plain C string would stop at
    // the first. GLib allocated the buffer, so g_free releases it.
    std::string text(contents, length);
    g_free(contents);
    return text;
}

}  // namespace

JavaScriptEngine::JavaScriptEngine(const EventManager& events, std::string appName)
    : events_(events), appName_(std::move(appName)), group_(JSContextGroupCreate()) {}

JavaScriptEngine::~JavaScriptEngine() { JSContextGroupRelease(group_); }

std::unique_ptr<Script> JavaScriptEngine::load(const std::string& path) {
    std::optional<std::string> content = readScriptFile(path);
    if (!content) return nullptr;
    return js::JavaScriptScript::create(group_, events_, appName_, path, js::splitScriptFile(std::move(*content)));
}

}  // namespace kestrune
