/*
 * Maps the case of UTF-8 text in two ways: lowercased and uppercased change pure ASCII byte by
 * byte and pass other text through ICU's UTF-16 strings, while capitalized uses ICU for all input
 * because it needs word boundaries. The functions keep no state and return new strings.
 */
#include "Library/text/CaseMapping.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace kestrune {

namespace {

bool isAscii(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

// Record keys and operation names are almost always ASCII; they skip ICU.
std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return toUtf8(u.toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return out;
    }
    // Full Unicode mapping can change the length: "ß" becomes "SS".
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return toUtf8(u.toUpper(icu::Locale::getRoot()));
}

std::string capitalized(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // Without a word iterator the text comes back unchanged, not title-cased.
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(u.toTitle(words.get(), icu::Locale::getRoot()));
}

}  // namespace kestrune
