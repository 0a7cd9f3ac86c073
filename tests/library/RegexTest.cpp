#include "Library/text/Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

using Strings = std::vector<std::string>;

TEST(Regex, MatchTestFollowsIcuDefaults) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matched;
    };
    const Case cases[] = {
        {"b+", "abbc", true},
        {"^b", "abbc", false},
        {"(?i)B", "abc", true},
        {"B", "abc", false},            // case-sensitive without (?i)
        {"a.b", "a\nb", false},         // "." stops at line ends
        {"^b$", "a\nb", false},         // anchors bind to the whole text
        {"(?m)^b$", "a\nb", true},
        {"a b", "a b", true},           // whitespace is literal
        {"é+", "caféé", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isMatchedByRegex(c.text, c.pattern), c.matched) << c.pattern << " on " << c.text;
    }
}

TEST(Regex, AllMatchesIncludingEmptyOnes) {
    EXPECT_EQ(componentsMatchedByRegex("a1b22c333", "[0-9]+"), (Strings{"1", "22", "333"}));
    EXPECT_EQ(componentsMatchedByRegex("abc", "[0-9]+"), Strings{});
    // An empty match does not stop the scan.
    EXPECT_EQ(componentsMatchedByRegex("ab", "x*"), (Strings{"", "", ""}));
    // Positions are byte offsets into UTF-8 text, multi-byte characters included.
    EXPECT_EQ(componentsMatchedByRegex("日本語とEnglish", "\\p{Han}+|[a-z]+"), (Strings{"日本語", "nglish"}));
}

TEST(Regex, CaptureGroups) {
    EXPECT_EQ(stringByMatching("key=value", "(\\w+)=(\\w+)", 1), "key");
    EXPECT_EQ(stringByMatching("key=value", "(\\w+)=(\\w+)", 2), "value");
    EXPECT_EQ(stringByMatching("key=value", "(\\w+)=(\\w+)", 0), "key=value");
    EXPECT_EQ(stringByMatching("nothing", "(\\w+)=(\\w+)", 1), std::nullopt);
    EXPECT_EQ(stringByMatching("ab", "a(x)?b", 1), std::nullopt);  // group did not take part
    EXPECT_EQ(stringByMatching("ab", "a(x*)b", 1), "");             // took part, empty
    EXPECT_EQ(stringByMatching("ab", "(a)", 2), std::nullopt);      // no such group
    EXPECT_EQ(stringByMatching("ab", "(a)", -1), std::nullopt);

    const int groups[] = {2, 7, 1};
    auto several = stringsByMatching("key=value", "(\\w+)=(\\w+)", groups);
    ASSERT_TRUE(several);
    EXPECT_EQ(*several, (std::vector<std::optional<std::string>>{"value", std::nullopt, "key"}));
}

TEST(Regex, SplitKeepsGroupsAndDropsTrailingEmptyPieces) {
    struct Case {
        const char* pattern;
        const char* text;
        Strings pieces;
    };
    const Case cases[] = {
        {",", "a,b,,c", {"a", "b", "", "c"}},
        {",", "a,b,,", {"a", "b"}},
        {",", ",a", {"", "a"}},
        {"(-)", "1-2", {"1", "-", "2"}},
        {"(-)", "1-2-", {"1", "-", "2", "-"}},   // group texts stay with the last piece
        {"(-)", "1--", {"1", "-"}},              // ...but not with a dropped empty piece
        {"(-)|(\\+)", "1+2", {"1", "", "+", "2"}},  // a group that did not take part gives ""
        {",", "", {}},
        {",", ",,", {}},
        {",", "abc", {"abc"}},
        {"x*", "ab", {"", "a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(componentsSeparatedByRegex(c.text, c.pattern), c.pieces) << c.pattern << " on " << c.text;
    }
}

TEST(Regex, ReplaceExpandsTemplates) {
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("hello world", "(\\w+) (\\w+)", "$2 $1"), "world hello");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("foo", "o", ""), "f");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("a1", "\\d", "\\$"), "a$");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("ab", "a(x)?b", "[$1]"), "[]");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("naïve", "ï", "i"), "naive");
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("abc", "z", "$9"), "abc");  // no match, template unused
}

