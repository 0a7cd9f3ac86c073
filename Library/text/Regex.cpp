#include "Library/text/Regex.h"

#include <unicode/unistr.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "Library/Log.h"

namespace kestrune {

namespace {

// Steps of ICU's match engine, about 0.9 s on a current desktop: far beyond any sensible match,
// short enough that a catastrophic pattern cannot freeze the host.
constexpr std::int32_t kMatchTimeLimit = 3000;

// ICU counts steps from the text being set, over every find that follows, so a linear scan of a
// long text would hit a fixed limit. Simple patterns use about 100 steps per million characters
// and heavy ones about 1000; one step per 512 characters leaves room for both.
constexpr std::int32_t kCharactersPerExtraStep = 512;

std::int32_t timeLimitFor(std::int32_t length) { return kMatchTimeLimit + length / kCharactersPerExtraStep; }

// Scripts loop over a handful of patterns; 64 keeps them all compiled while a script that builds
// patterns from data cannot grow the cache without bound.
constexpr std::size_t kCacheCapacity = 64;

using MatcherPtr = std::unique_ptr<URegularExpression, decltype(&uregex_close)>;

std::string excerpt(std::string_view pattern) {
    constexpr std::size_t kLimit = 120;
    if (pattern.size() <= kLimit) return std::string(pattern);
    return std::string(pattern.substr(0, kLimit)) + "...";
}

void logFailure(UErrorCode status, std::string_view pattern) {
    if (status == U_REGEX_TIME_OUT)
        log::write("Regular expression stopped at its time limit: '" + excerpt(pattern) + "'");
    else
        log::write(std::string("Regular expression error ") + u_errorName(status) + ": '" + excerpt(pattern) + "'");
}

bool failed(UErrorCode status, std::string_view pattern) {
    if (U_SUCCESS(status)) return false;
    logFailure(status, pattern);
    return true;
}

MatcherPtr compile(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UText patternText = UTEXT_INITIALIZER;
    utext_openUTF8(&patternText, pattern.data(), std::int64_t(pattern.size()), &status);
    UParseError parseError{};
    MatcherPtr matcher(uregex_openUText(&patternText, 0, &parseError, &status), &uregex_close);
    utext_close(&patternText);
    if (failed(status, pattern)) return MatcherPtr(nullptr, &uregex_close);
    return matcher;
}

// One compiled matcher per pattern text, least recently used evicted first. A pattern that does not
// compile is remembered too, so a script looping over it logs the error once. Each thread has its
// own cache, since a matcher holds the text it is searching.
class MatcherCache {
public:
    URegularExpression* matcherFor(std::string_view pattern) {
        // Scripts loop over one pattern: the front entry answers without hashing the pattern.
        if (!entries_.empty() && entries_.front().pattern == pattern) return entries_.front().matcher.get();
        if (auto found = index_.find(pattern); found != index_.end()) {
            entries_.splice(entries_.begin(), entries_, found->second);
            return found->second->matcher.get();
        }
        if (entries_.size() == kCacheCapacity) {
            index_.erase(entries_.back().pattern);
            entries_.pop_back();
        }
        entries_.push_front(Entry{std::string(pattern), compile(pattern)});
        index_.emplace(entries_.front().pattern, entries_.begin());
        return entries_.front().matcher.get();
    }

private:
    struct Entry {
        std::string pattern;
        MatcherPtr matcher;
    };
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into entries_
};

URegularExpression* matcherFor(std::string_view pattern) {
    thread_local MatcherCache cache;
    return cache.matcherFor(pattern);
}

// The text in UTF-16 for the length of one primitive: ICU's matcher takes its fast path only on
// UTF-16 text (about three times faster on short texts than a UTF-8 UText). Positions are UTF-16
// indices; pieces go back to UTF-8 as they are taken out. UTF-8 text is converted into a buffer
// kept between calls, so a loop over short texts does not allocate; well-formed UTF-16 text is
// searched where it stands.
class Subject {
public:
    Subject(URegularExpression* matcher, std::string_view text, UErrorCode& status) : buffer_(buffer()) {
        if (text.size() > std::size_t(INT32_MAX)) {
            status = U_INDEX_OUTOFBOUNDS_ERROR;
            return;
        }
        buffer_.resize(text.size());
        int32_t length = 0;
        u_strFromUTF8WithSub(buffer_.data(), int32_t(buffer_.size()), &length, text.data(), int32_t(text.size()),
                             0xFFFD, nullptr, &status);
        buffer_.resize(std::size_t(length));
        search(matcher, buffer_, status);
    }
    Subject(URegularExpression* matcher, std::u16string_view text, UErrorCode& status) : buffer_(buffer()) {
        if (text.size() > std::size_t(INT32_MAX)) {
            status = U_INDEX_OUTOFBOUNDS_ERROR;
            return;
        }
        if (isWellFormed(text)) {
            search(matcher, text, status);
            return;
        }
        buffer_.assign(text);
        replaceLoneSurrogates(buffer_);
        search(matcher, buffer_, status);
    }
    ~Subject() {
        constexpr std::size_t kKeptCapacity = 1 << 16;
        if (buffer_.capacity() > kKeptCapacity) std::u16string().swap(buffer_);
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    int32_t length() const { return int32_t(text_.size()); }
    std::string slice(int32_t start, int32_t end) const { return toUtf8(text_.data() + start, end - start); }

    static std::string toUtf8(const UChar* chars, int32_t count) {
        std::string out(std::size_t(count) * 3, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data(), int32_t(out.size()), &length, chars, count, 0xFFFD, nullptr, &status);
        out.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
        return out;
    }

private:
    static std::u16string& buffer() {
        thread_local std::u16string text;
        return text;
    }

    // Host texts are UTF-8, where a lone surrogate becomes U+FFFD; UTF-16 text is searched as
    // the same text would be.
    static bool isWellFormed(std::u16string_view text) {
        // Most texts hold no surrogate at all, which a scan without branches tells.
        bool anySurrogate = false;
        for (char16_t unit : text) anySurrogate |= (unit & 0xF800) == 0xD800;
        if (!anySurrogate) return true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            if (unit < 0xD800 || unit > 0xDFFF) continue;
            if (unit > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
        return true;
    }
    static void replaceLoneSurrogates(std::u16string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            if (unit < 0xD800 || unit > 0xDFFF) continue;
            if (unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            else
                text[i] = 0xFFFD;
        }
    }

    void search(URegularExpression* matcher, std::u16string_view text, UErrorCode& status) {
        // ICU refuses a null text, which an empty view may have.
        text_ = text.data() ? text : std::u16string_view(u"");
        uregex_setText(matcher, text_.data(), int32_t(text_.size()), &status);
        uregex_setTimeLimit(matcher, timeLimitFor(int32_t(text_.size())), &status);
    }

    std::u16string& buffer_;
    std::u16string_view text_;
};

struct Span {
    int32_t start;
    int32_t end;
};

// The group's span in the current match; nothing when the group did not take part.
std::optional<Span> groupSpan(URegularExpression* matcher, int group, UErrorCode& status) {
    const int32_t start = uregex_start(matcher, group, &status);
    const int32_t end = uregex_end(matcher, group, &status);
    if (U_FAILURE(status) || start < 0) return std::nullopt;
    return Span{start, end};
}

std::optional<std::string> groupText(URegularExpression* matcher, const Subject& subject, int group,
                                     UErrorCode& status) {
    auto span = groupSpan(matcher, group, status);
    if (!span) return std::nullopt;
    return subject.slice(span->start, span->end);
}

bool hasGroup(URegularExpression* matcher, int group, std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const int count = uregex_groupCount(matcher, &status);
    if (group >= 0 && group <= count) return true;
    log::write("Regular expression has no group " + std::to_string(group) + ": '" + excerpt(pattern) + "'");
    return false;
}

// The split list so far. Trailing empty pieces are dropped together with the group texts that
// follow them, so only the entries up to the last non-empty piece (and its group texts) are kept.
class SplitResult {
public:
    void addPiece(std::string piece) {
        lastPieceKept_ = !piece.empty();
        entries_.push_back(std::move(piece));
        if (lastPieceKept_) keep_ = entries_.size();
    }
    void addGroupText(std::string group) {
        entries_.push_back(std::move(group));
        if (lastPieceKept_) keep_ = entries_.size();
    }
    std::vector<std::string> finish() {
        entries_.resize(keep_);
        return std::move(entries_);
    }

private:
    std::vector<std::string> entries_;
    std::size_t keep_ = 0;
    bool lastPieceKept_ = false;
};

template <typename Text>
std::optional<bool> isMatched(Text text, std::string_view pattern) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    const bool found = uregex_findNext(matcher, &status);
    if (failed(status, pattern)) return std::nullopt;
    return found;
}

template <typename Text>
std::optional<std::vector<std::string>> componentsMatched(Text text, std::string_view pattern) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    std::vector<std::string> matches;
    while (U_SUCCESS(status) && uregex_findNext(matcher, &status))
        if (auto match = groupText(matcher, subject, 0, status)) matches.push_back(std::move(*match));
    if (failed(status, pattern)) return std::nullopt;
    return matches;
}

template <typename Text>
std::optional<std::vector<std::optional<std::string>>> groupsMatched(Text text, std::string_view pattern,
                                                                     std::span<const int> captures) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    const bool found = uregex_findNext(matcher, &status);
    if (failed(status, pattern)) return std::nullopt;
    std::vector<std::optional<std::string>> results;
    results.reserve(captures.size());
    for (int group : captures) {
        if (!found || !hasGroup(matcher, group, pattern)) {
            results.emplace_back();
            continue;
        }
        results.push_back(groupText(matcher, subject, group, status));
        if (failed(status, pattern)) return std::nullopt;
    }
    return results;
}


template <typename Text>
std::optional<std::vector<std::string>> componentsSeparated(Text text, std::string_view pattern) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    const int groupCount = uregex_groupCount(matcher, &status);
    SplitResult result;
    int32_t position = 0;
    while (U_SUCCESS(status) && uregex_findNext(matcher, &status)) {
        auto match = groupSpan(matcher, 0, status);
        if (!match) break;
        result.addPiece(subject.slice(position, match->start));
        for (int group = 1; group <= groupCount; ++group) {
            auto span = groupSpan(matcher, group, status);
            result.addGroupText(span ? subject.slice(span->start, span->end) : std::string());
        }
        position = match->end;
    }
    if (failed(status, pattern)) return std::nullopt;
    if (position < subject.length()) result.addPiece(subject.slice(position, subject.length()));
    return result.finish();
}

