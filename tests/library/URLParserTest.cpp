#include "Library/text/URLParser.h"

#include <gtest/gtest.h>

#include "Library/text/URLUtilities.h"
#include "Library/value/CollectionUtilities.h"

namespace kestrune {
namespace {

TEST(URLParser, ComponentsOfAFullURL) {
    auto url = parseURL("ftp://me:secret@localhost:8080/a/b.txt;p?x=1&x=2&y=a+b#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "ftp");
    EXPECT_EQ(url->user, "me");
    EXPECT_EQ(url->password, "secret");
    EXPECT_EQ(url->host, "localhost");
    EXPECT_EQ(url->port, 8080);
    EXPECT_EQ(url->path, "/a/b.txt;p");
    EXPECT_EQ(url->decodedPath(), "/a/b.txt");
    EXPECT_EQ(url->parameterString, "p");
    EXPECT_EQ(url->query, "x=1&x=2&y=a+b");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_EQ(url->resourceSpecifier, "//me:secret@localhost:8080/a/b.txt;p?x=1&x=2&y=a+b#top");
}

TEST(URLParser, ValidReferences) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme, host, path, query, fragment;
        std::optional<std::int32_t> port;
    };
    const Case cases[] = {
        {"http://example.com", "http", "example.com", "", {}, {}, {}},
        {"http://example.com/dir/", "http", "example.com", "/dir", {}, {}, {}},
        {"http://example.com/", "http", "example.com", "/", {}, {}, {}},
        {"http://[::1]:80/x", "http", "::1", "/x", {}, {}, 80},
        {"http://[v1.fe]/", "http", "v1.fe", "/", {}, {}, {}},
        {"http://h:/x", "http", "h", "/x", {}, {}, {}},
        {"file:///tmp/a%20b", "file", {}, "/tmp/a b", {}, {}, {}},
        {"mailto:someone@example.com", "mailto", {}, "someone@example.com", {}, {}, {}},
        {"urn:isbn:0451450523", "urn", {}, "isbn:0451450523", {}, {}, {}},
        {"a/b.c?q#f", {}, {}, "a/b.c", "q", "f", {}},
        {"/only/path", {}, {}, "/only/path", {}, {}, {}},
        {"?q=1", {}, {}, "", "q=1", {}, {}},
        {"http://h/p?a/b?c#d/e?f", "http", "h", "/p", "a/b?c", "d/e?f", {}},
        {"http://h/a+b", "http", "h", "/a+b", {}, {}, {}},
        {"HTTP://H/", "HTTP", "H", "/", {}, {}, {}},
    };
    for (const Case& c : cases) {
        auto url = parseURL(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->decodedPath(), c.path) << c.text;
        EXPECT_EQ(url->query, c.query) << c.text;
        EXPECT_EQ(url->fragment, c.fragment) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
    }
}

TEST(URLParser, TextsThatAreNotURLs) {
    for (const char* text : {"", "not a url", "http://h/a b", "http://h/é", "http://h/%zz", "http://h/%4",
                             "http://h/<x>", "http://h/a#b#c", "http://h:8x/", "http://h:99999999999/",
                             "http://a@b@c/", "http://[::1/", "http://[zz]/", "http://[::1]x/", "http://h/[x]",
                             "1http://h/", "a|b", "http://h/\\", "ht tp://h", "http://h/a\"b", "http://h/{x}"}) {
        EXPECT_FALSE(parseURL(text)) << text;
    }
}

TEST(URLParser, PathThatDoesNotDecode) {
    auto url = parseURL("http://h/%FF");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->decodedPath(), std::nullopt);
}

class URLRecord : public ::testing::Test {
protected:
    void SetUp() override { setSetObjectNullValue(Value::missingValue()); }
};

TEST_F(URLRecord, FieldsOfTheRecord) {
    const std::string text = "ftp://localhost:8080/a/b.txt;p?x=1&x=2&y=a+b#top";
    auto record = parseURLToDictionary(text);
    ASSERT_TRUE(record);
    auto field = [&](const char* key) { return *record->find(key); };
    EXPECT_EQ(field("absoluteString"), Value(text));
    EXPECT_EQ(field("absoluteURL"), Value(text));
    EXPECT_EQ(field("relativeString"), Value(text));
    EXPECT_TRUE(field("baseURL").isMissingValue());
    EXPECT_EQ(field("host"), Value("localhost"));
    EXPECT_EQ(field("port"), Value::int32(8080));
    EXPECT_TRUE(field("user").isMissingValue());
    EXPECT_TRUE(field("password").isMissingValue());
    EXPECT_EQ(field("path"), Value("/a/b.txt"));
    EXPECT_EQ(field("relativePath"), Value("/a/b.txt"));
    EXPECT_EQ(field("pathComponents"), Value(List{Value("/"), Value("a"), Value("b.txt")}));
    EXPECT_EQ(field("lastPathComponent"), Value("b.txt"));
    EXPECT_EQ(field("pathExtension"), Value("txt"));
    EXPECT_EQ(field("parameterString"), Value("p"));
    EXPECT_EQ(field("fragment"), Value("top"));
    EXPECT_EQ(field("query"), Value("x=1&x=2&y=a+b"));
    EXPECT_EQ(field("resourceSpecifier"), Value("//localhost:8080/a/b.txt;p?x=1&x=2&y=a+b#top"));
    EXPECT_EQ(field("scheme"), Value("ftp"));
    Dictionary query;
    query.set(Value("x"), Value(List{Value("1"), Value("2")}));
    query.set(Value("y"), Value(List{Value("a b")}));
    EXPECT_EQ(field("queryComponents"), Value(query));
    EXPECT_EQ(record->size(), 19u);
}

TEST_F(URLRecord, AbsentParts) {
    auto record = parseURLToDictionary("http://example.com");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->find("queryComponents")->isMissingValue());
    EXPECT_TRUE(record->find("port")->isMissingValue());
    EXPECT_TRUE(record->find("fragment")->isMissingValue());
    EXPECT_EQ(*record->find("pathComponents"), Value(List{}));
    EXPECT_FALSE(parseURLToDictionary("not a url"));
    EXPECT_FALSE(queryComponents("http://h/"));
    EXPECT_EQ(queryComponents("http://h/?k=v")->size(), 1u);
}

}  // namespace
}  // namespace kestrune
