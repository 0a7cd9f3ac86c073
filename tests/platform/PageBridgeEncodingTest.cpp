// What decides whose pages get the bridge, and the typed encoding values cross it in.
#include <gtest/gtest.h>

#include "platform/common/PageTrust.h"
#include "platform/linux/web/DescriptorVariant.h"

namespace kestrune::platform {
namespace {

// A named address stands for its scheme, host and port; path and query do not count, and case is
// ignored in the host. Port 443 equals no port for https, while 8443, plain http or a subdomain is
// a different origin. File pages pass without being named.
TEST(PageTrust, TheScriptsOwnPagesAndFrames) {
    PageTrust trust;
    trust.addNamedAddress("https://Mine.Example/start?x=1");
    trust.addNamedAddress("http://127.0.0.1:8080/");
    // Naming an ftp address gains nothing: its page is still expected to be refused in the table.
    trust.addNamedAddress("ftp://files.example/");
    struct Case {
        const char* page;
        bool bridged;
    };
    const Case pages[] = {
        {"file:///home/user/page.html", true},
        {"FILE:///x", true},
        {"https://mine.example/other", true},
        {"https://mine.example:443/", true},
        {"https://mine.example:8443/", false},
        {"http://mine.example/", false},
        {"https://sub.mine.example/", false},
        {"http://127.0.0.1:8080/a", true},
        {"http://127.0.0.1/", false},
        {"ftp://files.example/", false},
        {"about:blank", false},
        {"data:text/html,<p>x", false},
        {"https://mine.example.evil.test/", false},
        {"not a url", false},
    };
    for (const Case& each : pages) EXPECT_EQ(trust.isScriptsPage(each.page), each.bridged) << each.page;
    // about:blank carries no origin to compare, so it is accepted only after this explicit
    // permission, which is why the table above expects false.
    trust.allowBlankPage();
    EXPECT_TRUE(trust.isScriptsPage("about:blank")) << "the script's HTML without a base";

    // A frame needs both itself and its page to belong to the script. about:srcdoc has no address
    // of its own and goes by the page around it.
    EXPECT_TRUE(trust.isScriptsFrame("https://mine.example/frame", "https://mine.example/"));
    EXPECT_TRUE(trust.isScriptsFrame("about:srcdoc", "https://mine.example/"));
    EXPECT_FALSE(trust.isScriptsFrame("https://elsewhere.example/", "https://mine.example/"));
    EXPECT_FALSE(trust.isScriptsFrame("https://mine.example/frame", "https://elsewhere.example/"))
        << "not in a page that is not the script's";
    EXPECT_TRUE(trust.isScriptsFrame("file:///a", "file:///b"));
    // Each address would pass alone, but a file frame inside a web page is refused.
    EXPECT_FALSE(trust.isScriptsFrame("file:///a", "https://mine.example/"));
}

TEST(PageTrust, TheHostsPrefixesWithoutRegardToCase) {
    for (const char* url : {"kestrune:Add?x=1", "KTRN:x", "rawktrn:", "FindText:x?word=a", "file:///tmp/a"})
        EXPECT_TRUE(isHostSchemeURL(url)) << url;
    for (const char* url : {"http://kestrune:1/", "kestrune", "about:blank", "javascript:1", ""})
        EXPECT_FALSE(isHostSchemeURL(url)) << url;
}

TEST(DescriptorVariant, EveryKindCrossesAsItLeft) {
    // The values sit where a narrower encoding would lose something: the text has a zero byte and
    // an explicit length of 3 + 1 + 6 = 10, 4000000000 does not fit a signed 32-bit integer, and
    // -(2^40) needs 64 bits.
    const Descriptor values[] = {
        Descriptor::text(std::string("nul\0inside", 10)),
        Descriptor::boolean(true),
        Descriptor::int16(-7),
        Descriptor::int32(2147483647),
        Descriptor::uint32(4000000000u),
        Descriptor::int64(-(std::int64_t(1) << 40)),
        Descriptor::float32(1.5f),
        Descriptor::float64(0.1),
        Descriptor::typeCode(fourCC("msng")),
        Descriptor::typeCode(fourCC("abcd"), types::enumerated),
        Descriptor::null(),
        Descriptor::trueOrFalse(false),
        Descriptor::list({Descriptor::int32(1), Descriptor::list({Descriptor::text("deep")})}),
        Descriptor::userRecord({{"a", Descriptor::int32(1)}, {"b", Descriptor::list()}}),
        Descriptor::record({{fourCC("pnam"), Descriptor::text("x")}}),
    };
    for (const Descriptor& value : values) {
        // Sinking the reference makes this test an owner of the variant, so the unref below
        // balances it. The decoded value is compared after that release and so must not point into
        // the variant.
        GVariant* encoded = g_variant_ref_sink(linuxdesktop::variantFromDescriptor(value));
        const auto decoded = linuxdesktop::descriptorFromVariant(encoded);
        g_variant_unref(encoded);
        ASSERT_TRUE(decoded) << fourCCString(value.type());
        EXPECT_EQ(*decoded, value) << fourCCString(value.type());
    }
}

TEST(DescriptorVariant, ForeignShapesGiveNothing) {
    // The expected form is "(uv)", a number with a variant beside it. The shapes break it at
    // different depths: no tuple at all, or a tuple whose inner value has a type that no kind
    // uses.
    GVariant* shapes[] = {
        g_variant_new_string("text"),
        g_variant_new("(uv)", 1u, g_variant_new_string("a string is not how text crosses")),
        g_variant_new("(uv)", 1u, g_variant_new("(ii)", 1, 2)),
    };
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("av"));
    // One bad item has to spoil the whole list; it is not skipped.
    g_variant_builder_add(&items, "v", g_variant_new_int32(3));  // an item that is not "(uv)"
    GVariant* badList = g_variant_new("(uv)", 1u, g_variant_builder_end(&items));
    for (GVariant* shape : shapes) {
        g_variant_ref_sink(shape);
        EXPECT_FALSE(linuxdesktop::descriptorFromVariant(shape)) << g_variant_get_type_string(shape);
        g_variant_unref(shape);
    }
    g_variant_ref_sink(badList);
    EXPECT_FALSE(linuxdesktop::descriptorFromVariant(badList));
    g_variant_unref(badList);
    EXPECT_FALSE(linuxdesktop::descriptorFromVariant(nullptr));
}

}  // namespace
}  // namespace kestrune::platform