template <typename Text>
std::optional<std::string> replaced(Text text, std::string_view pattern, std::string_view replacement) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    const icu::UnicodeString templateText =
        icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), int32_t(replacement.size())));
    std::u16string replaced(std::size_t(subject.length()) + 16, u'\0');
    int32_t length = uregex_replaceAll(matcher, templateText.getBuffer(), templateText.length(), replaced.data(),
                                       int32_t(replaced.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {  // the first pass measured the result
        status = U_ZERO_ERROR;
        replaced.resize(std::size_t(length));
        length = uregex_replaceAll(matcher, templateText.getBuffer(), templateText.length(), replaced.data(),
                                   int32_t(replaced.size()), &status);
    }
    if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
    if (failed(status, pattern)) return std::nullopt;
    return Subject::toUtf8(replaced.data(), length);
}

}  // namespace

std::optional<bool> isMatchedByRegex(std::string_view text, std::string_view pattern) {
    return isMatched(text, pattern);
}
std::optional<bool> isMatchedByRegex(std::u16string_view text, std::string_view pattern) {
    return isMatched(text, pattern);
}

std::optional<std::vector<std::string>> componentsMatchedByRegex(std::string_view text, std::string_view pattern) {
    return componentsMatched(text, pattern);
}
std::optional<std::vector<std::string>> componentsMatchedByRegex(std::u16string_view text, std::string_view pattern) {
    return componentsMatched(text, pattern);
}

