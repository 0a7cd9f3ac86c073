/*
 * Compares, hashes and looks up host values. Hashing follows equality: numbers that compare equal
 * must hash alike, or an indexed dictionary would miss its keys. A dictionary keeps its entries in
 * a vector in insertion order and scans it while it is small; past the threshold it also keeps an
 * index from key hash to vector position. An empty index is the sign for scanning, so a change to
 * the entries has to leave the index either empty or in step with their positions.
 */
#include "Library/value/Value.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace kestrune {

namespace {

// Below this size a linear scan beats hashing every key.
constexpr std::size_t kIndexThreshold = 8;

std::size_t mix(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

std::optional<Decimal> decimalForComparison(const Number& n) {
    // Widening first makes a 32-bit 0.1 meet a decimal as 0.10000000149011612, not as 0.1, in line
    // with asDouble and so with the hash.
    const Number widened = n.kind() == NumberKind::Float32 ? Number::float64(n.asDouble()) : n;
    DecimalResult decimal = Decimal::fromNumber(widened);
    if (Decimal* d = std::get_if<Decimal>(&decimal)) return *d;
    return std::nullopt;
}

namespace {

// A NaN difference fails both tests and gives 0. That is how infinity compares equal to infinity,
// since their difference is NaN.
int sign(long double difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

int compareDoubles(double x, double y) {
    // Two NaNs tie and a lone one ranks above: NaN against 5 gives 1, 5 against NaN gives -1.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
    return sign((long double)x - (long double)y);
}

}  // namespace

double Number::asDouble() const {
    if (isDecimal()) return decimal_.toDouble();
    return isReal() ? real_ : double(integer_);
}

std::int64_t Number::asInt64() const {
    if (isDecimal()) return decimal_.truncatedInt64();
    if (!isReal()) return integer_;
    if (std::isnan(real_)) return 0;
    // The literal rounds up to 2^63, the first real too large for the cast below, whose result
    // would be undefined there.
    if (real_ >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (real_ <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(real_);
}

bool Number::asBool() const {
    if (isDecimal()) return !decimal_.isZero();
    return isReal() ? real_ != 0.0 : integer_ != 0;
}

int compareNumbers(const Number& a, const Number& b) {
    // Integers are compared as they stand, because 2^53 and 2^53 + 1 would turn equal as 64-bit
    // reals.
    if (a.isInteger() && b.isInteger()) return a.integer_ < b.integer_ ? -1 : (a.integer_ > b.integer_ ? 1 : 0);
    if (a.isDecimal() || b.isDecimal()) {
        const std::optional<Decimal> x = decimalForComparison(a);
        const std::optional<Decimal> y = decimalForComparison(b);
        if (x && y) {
            const std::strong_ordering order = compare(*x, *y);
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
        // NaN and the infinities have no decimal form, so the pair is compared as reals instead.
        return compareDoubles(a.asDouble(), b.asDouble());
    }
    // long double holds every 64-bit integer exactly, so mixed comparisons are exact.
    if (std::isnan(a.asDouble()) || std::isnan(b.asDouble())) return compareDoubles(a.asDouble(), b.asDouble());
    const long double x = a.isReal() ? (long double)a.real_ : (long double)a.integer_;
    const long double y = b.isReal() ? (long double)b.real_ : (long double)b.integer_;
    return sign(x - y);
}

bool operator==(const Number& a, const Number& b) {
    if (a.isInteger() && b.isInteger()) return a.integer_ == b.integer_;
    // NaN equals nothing, not even itself, though compareNumbers calls two NaNs a tie.
    if (std::isnan(a.asDouble()) || std::isnan(b.asDouble())) return false;
    return compareNumbers(a, b) == 0;
}

// Equal numbers have the same nearest 64-bit real, whatever their kinds, so that is what hashes.
std::size_t Number::hash() const {
    if (isInteger() && integer_ >= -(std::int64_t(1) << 53) && integer_ <= (std::int64_t(1) << 53))
        return std::hash<std::int64_t>{}(integer_);
    const double d = asDouble();
    // Whole reals hash as integers, so 3.0 meets 3 and -0.0 meets 0. The bounds keep the cast
    // defined.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return std::hash<std::int64_t>{}(std::int64_t(d));
    return std::hash<double>{}(d);
}

std::size_t Value::hash() const {
    struct Hasher {
        std::size_t operator()(Null) const { return 0x6e756c6cu; }
        std::size_t operator()(const std::string& s) const { return std::hash<std::string>{}(s); }
        std::size_t operator()(const Number& n) const { return n.hash(); }
        std::size_t operator()(Code c) const { return mix(0x636f6465u, c.code); }
        std::size_t operator()(const List& list) const {
            std::size_t seed = 0x6c697374u;
            for (const Value& item : list) seed = mix(seed, item.hash());
            return seed;
        }
        std::size_t operator()(const Dictionary& dict) const {
            // Order-independent, as equality is.
            std::size_t sum = 0x64696374u;
            for (const DictionaryEntry& e : dict.entries()) sum += mix(e.key.hash(), e.value.hash());
            return sum;
        }
    };
    return std::visit(Hasher{}, storage_);
}

// The hash is ignored while the index is empty, which lets callers pass 0 and skip hashing the
// key.
std::ptrdiff_t Dictionary::indexOf(const Value& key, std::size_t hash) const {
    if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) return std::ptrdiff_t(i);
        return -1;
    }
    auto [first, last] = index_.equal_range(hash);
    // Different keys can share a hash, so each candidate is still compared by value.
    for (auto it = first; it != last; ++it)
        if (entries_[it->second].key == key) return std::ptrdiff_t(it->second);
    return -1;
}

const Value* Dictionary::find(const Value& key) const {
    const std::ptrdiff_t i = indexOf(key, index_.empty() ? 0 : key.hash());
    return i < 0 ? nullptr : &entries_[std::size_t(i)].value;
}

Value* Dictionary::find(const Value& key) {
    return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(key));
}

const Value* Dictionary::find(std::string_view textKey) const {
    if (index_.empty()) {
        for (const DictionaryEntry& e : entries_)
            if (const std::string* t = e.key.text(); t && *t == textKey) return &e.value;
        return nullptr;
    }
    // The index needs a hash from Value::hash, so the text is copied into a value here; the scan
    // above avoids that copy.
    return find(Value(textKey));
}

Value* Dictionary::find(std::string_view textKey) {
    return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(textKey));
}

// The reference returned points into the entry vector; a later insertion or removal can invalidate
// it.
Value& Dictionary::set(Value key, Value value) {
    const std::size_t hash = key.hash();
    if (const std::ptrdiff_t i = indexOf(key, hash); i >= 0) {
        // Only the value is replaced: setting 1.0 where the key is the integer 1 leaves the
        // integer key.
        entries_[std::size_t(i)].value = std::move(value);
        return entries_[std::size_t(i)].value;
    }
    entries_.push_back(DictionaryEntry{std::move(key), std::move(value)});
    // The ninth entry takes the size past 8 and builds the index for all nine; later ones are
    // added singly.
    if (!index_.empty())
        index_.emplace(hash, entries_.size() - 1);
    else if (entries_.size() > kIndexThreshold)
        rebuildIndex();
    return entries_.back().value;
}

bool Dictionary::erase(const Value& key) {
    const std::ptrdiff_t i = indexOf(key, index_.empty() ? 0 : key.hash());
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    if (entries_.size() <= kIndexThreshold)
        index_.clear();
    else
        removeFromIndex(std::size_t(i));
    return true;
}

void Dictionary::removeFromIndex(std::size_t i) {
    // With position 2 removed, the index entry for 2 goes, 3 becomes 2 and 4 becomes 3, matching
    // the shift in the vector.
    for (auto it = index_.begin(); it != index_.end();) {
        if (it->second == i) {
            it = index_.erase(it);
            continue;
        }
        if (it->second > i) --it->second;
        ++it;
    }
}

std::size_t Dictionary::eraseKeys(const List& keys) {
    // Entries are only marked during the lookups, since moving them would put the index out of
    // step. The marks also make a key listed twice count once.
    std::vector<bool> doomed(entries_.size(), false);
    std::size_t removed = 0;
    for (const Value& key : keys) {
        const std::ptrdiff_t i = indexOf(key, index_.empty() ? 0 : key.hash());
        if (i >= 0 && !doomed[std::size_t(i)]) {
            doomed[std::size_t(i)] = true;
            ++removed;
        }
    }
    if (removed == 0) return 0;
    std::size_t kept = 0;
    // Survivors slide down in order: with positions 1 and 3 of five doomed, 2 moves to 1, 4 moves
    // to 2 and the last two slots are cut off.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!doomed[i]) {
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
    entries_.erase(entries_.begin() + std::ptrdiff_t(kept), entries_.end());
    rebuildIndex();
    return removed;
}

void Dictionary::clear() {
    entries_.clear();
    index_.clear();
}

void Dictionary::rebuildIndex() {
    index_.clear();
    if (entries_.size() <= kIndexThreshold) return;
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key.hash(), i);
}

Dictionary::KeyKind Dictionary::keyKind() const {
    if (entries_.empty()) return KeyKind::Empty;
    bool text = false, code = false;
    for (const DictionaryEntry& e : entries_) {
        if (e.key.isText())
            text = true;
        else if (e.key.isCode())
            code = true;
        else
            return KeyKind::Mixed;
    }
    if (text && code) return KeyKind::Mixed;
    return text ? KeyKind::AllText : KeyKind::AllCode;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    if (a.size() != b.size()) return false;
    // With equal sizes, finding each of a's keys in b with an equal value is enough; b needs no
    // pass of its own.
    for (const DictionaryEntry& e : a.entries_) {
        const Value* other = b.find(e.key);
        if (!other || !(*other == e.value)) return false;
    }
    return true;
}

}  // namespace kestrune
