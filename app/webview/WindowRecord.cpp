/*
 * Looks up the fields of one dictionary by key and turns them into the kinds a caller asks for.
 * Each typed getter starts with find, and an absent field and an unusable one both come back
 * empty, so the result alone does not tell them apart; only the unusable one leaves a log line.
 * The dictionary is held by reference and must outlive the object.
 */
#include "app/webview/WindowRecord.h"

#include <cmath>

#include "Library/Log.h"
#include "app/core/SettingsValueReading.h"

namespace kestrune::webview {

const Value* WindowRecord::find(std::string_view key) const {
    const Value* value = record_.find(key);
    // A stored missing value counts as an absent key, which also makes has() false for it.
    return value && !value->isMissingValue() ? value : nullptr;
}

void WindowRecord::logUnusable(std::string_view key, std::string_view wanted, const Value& value) const {
    log::write("Web view window: \"" + std::string(key) + "\" wants " + std::string(wanted) + ", not " +
               std::string(settings::kindName(value)) + "; ignored");
}

std::optional<bool> WindowRecord::flag(std::string_view key) const {
    const Value* value = find(key);
    if (!value) return std::nullopt;
    auto read = settings::readFlag(*value);
    if (!read) logUnusable(key, "a flag", *value);
    return read;
}

std::optional<std::int32_t> WindowRecord::integer(std::string_view key) const {
    const Value* value = find(key);
    if (!value) return std::nullopt;
    auto read = settings::readInteger(*value);
    if (!read) logUnusable(key, "an integer", *value);
    return read;
}

std::optional<double> WindowRecord::real(std::string_view key) const {
    const Value* value = find(key);
    if (!value) return std::nullopt;
    std::optional<double> read;
    if (const Number* number = value->number())
        read = number->asDouble();
    else if (const std::string* text = value->text())
        read = double(settings::leadingReal(*text));
    // Infinity and NaN are dropped before the check below, so they are logged like a wrong kind
    // and callers get finite numbers only.
    if (read && !std::isfinite(*read)) read.reset();
    if (!read) logUnusable(key, "a number", *value);
    return read;
}

std::optional<std::string> WindowRecord::text(std::string_view key) const {
    const Value* value = find(key);
    if (!value) return std::nullopt;
    auto read = settings::readText(*value);
    if (!read) logUnusable(key, "text", *value);
    return read;
}

const List* WindowRecord::list(std::string_view key) const {
    const Value* value = find(key);
    if (!value) return nullptr;
    if (!value->list()) logUnusable(key, "a list", *value);
    return value->list();
}

}  // namespace kestrune::webview
