/*
 * Orders lists of numbers or of texts and compares two texts under a chosen comparison. sortValues
 * picks a key type for the whole list, makes one key per item and lets sortByKeys arrange the
 * items by those keys. TextKeys turns a text into bytes whose plain order is the wanted order,
 * using an ICU collator for the localized comparisons. If that collator cannot be made, sorting
 * and comparing report failure instead of falling back to another order.
 */
#include "Library/collections/SortComparison.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Library/Log.h"

namespace kestrune {

namespace {

// Malformed UTF-8 does not fail here: ICU puts U+FFFD in its place.
icu::UnicodeString unicodeOf(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// LANG=C or C.UTF-8 names no language; ICU reads it as en_US_POSIX, whose collation orders ASCII
// by code (every capital before every small letter), which no case-insensitive order may do.
icu::Locale userLanguage() {
    const icu::Locale& locale = icu::Locale::getDefault();
    return std::string_view(locale.getName()) == "en_US_POSIX" ? icu::Locale::getRoot() : locale;
}

// Answers null after logging when ICU fails; TextKeys::usable passes that on to the callers.
std::unique_ptr<icu::Collator> localeCollator(SortComparison comparison) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(userLanguage(), status));
    if (U_FAILURE(status)) {
        log::write(std::string("Sorting: no collation for the user's language: ") + u_errorName(status));
        return nullptr;
    }
    // Secondary strength ignores case but still tells accents apart, so "a" equals "A" and differs
    // from "ä".
    if (comparison == SortComparison::LocalizedCaseInsensitive) collator->setStrength(icu::Collator::SECONDARY);
    // Digit runs compare by their number, which puts "file2" before "file10".
    if (comparison == SortComparison::LocalizedStandard) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// Every comparison becomes a byte order on keys made once per text: UTF-8 bytes order as code
// points do, case folding first for the case-insensitive order, ICU sort keys for the localized
// ones.
class TextKeys {
public:
    explicit TextKeys(SortComparison comparison) : comparison_(comparison) {
        if (comparison == SortComparison::LocalizedCaseInsensitive || comparison == SortComparison::LocalizedStandard)
            collator_ = localeCollator(comparison);
    }

    // Must be true before keyOf is called for a localized comparison, because collationKey uses
    // the collator without a check.
    bool usable() const { return collator_ || !needsCollator(); }

    std::string keyOf(std::string_view text) const {
        switch (comparison_) {
        case SortComparison::Compare: return std::string(text);
        case SortComparison::CaseInsensitive: {
            std::string folded;
            // Folding can change the length: "ß" becomes "ss", so "Straße" and "STRASSE" get the
            // same key.
            unicodeOf(text).foldCase().toUTF8String(folded);
            return folded;
        }
        default: return collationKey(text);
        }
    }

private:
    bool needsCollator() const {
        return comparison_ == SortComparison::LocalizedCaseInsensitive ||
               comparison_ == SortComparison::LocalizedStandard;
    }

    std::string collationKey(std::string_view text) const {
        const icu::UnicodeString u = unicodeOf(text);
        // Room for short texts in one call. getSortKey returns the length it needs even when the
        // buffer is too small, so a result of 100 leads to a resize to 100 and a second call.
        std::string key(64, '\0');
        int32_t length = collator_->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        if (length > int32_t(key.size())) {
            key.resize(std::size_t(length));
            length = collator_->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), length);
        }
        key.resize(std::size_t(std::max(length - 1, 0)));  // without the terminating zero byte
        return key;
    }

    SortComparison comparison_;
    std::unique_ptr<icu::Collator> collator_;
};

// Sorts indexes and then moves each item once. keys[i] must belong to items[i]: keys 3, 1, 2 give
// the order 1, 2, 0. The sort is stable, so items with equal keys, such as "a" and "A" without
// case, keep their relative order.
template <typename Key>
void sortByKeys(List& items, const std::vector<Key>& keys) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    List sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

// long double holds every 64-bit integer exactly, as the value equality of numbers does.
long double numericKey(const Number& n) { return n.isReal() ? (long double)n.asDouble() : (long double)n.asInt64(); }

// Decimals carry more digits than a long double, so a list holding one sorts every number as a
// decimal, made once per item; infinities and NaN, which have none, go to the ends.
struct DecimalKey {
    // The order of these names is the sort order, since operator< compares ranks first.
    enum Rank { NegativeInfinity, Finite, PositiveInfinity, NotANumber };
    Rank rank = Finite;
    Decimal value;

    explicit DecimalKey(const Number& n) {
        if (std::optional<Decimal> decimal = decimalForComparison(n)) {
            value = *decimal;
            return;
        }
        const double d = n.asDouble();
        rank = std::isnan(d) ? NotANumber : (d < 0 ? NegativeInfinity : PositiveInfinity);
    }
    friend bool operator<(const DecimalKey& a, const DecimalKey& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        // Two infinities of the same sign, or two NaN, count as equal, which keeps the ordering
        // consistent for stable_sort.
        return a.rank == Finite && compare(a.value, b.value) < 0;
    }
};

// Each item must be a number, since number() is dereferenced unchecked; sortValues tests this
// beforehand.
template <typename Key>
void sortNumbers(List& items, Key (*keyOf)(const Number&)) {
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (const Value& v : items) keys.push_back(keyOf(*v.number()));
    sortByKeys(items, keys);
}

}  // namespace

// The names are matched with their exact capitals, unlike operation names. Callers decide what an
// unknown name means: sort falls back to Compare, while the record listings stay unsorted.
std::optional<SortComparison> sortComparisonNamed(const Value& option) {
    const std::string* name = option.text();
    if (!name) return std::nullopt;
    if (*name == "compare") return SortComparison::Compare;
    if (*name == "caseInsensitiveCompare") return SortComparison::CaseInsensitive;
    if (*name == "localizedCaseInsensitiveCompare") return SortComparison::LocalizedCaseInsensitive;
    if (*name == "localizedStandardCompare") return SortComparison::LocalizedStandard;
    return std::nullopt;
}

// Numbers are ordered by value whatever the comparison says. A list mixing kinds, or holding items
// that are neither numbers nor texts, returns false with its items untouched.
bool sortValues(List& items, SortComparison comparison) {
    if (items.empty()) return true;
    if (std::all_of(items.begin(), items.end(), [](const Value& v) { return v.isNumber(); })) {
        if (std::any_of(items.begin(), items.end(), [](const Value& v) { return v.number()->isDecimal(); }))
            sortNumbers<DecimalKey>(items, [](const Number& n) { return DecimalKey(n); });
        else
            sortNumbers(items, numericKey);
        return true;
    }
    if (!std::all_of(items.begin(), items.end(), [](const Value& v) { return v.isText(); })) return false;
    const TextKeys textKeys(comparison);
    if (!textKeys.usable()) return false;
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const Value& v : items) keys.push_back(textKeys.keyOf(*v.text()));
    sortByKeys(items, keys);
    return true;
}

// Makes a new TextKeys, and for localized comparisons a new collator, on each call, so sorting a
// list is better left to sortValues. The result is reduced to -1, 0 or 1, because string compare
// promises only a sign.
std::optional<int> compareTexts(std::string_view a, std::string_view b, SortComparison comparison) {
    const TextKeys textKeys(comparison);
    if (!textKeys.usable()) return std::nullopt;
    const int order = textKeys.keyOf(a).compare(textKeys.keyOf(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace kestrune
