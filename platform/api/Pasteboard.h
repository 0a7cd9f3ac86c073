#pragma once
// The general pasteboard, through which service requests arrive and are answered.

#include <optional>
#include <string>
#include <vector>

namespace kestrune::platform {

enum class PasteboardType { FileNames, PlainText, URL };

class Pasteboard {
public:
    virtual ~Pasteboard();
    // The types on offer, in the order they were declared.
    virtual std::vector<PasteboardType> types() const = 0;
    bool offers(PasteboardType type) const;

    virtual std::optional<std::vector<std::string>> fileNames() const = 0;
    virtual std::optional<std::string> string() const = 0;  // plain text
    virtual std::optional<std::string> url() const = 0;

    // Empties the pasteboard and offers exactly these types, none of them written yet.
    virtual void declareTypes(const std::vector<PasteboardType>& types) = 0;
    // Writes text as one of the declared types; false when that type was not declared.
    virtual bool setString(const std::string& text, PasteboardType type) = 0;
};

}  // namespace kestrune::platform
