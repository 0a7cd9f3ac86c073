#pragma once
// A window record's fields as the window rows read them. Values of a kind a
// field cannot use (a list where a flag or a text belongs, say) change nothing
// and are logged with the field's name; missing value is passed over quietly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune::webview {

class WindowRecord {
public:
    explicit WindowRecord(const Dictionary& lowercased) : record_(lowercased) {}

    const Value* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    std::optional<bool> flag(std::string_view key) const;
    std::optional<std::int32_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    const List* list(std::string_view key) const;

private:
    void logUnusable(std::string_view key, std::string_view wanted, const Value& value) const;

    const Dictionary& record_;
};

}  // namespace kestrune::webview
