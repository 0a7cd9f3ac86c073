/*
 * Checks text encoding names, percent escaping in several encodings, HTML escaping, caseless
 * search and the reading of query strings. An encoding name is first mapped to a number, and the
 * escaping functions take the same names. Text that an encoding cannot express, or bytes that it
 * cannot read, give nothing instead of a substitute character. The query reader builds on
 * unescaping but skips a pair that fails and keeps the others.
 */
#include "Library/text/StringUtilities.h"

#include <gtest/gtest.h>

#include "Library/text/XQueryComponents.h"

namespace kestrune {
namespace {

TEST(StringUtilities, EncodingNames) {
    EXPECT_EQ(encodingNameToEncodingNumber("UTF-8"), encodings::utf8);
    // The name "Unicode" stands for UTF-16 here. Case does not matter in these names, and a hyphen
    // or an underscore may join their parts.
    EXPECT_EQ(encodingNameToEncodingNumber("Unicode"), encodings::utf16);
    EXPECT_EQ(encodingNameToEncodingNumber("EUC_JP"), encodings::eucJP);
    EXPECT_EQ(encodingNameToEncodingNumber("Shift-JIS"), encodings::shiftJIS);
    EXPECT_EQ(encodingNameToEncodingNumber("jis"), encodings::jis);
    EXPECT_EQ(encodingNameToEncodingNumber("latin1"), encodings::invalid);
    EXPECT_EQ(encodingNameToEncodingNumber(""), encodings::invalid);
}

TEST(StringUtilities, PercentEscaping) {
    struct Case {
        const char* text;
        const char* encoding;
        std::optional<std::string> escaped;
    };
    // Escaping works on the encoded bytes, not on characters. In UTF-16 "é" becomes the bytes 00
    // E9, high byte first and without a byte order mark. In Shift_JIS the second character of "日本"
    // ends in 7B, an ASCII brace, and is escaped like the rest.
    const Case cases[] = {
        {"a b&c/d", "", "a%20b%26c%2Fd"},
        {"~*'()", "", "~*'()"},
        {"-_.!AZaz09", "", "-_.!AZaz09"},
        {";,/?:@&=+$#", "", "%3B%2C%2F%3F%3A%40%26%3D%2B%24%23"},
        {"é", "UTF-8", "%C3%A9"},
        {"é", "uTf8", "%C3%A9"},
        {"é", "utf-16", "%00%E9"},
        {"日本", "euc-jp", "%C6%FC%CB%DC"},
        {"日本", "sjis", "%93%FA%96%7B"},
        {"é", "shift_jis", std::nullopt},  // no form in Shift_JIS
        {"a", "latin1", std::nullopt},     // unknown encoding
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeURIComponentWithEncodingName(c.text, c.encoding), c.escaped) << c.text << " " << c.encoding;
}

TEST(StringUtilities, PercentUnescaping) {
    struct Case {
        const char* text;
        const char* encoding;
        std::optional<std::string> decoded;
    };
    // A plus sign decodes to a blank. Hex digits may have either case, but a percent sign without
    // two of them refuses the complete text.
    const Case cases[] = {
        {"a+b%20c", "", "a b c"},
        {"%C3%A9", "", "é"},
        {"%c3%a9", "", "é"},
        {"%zz", "", std::nullopt},
        {"abc%", "", std::nullopt},
        {"abc%4", "", std::nullopt},
        {"%C3", "", std::nullopt},      // a truncated UTF-8 sequence
        {"%FF", "", std::nullopt},
        {"%C6%FC%CB%DC", "EUCJP", "日本"},
        {"%FE%FF%00%E9", "utf16", "é"},  // a byte order mark is honoured
        {"%00%E9", "utf16", "é"},
        {"%41", "nope", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeURIComponentWithEncodingName(c.text, c.encoding), c.decoded) << c.text << " " << c.encoding;
    // This function leaves a plus sign alone, unlike decodeURIComponent, and turns only "%2B" into
    // one. The round trip below holds because escaping writes blanks as "%20" and plus signs as
    // "%2B".
    EXPECT_EQ(stringByReplacingPercentEscapes("a+b%2B"), "a+b+");
    // Every text escapes and comes back unchanged.
    for (const char* text : {"x y+z/%", "日本語 ÉÈ", "\x01\x7f"})
        EXPECT_EQ(decodeURIComponent(*encodeURIComponent(text)), text);
}

// "jis" is JIS X 0208: two bytes per character, no escape sequences, nothing outside the set.
TEST(StringUtilities, JISX0208Codes) {
    struct Case {
        const char* text;
        std::optional<std::string> escaped;
    };
    // "漢" has the code 3441. Both bytes are escaped although they are also the ASCII characters
    // "4" and "A", since left bare they would read as plain text. ASCII that needs no escaping
    // stays as it is between such runs.
    const Case encodings[] = {
        {"あ", "%24%22"},
        {"カナ", "%25%2B%25%4A"},
        {"漢字", "%34%41%3B%7A"},
        {"Ａｚ", "%23%41%23%7A"},         // full-width Latin
        {"abcあ-い", "abc%24%22-%24%24"},  // kept ASCII between runs
        {"あ い", std::nullopt},           // an ASCII space has no code
        {"/", std::nullopt},
        {"😀", std::nullopt},
        {"ｱ", std::nullopt},               // half-width kana is JIS X 0201
        {"①", std::nullopt},              // the NEC row 13, not JIS X 0208
        {"髙", std::nullopt},              // an IBM extension
    };
    for (const Case& c : encodings)
        EXPECT_EQ(encodeURIComponentWithEncodingName(c.text, "JIS"), c.escaped) << c.text;

    // The table reuses Case the other way round: the first column is the escaped input and the
    // second the decoded text. Both bytes of a code must lie between 21 and 7E, so "%24%7F" and
    // "%20%21" fail. The row is the first byte less 20 hex: 2D gives row 13.
    const Case decodings[] = {
        {"%24%22", "あ"},
        {"%34%41%3b%7a", "漢字"},
        {"abc%24%22+%23%41", "abcあ Ａ"},
        {"%24", std::nullopt},        // an odd byte count
        {"%24%22%24", std::nullopt},
        {"%A4%A2", std::nullopt},     // EUC-JP, not JIS
        {"%24%7F", std::nullopt},
        {"%20%21", std::nullopt},
        {"%22%2F", std::nullopt},     // a code in a filled row without a character
        {"%29%21", std::nullopt},     // an empty row
        {"%2D%21", std::nullopt},     // the NEC row 13
        {"%1B%24%42%24%22%1B%28%42", std::nullopt},  // ISO-2022-JP's escapes are not JIS codes
    };
    for (const Case& c : decodings)
        EXPECT_EQ(decodeURIComponentWithEncodingName(c.text, "jis"), c.escaped) << c.text;
    EXPECT_EQ(encodingNameToEncodingNumber("iso-2022-jp"), encodings::invalid);
}

TEST(StringUtilities, HtmlEscapingOrder) {
    EXPECT_EQ(htmlSpecialchars("<a>&"), "&lt;a&gt;&amp;");
    EXPECT_EQ(htmlSpecialchars("\"it's\""), "&quot;it&#039;s&quot;");
    // Decoding must not read its own output again: "&amp;lt;" becomes "&lt;" and stays so.
    // Replacing the ampersand first would turn it into "<".
    EXPECT_EQ(decodeHtmlSpecialchars("&amp;lt;"), "&lt;");
    // The apostrophe is known only in the spelling that the escaper writes, "&#039;"; "&#39;" and
    // "&nbsp;" pass unchanged.
    EXPECT_EQ(decodeHtmlSpecialchars("&lt;b&gt; &quot;&#039; &amp;&amp; &nbsp; &#39; &"),
              "<b> \"' && &nbsp; &#39; &");
    EXPECT_EQ(decodeHtmlSpecialchars(htmlSpecialchars("&lt; <&>")), "&lt; <&>");
}

TEST(StringUtilities, ContainsStringIgnoringCase) {
    EXPECT_TRUE(containsString("Hello World", "WORLD"));
    EXPECT_TRUE(containsString("ÉCOLE", "école"));
    // Case folding turns "ß" into "ss", so a match may differ in length from the text searched
    // for.
    EXPECT_TRUE(containsString("Straße", "STRASSE"));
    EXPECT_FALSE(containsString("Hello", "xyz"));
    // An empty search text is not found, even in an empty text, where std::string::find would
    // report position 0.
    EXPECT_FALSE(containsString("Hello", ""));
    EXPECT_FALSE(containsString("", ""));
}

TEST(QueryComponents, PairsCollectValuesPerKey) {
    Dictionary q = dictionaryFromQueryComponents("a=1&b=x+y&a=2");
    // The size is asserted because the next lines read through the pointers that find returns.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(*q.find("a"), Value(List{Value("1"), Value("2")}));
    EXPECT_EQ(*q.find("b"), Value(List{Value("x y")}));

    // A second "=" ends the value, so "a=b=c" keeps "b". "d" has no "=" and is dropped, while "=e"
    // is kept under the empty key.
    Dictionary dropped = dictionaryFromQueryComponents("a=b=c&d&=e&K=%C3%A9&k=1&bad=%zz");
    EXPECT_EQ(*dropped.find("a"), Value(List{Value("b")}));
    EXPECT_EQ(dropped.find("d"), nullptr);
    EXPECT_EQ(*dropped.find(""), Value(List{Value("e")}));
    EXPECT_EQ(*dropped.find("K"), Value(List{Value("é")}));  // keys keep their case
    EXPECT_EQ(*dropped.find("k"), Value(List{Value("1")}));
    EXPECT_EQ(dropped.find("bad"), nullptr);  // does not decode: skipped
    EXPECT_TRUE(dictionaryFromQueryComponents("").empty());
}

}  // namespace
}  // namespace kestrune
