// "Text"/"Util", "Text"/"URL_" and "Text"/"Path" as the script sends them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CollectionCommandSupport.h"

namespace kestrune::testing {
namespace {

// The first item names the operation and the rest are its operands. In the tables below, an empty
// reply means that the command did nothing because too few items came, while a missing value means
// that it ran and could not give a result.
class TextCommandsTest : public CollectionCommandTest {
protected:
    std::optional<Value> util(const List& items) { return sendItems("Text", "Util", items); }
    std::optional<Value> url(const List& items) { return sendItems("Text", "URL_", items); }
    std::optional<Value> path(const List& items) { return sendItems("Text", "Path", items); }
};

TEST_F(TextCommandsTest, Util) {
    struct Case {
        List items;
        std::optional<Value> reply;
    };
    // Operation names are matched without regard to case. Number operands are fitted to the
    // conversion: 42.9 is cut to 42 and padded to 00042, and "17 apples" is read as 17. A text
    // operation on a number fails instead of converting it.
    const Case cases[] = {
        {{"UPPERCASESTRING", "abc"}, "ABC"},
        {{"lowercasestring", "ÀBC"}, "àbc"},
        {{"uppercasestring", "istanbul"}, "ISTANBUL"},  // no Turkish dotted I, whatever the locale
        {{"capitalizedstring", "hello wORLD"}, "Hello World"},
        {{"printfint", "%05d", Value::float64(42.9)}, "00042"},
        {{"printfint", "%d items", "17 apples"}, "17 items"},
        {{"printfint", "%d"}, "0"},  // absent operand reads as 0
        {{"printfdouble", "%.2f", "3.14159"}, "3.14"},
        {{"printffloat", "%.1f%%", n(50)}, "50.0%"},
        {{"printfint", "no conversion", n(1)}, "no conversion"},
        {{"nosuch", "abc"}, kMissing},
        {{"lowercasestring"}, std::nullopt},
        {{"lowercasestring", n(3)}, kMissing},
        {{"printfint", "%d", List{}}, kMissing},
    };
    for (const Case& c : cases) EXPECT_EQ(util(c.items), c.reply) << describe(c.items);
}

TEST_F(TextCommandsTest, HostileFormatsNeverReadMissingArguments) {
    // Only one number is handed to the format, so it may hold at most one conversion, and that of
    // the right kind. "%s" would take the number for a pointer, "%n" would write through it, and
    // "%d%d", "%*d" and "%.*f" would ask for an argument that was not passed.
    for (const char* format : {"%s", "%n", "%d%d", "%*d", "%", "%@", "%1$s", "%.*f"}) {
        EXPECT_EQ(util({"printfint", format, n(1)}), kMissing) << format;
        EXPECT_EQ(util({"printfdouble", format, n(1)}), kMissing) << format;
    }
    // A conversion must fit the operation's own type too: a whole number read as a floating-point
    // one, or the reverse, is undefined in C.
    EXPECT_EQ(util({"printfint", "%f", n(1)}), kMissing);
    EXPECT_EQ(util({"printfdouble", "%d", n(1)}), kMissing);
    EXPECT_TRUE(logged("unsupported format"));
}

TEST_F(TextCommandsTest, URL) {
    struct Case {
        List items;
        std::optional<Value> reply;
    };
    // The optional third item names the text encoding, and UTF-8 is used without it. A character
    // that the encoding lacks, such as "é" in Shift_JIS, gives a missing value, as does an unknown
    // encoding name. "jis" gives the bare two-byte code, 24 22 for "あ", without escape sequences.
    // Decoding turns both "+" and "%20" into a space, and HTML entities are decoded once, so
    // "&amp;lt;" stops at "&lt;".
    const Case cases[] = {
        {{"encodeuricomponent", "a b&c/d"}, "a%20b%26c%2Fd"},
        {{"encodeuricomponent", "~*'()"}, "~*'()"},
        {{"encodeuricomponent", "é", "UTF-8"}, "%C3%A9"},
        {{"EncodeURIComponent", "é", "utf-8"}, "%C3%A9"},
        {{"encodeuricomponent", "日本", "Shift_JIS"}, "%93%FA%96%7B"},
        {{"encodeuricomponent", "é", "sjis"}, kMissing},
        {{"encodeuricomponent", "あ", "jis"}, "%24%22"},
        {{"encodeuricomponent", "あ", "iso-2022-jp"}, kMissing},
        {{"encodeuricomponent", "a", "klingon"}, kMissing},
        {{"encodeuricomponent", "a", n(8)}, kMissing},
        {{"decodeuricomponent", "a+b%20c"}, "a b c"},
        {{"decodeuricomponent", "%C3%A9"}, "é"},
        {{"decodeuricomponent", "%zz"}, kMissing},
        {{"decodeuricomponent", "%93%FA%96%7B", "shiftjis"}, "日本"},
        {{"decodeuricomponent", "%24%22", "jis"}, "あ"},
        {{"htmlspecialchars", "<a>&"}, "&lt;a&gt;&amp;"},
        {{"htmlspecialchars", "<a>", n(1)}, "&lt;a&gt;"},  // an unused third item is ignored, whatever its kind
        {{"decodehtmlspecialchars", "&amp;lt;"}, "&lt;"},
        {{"parseurl", "not a url"}, kMissing},
        {{"nosuch", "x"}, kMissing},
        {{"parseurl"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(url(c.items), c.reply) << describe(c.items);
}

TEST_F(TextCommandsTest, ParseURLRecord) {
    // Holds most parts a URL can have, and a repeated query key. The user is left out on purpose.
    const std::string text = "ftp://localhost:8080/a/b.txt;p?x=1&x=2&y=a+b#top";
    auto reply = url({"parseurl", text});
    // The reply is described only if there is one, so a failed check can print its message without
    // reading an empty optional.
    ASSERT_TRUE(reply && reply->dictionary()) << (reply ? describe(List{*reply}) : "nothing");
    const Dictionary& record = *reply->dictionary();
    EXPECT_EQ(*record.find("host"), Value("localhost"));
    EXPECT_EQ(*record.find("port"), n(8080));
    // A part that the URL lacks keeps its key with a missing value, so the script can ask for it
    // without an error. That also keeps the record's size fixed.
    EXPECT_EQ(*record.find("user"), kMissing);
    // The path ends before ";p", which goes to parameterString; otherwise the extension would come
    // out as "txt;p".
    EXPECT_EQ(*record.find("path"), Value("/a/b.txt"));
    EXPECT_EQ(*record.find("pathExtension"), Value("txt"));
    EXPECT_EQ(*record.find("parameterString"), Value("p"));
    EXPECT_EQ(*record.find("fragment"), Value("top"));
    // Values are gathered in lists in the order they appear, and a key that occurs once gets a
    // list as well, so the script can treat both alike. The "+" in "a+b" is decoded to a space.
    EXPECT_EQ(*record.find("queryRecord"),
              dict({{"x", Value(List{"1", "2"})}, {"y", Value(List{"a b"})}}));
    EXPECT_EQ(*record.find("URL"), Value(text));
    EXPECT_EQ(record.find("queryComponents"), nullptr);
    EXPECT_EQ(record.size(), 20u);

    auto noQuery = url({"parseurl", "http://example.com/x"});
    ASSERT_TRUE(noQuery && noQuery->dictionary());
    // Without a query the record holds a missing value here, not an empty record.
    EXPECT_EQ(*noQuery->dictionary()->find("queryRecord"), kMissing);
}

TEST_F(TextCommandsTest, Path) {
    const std::string home = std::getenv("HOME");
    struct Case {
        List items;
        std::optional<Value> reply;
    };
    // A leading "~" counts as absolute, and only the last extension is split off, so
    // "archive.tar.gz" keeps ".tar". An absent component leaves the path as it was, but an
    // extension cannot be added to "/". One item that is not text fails the whole list of paths.
    // Standardizing "~/a/./b/../c//" expands the tilde, drops ".", cancels "b" against ".." and
    // trims the end. Resolving links tidies a path in the same way even when nothing exists there.
    const Case cases[] = {
        {{"isabsolutepath", "~/x"}, n(1)},
        {{"isabsolutepath", "x/y"}, n(0)},
        {{"pathextension", "/tmp/archive.tar.gz"}, "gz"},
        {{"stringbydeletingpathextension", "/tmp/archive.tar.gz"}, "/tmp/archive.tar"},
        {{"LastPathComponent", "/a/b/"}, "b"},
        {{"lastpathcomponent", "/a/b/"}, "b"},
        {{"stringbydeletinglastpathcomponent", "/a/b"}, "/a"},
        {{"stringbyexpandingtildeinpath", "~/docs"}, Value(home + "/docs")},
        {{"stringbyabbreviatingwithtildeinpath", home + "/docs"}, "~/docs"},
        {{"stringbyappendingpathcomponent", "/tmp", "x.txt"}, "/tmp/x.txt"},
        {{"stringbyappendingpathcomponent", "/tmp"}, "/tmp"},
        {{"stringbyappendingpathextension", "/tmp/x", "txt"}, "/tmp/x.txt"},
        {{"stringbyappendingpathextension", "/", "txt"}, kMissing},
        {{"stringsbyappendingpaths", "/tmp", List{"a", "b/c"}}, Value(List{"/tmp/a", "/tmp/b/c"})},
        {{"stringsbyappendingpaths", "/tmp", "a"}, kMissing},
        {{"stringsbyappendingpaths", "/tmp", List{"a", n(1)}}, kMissing},
        {{"stringbystandardizingpath", "~/a/./b/../c//"}, Value(home + "/a/c")},
        {{"stringbyresolvingsymlinksinpath", "/nonexistent-kestrune/./a/../b"}, "/nonexistent-kestrune/b"},
        {{"nosuch", "/x"}, kMissing},
        {{"lastpathcomponent", n(1)}, kMissing},
        {{"lastpathcomponent"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(path(c.items), c.reply) << describe(c.items);
    // A single text is a one-item list: fewer than the two items the command needs.
    EXPECT_EQ(send("Text", "Path", text("lastpathcomponent")), std::nullopt);
}

}  // namespace
}  // namespace kestrune::testing
