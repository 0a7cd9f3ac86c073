#include "Library/text/Regex.h"

#include <unicode/unistr.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>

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
    if (U_SUCCESS(status)) uregex_setTimeLimit(matcher.get(), kMatchTimeLimit, &status);
    if (failed(status, pattern)) return MatcherPtr(nullptr, &uregex_close);
    return matcher;
}

// One compiled matcher per pattern text, least recently used evicted first. A pattern that does not
// compile is remembered too, so a script looping over it logs the error once. Each thread has its
// own cache, since a matcher holds the text it is searching.
class MatcherCache {
public:
    URegularExpression* matcherFor(std::string_view pattern) {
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

// Points a matcher at a UTF-8 text for the length of one primitive; ICU then reports positions as
// byte offsets into that text. The matcher keeps a shallow clone, so the text must outlive the use.
class Subject {
public:
    Subject(URegularExpression* matcher, std::string_view text, UErrorCode& status) {
        utext_openUTF8(&text_, text.data(), std::int64_t(text.size()), &status);
        uregex_setUText(matcher, &text_, &status);
    }
    ~Subject() { utext_close(&text_); }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

private:
    UText text_ = UTEXT_INITIALIZER;
};

struct Span {
    std::int64_t start;
    std::int64_t end;
};

// The group's byte span in the current match; nothing when the group did not take part.
std::optional<Span> groupSpan(URegularExpression* matcher, int group, UErrorCode& status) {
    const std::int64_t start = uregex_start64(matcher, group, &status);
    const std::int64_t end = uregex_end64(matcher, group, &status);
    if (U_FAILURE(status) || start < 0) return std::nullopt;
    return Span{start, end};
}

std::string_view slice(std::string_view text, Span span) {
    return text.substr(std::size_t(span.start), std::size_t(span.end - span.start));
}

std::optional<std::string> groupText(URegularExpression* matcher, std::string_view text, int group,
                                     UErrorCode& status) {
    auto span = groupSpan(matcher, group, status);
    if (!span) return std::nullopt;
    return std::string(slice(text, *span));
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
    void addPiece(std::string_view piece) {
        entries_.emplace_back(piece);
        lastPieceKept_ = !piece.empty();
        if (lastPieceKept_) keep_ = entries_.size();
    }
    void addGroupText(std::string_view group) {
        entries_.emplace_back(group);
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

}  // namespace

std::optional<bool> isMatchedByRegex(std::string_view text, std::string_view pattern) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    const bool found = uregex_findNext(matcher, &status);
    if (failed(status, pattern)) return std::nullopt;
    return found;
}

std::optional<std::vector<std::string>> componentsMatchedByRegex(std::string_view text, std::string_view pattern) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    std::vector<std::string> matches;
    while (U_SUCCESS(status) && uregex_findNext(matcher, &status))
        if (auto match = groupText(matcher, text, 0, status)) matches.push_back(std::move(*match));
    if (failed(status, pattern)) return std::nullopt;
    return matches;
}

std::optional<std::vector<std::optional<std::string>>> stringsByMatching(std::string_view text,
                                                                         std::string_view pattern,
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
        results.push_back(groupText(matcher, text, group, status));
        if (failed(status, pattern)) return std::nullopt;
    }
    return results;
}

std::optional<std::string> stringByMatching(std::string_view text, std::string_view pattern, int capture) {
    auto results = stringsByMatching(text, pattern, std::span<const int>(&capture, 1));
    if (!results) return std::nullopt;
    return std::move(results->front());
}

std::optional<std::vector<std::string>> componentsSeparatedByRegex(std::string_view text, std::string_view pattern) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    const int groupCount = uregex_groupCount(matcher, &status);
    SplitResult result;
    std::int64_t position = 0;
    while (U_SUCCESS(status) && uregex_findNext(matcher, &status)) {
        auto match = groupSpan(matcher, 0, status);
        if (!match) break;
        result.addPiece(slice(text, {position, match->start}));
        for (int group = 1; group <= groupCount; ++group) {
            auto span = groupSpan(matcher, group, status);
            result.addGroupText(span ? slice(text, *span) : std::string_view());
        }
        position = match->end;
    }
    if (failed(status, pattern)) return std::nullopt;
    if (std::size_t(position) < text.size()) result.addPiece(text.substr(std::size_t(position)));
    return result.finish();
}

std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view text, std::string_view pattern,
                                                               std::string_view replacement) {
    URegularExpression* matcher = matcherFor(pattern);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    Subject subject(matcher, text, status);
    UText templateText = UTEXT_INITIALIZER;
    utext_openUTF8(&templateText, replacement.data(), std::int64_t(replacement.size()), &status);
    icu::UnicodeString replaced;
    UText destination = UTEXT_INITIALIZER;
    utext_openUnicodeString(&destination, &replaced, &status);
    uregex_replaceAllUText(matcher, &templateText, &destination, &status);
    utext_close(&destination);
    utext_close(&templateText);
    if (failed(status, pattern)) return std::nullopt;
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

}  // namespace kestrune
