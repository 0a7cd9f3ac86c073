#include "Library/value/Value.h"

#include <cmath>
#include <functional>
#include <limits>

namespace kestrune {

namespace {

// Below this size a linear scan beats hashing every key.
constexpr std::size_t kIndexThreshold = 8;

std::size_t mix(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

std::int64_t Number::asInt64() const {
    if (!isReal()) return integer_;
    if (std::isnan(real_)) return 0;
    if (real_ >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (real_ <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(real_);
}

bool operator==(const Number& a, const Number& b) {
    if (!a.isReal() && !b.isReal()) return a.integer_ == b.integer_;
    // long double holds every 64-bit integer exactly, so mixed comparisons are exact.
    const long double x = a.isReal() ? (long double)a.real_ : (long double)a.integer_;
    const long double y = b.isReal() ? (long double)b.real_ : (long double)b.integer_;
    return x == y;
}

std::size_t Number::hash() const {
    if (!isReal()) return std::hash<std::int64_t>{}(integer_);
    // Integral reals hash as the integer they equal, keeping hash and equality consistent.
    if (std::isfinite(real_) && std::trunc(real_) == real_ && real_ >= -9223372036854775808.0 &&
        real_ < 9223372036854775808.0)
        return std::hash<std::int64_t>{}(std::int64_t(real_));
    return std::hash<double>{}(real_);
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

std::ptrdiff_t Dictionary::indexOf(const Value& key, std::size_t hash) const {
    if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) return std::ptrdiff_t(i);
        return -1;
    }
    auto [first, last] = index_.equal_range(hash);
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
    return find(Value(textKey));
}

Value* Dictionary::find(std::string_view textKey) {
    return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(textKey));
}

Value& Dictionary::set(Value key, Value value) {
    const std::size_t hash = key.hash();
    if (const std::ptrdiff_t i = indexOf(key, hash); i >= 0) {
        entries_[std::size_t(i)].value = std::move(value);
        return entries_[std::size_t(i)].value;
    }
    entries_.push_back(DictionaryEntry{std::move(key), std::move(value)});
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
    rebuildIndex();
    return true;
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
    for (const DictionaryEntry& e : a.entries_) {
        const Value* other = b.find(e.key);
        if (!other || !(*other == e.value)) return false;
    }
    return true;
}

}  // namespace kestrune