TEST(Regex, LibraryErrorsGiveNothing) {
    EXPECT_EQ(isMatchedByRegex("abc", "("), std::nullopt);
    EXPECT_EQ(isMatchedByRegex("abc", "("), std::nullopt);  // remembered failure answers the same
    EXPECT_EQ(componentsMatchedByRegex("abc", "[a-"), std::nullopt);
    EXPECT_EQ(componentsSeparatedByRegex("abc", "*"), std::nullopt);
    EXPECT_EQ(stringsByMatching("abc", "(?<", {}), std::nullopt);
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex("abc", "(b)", "$9"), std::nullopt);
    EXPECT_EQ(isMatchedByRegex("abc", ""), std::nullopt);  // ICU refuses the empty pattern
}

TEST(Regex, CatastrophicPatternStopsAtTimeLimit) {
    const std::string subject = std::string(40, 'a') + "!";
    EXPECT_EQ(isMatchedByRegex(subject, "(a+)+$"), std::nullopt);
    // The matcher is cached; a later call with the same pattern on a harmless text still works.
    EXPECT_EQ(isMatchedByRegex("aaa", "(a+)+$"), true);
}

TEST(Regex, TimeLimitGrowsWithTheText) {
    // Millions of quick matches add up past the base limit; a linear scan must still finish.
    const std::string subject(4 << 20, 'x');
    auto replaced = stringByReplacingOccurrencesOfRegex(subject, "(?i)(?:a|b|c|d|e|f|g|h|x)", "y");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, std::string(subject.size(), 'y'));
}

TEST(Regex, CacheEvictionKeepsResultsRight) {
    for (int i = 0; i < 200; ++i) {
        const std::string pattern = "x" + std::to_string(i);
        ASSERT_EQ(isMatchedByRegex("ax" + std::to_string(i) + "b", pattern), true) << pattern;
    }
    EXPECT_EQ(isMatchedByRegex("x0", "x0"), true);
}

TEST(Regex, LongSubjectAndInvalidUtf8) {
    const std::string longText(1 << 20, 'z');
    auto pieces = componentsSeparatedByRegex(longText + ",end", ",");
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->size(), 2u);
    // Malformed bytes match as replacement characters and never cut a text apart wrongly.
    EXPECT_EQ(componentsMatchedByRegex("a\xff" "b", "[ab]"), (Strings{"a", "b"}));
}

// A UTF-16 text reads as its UTF-8 form would: positions count code points, a pair is one
// character, a lone surrogate is U+FFFD; results come back as UTF-8.
TEST(Regex, Utf16TextsReadAsTheirUtf8Form) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
        const char* pattern;
    };
    const Case cases[] = {
        {u"a1b22", "a1b22", "\\d+"},
        {u"caf\u00e9 \U0001F600x", "caf\xC3\xA9 \xF0\x9F\x98\x80x", "(.)x"},
        {u"\U0001F600\U0001F601", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", "."},
        {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b", "\\x{FFFD}"},
        {u"\xDC00" u"a\xD83D", "\xEF\xBF\xBD" "a\xEF\xBF\xBD", "(\\x{FFFD})|a"},
        {u"", "", "x*"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isMatchedByRegex(c.utf16, c.pattern), isMatchedByRegex(c.utf8, c.pattern)) << c.pattern;
        EXPECT_EQ(componentsMatchedByRegex(c.utf16, c.pattern), componentsMatchedByRegex(c.utf8, c.pattern))
            << c.pattern;
        EXPECT_EQ(stringByMatching(c.utf16, c.pattern, 1), stringByMatching(c.utf8, c.pattern, 1)) << c.pattern;
        EXPECT_EQ(componentsSeparatedByRegex(c.utf16, c.pattern), componentsSeparatedByRegex(c.utf8, c.pattern))
            << c.pattern;
        EXPECT_EQ(stringByReplacingOccurrencesOfRegex(c.utf16, c.pattern, "<$0>"),
                  stringByReplacingOccurrencesOfRegex(c.utf8, c.pattern, "<$0>"))
            << c.pattern;
    }
    EXPECT_EQ(stringByMatching(u"caf\u00e9 \U0001F600x", "(.)x", 1), "\xF0\x9F\x98\x80");
    EXPECT_EQ(isMatchedByRegex(std::u16string_view(), "x*"), true);  // an empty view may hold no pointer
}

}  // namespace
}  // namespace kestrune