std::optional<std::vector<std::optional<std::string>>> stringsByMatching(std::string_view text,
                                                                         std::string_view pattern,
                                                                         std::span<const int> captures) {
    return groupsMatched(text, pattern, captures);
}
std::optional<std::vector<std::optional<std::string>>> stringsByMatching(std::u16string_view text,
                                                                         std::string_view pattern,
                                                                         std::span<const int> captures) {
    return groupsMatched(text, pattern, captures);
}

std::optional<std::string> stringByMatching(std::string_view text, std::string_view pattern, int capture) {
    auto results = groupsMatched(text, pattern, std::span<const int>(&capture, 1));
    if (!results) return std::nullopt;
    return std::move(results->front());
}
std::optional<std::string> stringByMatching(std::u16string_view text, std::string_view pattern, int capture) {
    auto results = groupsMatched(text, pattern, std::span<const int>(&capture, 1));
    if (!results) return std::nullopt;
    return std::move(results->front());
}

std::optional<std::vector<std::string>> componentsSeparatedByRegex(std::string_view text, std::string_view pattern) {
    return componentsSeparated(text, pattern);
}
std::optional<std::vector<std::string>> componentsSeparatedByRegex(std::u16string_view text,
                                                                   std::string_view pattern) {
    return componentsSeparated(text, pattern);
}

std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view text, std::string_view pattern,
                                                               std::string_view replacement) {
    return replaced(text, pattern, replacement);
}
std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::u16string_view text, std::string_view pattern,
                                                               std::string_view replacement) {
    return replaced(text, pattern, replacement);
}

}  // namespace kestrune
