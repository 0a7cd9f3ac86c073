/*
 * Checks how HTML becomes a list of runs, each a piece of text with one style. Most tests pass
 * tables of HTML and expected runs to expectRuns, which has describe print the result in a short
 * notation and compares the two strings. Sizes are in points, and text without a size of its own
 * counts as 12 for relative sizes. A style that cannot be read leaves its attribute as it was,
 * while HTML without visible text gives nothing and writes one log line.
 */
#include "Library/text/StyledText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Library/Log.h"

namespace kestrune {
namespace {

// A run as "{b,i,color=#ff0000}text"; plain runs as "{}text". Sizes print with %g.
std::string attributes(const TextStyle& style) {
    // Attributes print in this fixed order, whatever the nesting in the HTML: <u><s><b><i> still
    // gives "b,i,u,s". New rows must follow it.
    std::vector<std::string> parts;
    if (style.bold) parts.push_back("b");
    if (style.italic) parts.push_back("i");
    if (style.underline) parts.push_back("u");
    if (style.strikethrough) parts.push_back("s");
    if (style.color) parts.push_back("color=" + *style.color);
    if (style.fontSize) {
        char size[32];
        // Six significant digits hide rounding noise in computed sizes, so 12 times 1.17 prints as
        // 14.04 and a whole size prints without decimals.
        std::snprintf(size, sizeof size, "size=%g", *style.fontSize);
        parts.push_back(size);
    }
    if (style.fontFamily) parts.push_back("font=" + *style.fontFamily);
    if (style.link) parts.push_back("link=" + *style.link);
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ",") + part;
    return joined;
}

std::string describe(const std::optional<StyledText>& styled) {
    // The word keeps a missing result apart from a result without runs, which would print as an
    // empty string.
    if (!styled) return "nothing";
    std::string described;
    // Two neighbouring runs with equal styles would print their braces twice, so the tables also
    // notice runs that failed to merge.
    for (const StyledRun& run : styled->runs) described += "{" + attributes(run.style) + "}" + run.text;
    return described;
}

struct Case {
    const char* html;
    const char* runs;
};

void expectRuns(const std::vector<Case>& cases, const std::optional<std::string>& baseURL = std::nullopt) {
    // The HTML is added to the message because all rows fail at this same line; a failed row does
    // not stop the ones after it.
    for (const Case& c : cases) EXPECT_EQ(describe(styledTextFromHTML(c.html, baseURL)), c.runs) << c.html;
}

TEST(StyledText, ElementsStyleTheirText) {
    // <big> multiplies the size by 1.2 and <small> divides by it: 12 gives 14.4 and 10. They start
    // from the size around them, so <small> inside the 36 points of size 7 gives 30. Unknown
    // elements keep their text and add no style.
    expectRuns({
        {"<b>bold</b> and <strong>strong</strong>", "{b}bold{} and {b}strong"},
        {"<i>i</i><em>em</em><cite>cite</cite>", "{i}iemcite"},
        {"<u>u</u> <ins>ins</ins>", "{u}u{} {u}ins"},
        {"<s>s</s><strike>strike</strike><del>del</del>", "{s}sstrikedel"},
        {"<code>x = 1</code>", "{font=monospace}x = 1"},
        {"<i>a <b>both</b> a</i>", "{i}a {b,i}both{i} a"},
        {"<u><s><b><i>all</i></b></s></u>", "{b,i,u,s}all"},
        {"<blink>old</blink> <custom-tag>new</custom-tag>", "{}old new"},
        {"<big>big</big><small>small</small>", "{size=14.4}big{size=10}small"},
        {"<font size=7><small>x</small></font>", "{size=30}x"},
    });
}

TEST(StyledText, HeadingsAreBoldInTheBrowsersSizes) {
    // Headings scale the size around them by 2, 1.5, 1.17, 1, 0.83 and 0.67, so <h5> gives 12 ×
    // 0.83 = 9.96. That is also why <h1> inside 8 points gives 16, not 24.
    expectRuns({
        {"<h1>T</h1>", "{b,size=24}T"},
        {"<h2>T</h2>", "{b,size=18}T"},
        {"<h3>T</h3>", "{b,size=14.04}T"},
        {"<h4>T</h4>", "{b,size=12}T"},
        {"<h5>T</h5>", "{b,size=9.96}T"},
        {"<h6>T</h6>", "{b,size=8.04}T"},
        {"<h1>Title</h1>body", "{b,size=24}Title{}\nbody"},
        {"<div style=\"font-size:8pt\"><h1>small title</h1></div>", "{b,size=16}small title"},
    });
}

TEST(StyledText, FontAttributes) {
    // Sizes 1 to 7 are fixed steps. A signed number counts from step 3, so "+2" is step 5 with 18
    // points and "-1" is step 2 with 9.75. Steps outside the range move to its nearest end, and
    // "4px" is read as 4. A style attribute wins over the color attribute on the same element.
    expectRuns({
        {"<font color=red>x</font>", "{color=#ff0000}x"},
        {"<font color=\"#ABC\">x</font>", "{color=#aabbcc}x"},
        {"<font color=00ff00>x</font>", "{color=#00ff00}x"},
        {"<font color=nonsense>x</font>", "{}x"},
        {"<font face=\"Helvetica Neue, Arial\">x</font>", "{font=Helvetica Neue}x"},
        {"<font size=1>x</font>", "{size=7.5}x"},
        {"<font size=2>x</font>", "{size=9.75}x"},
        {"<font size=3>x</font>", "{size=12}x"},
        {"<font size=4>x</font>", "{size=13.5}x"},
        {"<font size=5>x</font>", "{size=18}x"},
        {"<font size=6>x</font>", "{size=24}x"},
        {"<font size=7>x</font>", "{size=36}x"},
        {"<font size=+2>x</font>", "{size=18}x"},
        {"<font size=-1>x</font>", "{size=9.75}x"},
        {"<font size=0>x</font>", "{size=7.5}x"},
        {"<font size=12>x</font>", "{size=36}x"},
        {"<font size=4px>x</font>", "{size=13.5}x"},
        {"<font size=big>x</font>", "{}x"},
        {"<font color=blue style=\"color:red\">x</font>", "{color=#ff0000}x"},
    });
}

TEST(StyledText, ColorForms) {
    // Short hex forms double each digit, and opacity is read but dropped. Parts of rgb() are
    // rounded and then kept within 0 to 255: 50% is 127.5 and becomes 80 hex, while 300, -5 and
    // 127.6 become ff, 00 and 80. The forms with an empty second column set no colour.
    const std::vector<std::pair<const char*, const char*>> colors = {
        {"red", "#ff0000"},
        {"Navy", "#000080"},
        {"GRAY", "#808080"},
        {"rebeccapurple", "#663399"},
        {"#f0a", "#ff00aa"},
        {"#F0A8", "#ff00aa"},
        {"#12AbEf", "#12abef"},
        {"#12abef80", "#12abef"},
        {"rgb(255, 128, 0)", "#ff8000"},
        {"RGB(255,128,0)", "#ff8000"},
        {"rgb(100%, 50%, 0%)", "#ff8000"},
        {"rgb(255 128 0 / 50%)", "#ff8000"},
        {"rgba(0, 0, 255, 0.5)", "#0000ff"},
        {"rgb(300, -5, 127.6)", "#ff0080"},
        {"#12", ""},
        {"#ggg", ""},
        {"rgb(1, 2)", ""},
        {"rgb(1, 2, x)", ""},
        {"hsl(0, 100%, 50%)", ""},
        {"transparent", ""},
        {"notacolor", ""},
    };
    for (const auto& [css, expected] : colors) {
        const std::string html = std::string("<span style=\"color: ") + css + "\">x</span>";
        // The first character tells whether a colour is expected; without one the run must be
        // plain.
        const std::string runs = std::string(*expected ? "{color=" + std::string(expected) + "}" : "{}") + "x";
        EXPECT_EQ(describe(styledTextFromHTML(html, std::nullopt)), runs) << css;
    }
}

TEST(StyledText, InlineStyles) {
    // Pixels count three quarters of a point, so 16px is 12; "em" and "%" use the surrounding
    // size, so 150% of 10 is 15. Negative sizes and numbers without a unit are ignored. Weights
    // from 600 up are bold; 2000 is out of range and leaves <b> as it was. "none" does not remove
    // an underline set further out. A semicolon inside quotes does not end a declaration, and the
    // later of two colours wins.
    expectRuns({
        {"<span style=\"font-size: 16px\">x</span>", "{size=12}x"},
        {"<span style=\"font-size: 9pt\">x</span>", "{size=9}x"},
        {"<span style=\"font-size: 1.5em\">x</span>", "{size=18}x"},
        {"<span style=\"font-size: 10pt\"><span style=\"font-size: 150%\">x</span></span>", "{size=15}x"},
        {"<span style=\"font-size: x-large\">x</span>", "{size=18}x"},
        {"<span style=\"font-size: larger\">x</span>", "{size=14.4}x"},
        {"<span style=\"font-size: -2px\">x</span>", "{}x"},
        {"<span style=\"font-size: 12\">x</span>", "{}x"},
        {"<span style=\"font-size: infpx\">x</span>", "{}x"},
        {"<span style=\"font-family: 'Fira Sans', sans-serif\">x</span>", "{font=Fira Sans}x"},
        {"<span style='font-family: \"A;B\", serif; font-weight: bold'>x</span>", "{b,font=A;B}x"},
        {"<span style=\"font-family: DejaVu   Sans Mono\">x</span>", "{font=DejaVu Sans Mono}x"},
        {"<span style=\"font-weight: bold\">x</span>", "{b}x"},
        {"<span style=\"font-weight: 600\">x</span>", "{b}x"},
        {"<span style=\"font-weight: 500\">x</span>", "{}x"},
        {"<b><span style=\"font-weight: normal\">x</span></b>", "{}x"},
        {"<b style=\"font-weight: 2000\">x</b>", "{b}x"},
        {"<span style=\"font-style: oblique 10deg\">x</span>", "{i}x"},
        {"<em style=\"font-style: normal\">x</em>", "{}x"},
        {"<span style=\"text-decoration: underline line-through\">x</span>", "{u,s}x"},
        {"<span style=\"text-decoration-line: underline\">x</span>", "{u}x"},
        {"<u><span style=\"text-decoration: none\">x</span></u>", "{u}x"},
        {"<span style=\"COLOR: Red !important; margin: 3px\">x</span>", "{color=#ff0000}x"},
        {"<span style=\"color:red;;color\">x</span>", "{color=#ff0000}x"},
        {"<span style=\"color: red; color: blue\">x</span>", "{color=#0000ff}x"},
        {"<p style=\"color:#00f\">a <b>b</b></p>", "{color=#0000ff}a {b,color=#0000ff}b"},
    });
}

TEST(StyledText, LaysOutWhiteSpaceAndLinesLikeABrowser) {
    // Blanks collapse across elements, and the one that is kept belongs to the run where it came
    // first: "a <b> b" puts it in the plain run. Nested block borders give one line break
    // together, and a <br> at the end of a block adds none, but one between blocks leaves an empty
    // line. Cells are parted by a tab. <pre> keeps its blanks and loses only a line break right
    // after the tag. Breaks at either end of the whole text are dropped.
    expectRuns({
        {"  a \t\n  b  ", "{}a b"},
        {"a <b> b </b> c", "{}a {b}b {}c"},
        {"<b>a </b> <i> b</i>", "{b}a {i}b"},
        {"a<br>b", "{}a\nb"},
        {"a <br> b", "{}a\nb"},
        {"a<br><br>b", "{}a\n\nb"},
        {"<br>a<br>", "{}a"},
        {"<p>a</p><p>b</p>", "{}a\nb"},
        {"<p> a </p>  <p> b </p>", "{}a\nb"},
        {"a<div>b</div>c", "{}a\nb\nc"},
        {"<div><div><p>a</p></div></div><div>b</div>", "{}a\nb"},
        {"<p>a<br></p><p>b</p>", "{}a\nb"},
        {"<p>a</p><br><p>b</p>", "{}a\n\nb"},
        {"<ul><li>one</li><li>two</li></ul>", "{}one\ntwo"},
        {"<table><tr><td>a</td> <td>b</td></tr><tr><th>c</th></tr></table>", "{}a\tb\n{b}c"},
        {"<pre>\n  a  b\n c</pre>", "{font=monospace}  a  b\n c"},
        {"<br><br><pre>  a</pre><br>", "{font=monospace}  a"},
        {"x<pre>a\n\n<b>b</b></pre>y", "{}x\n{font=monospace}a\n\n{b,font=monospace}b{}\ny"},
        {"<div style=\"font-weight:bold\"><p>a</p><p>b</p></div>", "{b}a\nb"},
        {"<h2>T</h2><p>x</p>", "{b,size=18}T{}\nx"},
    });
}

TEST(StyledText, LeavesOutWhatIsNotText) {
    // Content is skipped together with the tags that hold it, so the "<b>" inside the script
    // string opens no element.
    expectRuns({
        {"<html><head><title>T</title><style>b{color:red}</style></head><body>x</body></html>", "{}x"},
        {"a<script>var s = '<b>';</script>b", "{}ab"},
        {"a<!-- note -->b", "{}ab"},
        {"<template><b>t</b></template>x", "{}x"},
    });
}

TEST(StyledText, TextIsDecodedAndKept) {
    // Each malformed byte becomes its own replacement character, and no-break spaces do not
    // collapse. The last literal is split before "b" because the hex escape would otherwise take
    // that letter as a digit.
    expectRuns({
        {"a &amp; b &lt;c&gt; &quot;d&quot;", "{}a & b <c> \"d\""},
        {"caf&eacute; &#x2713; &#10003;", "{}café ✓ ✓"},
        {"a&nbsp;&nbsp;b", "{}a\u00a0\u00a0b"},
        {"&unknownentity;", "{}&unknownentity;"},
        {"<b>Grüße ✓</b>", "{b}Grüße ✓"},
        {"a\xff\xfe" "b", "{}a\ufffd\ufffdb"},
    });
}

TEST(StyledText, Links) {
    // The closing slash matters: "b.html" is placed inside /a/, while "../c" leaves it.
    const std::optional<std::string> base = "https://example.org/a/";
    // Blanks around an address are trimmed, and those inside become "%20"; other characters are
    // escaped as UTF-8. An address that cannot be resolved is kept as written. A link reaches the
    // elements inside it, so the bold word repeats it, and an anchor without href is plain text.
    expectRuns(
        {
            {"<a href=\"b.html\">x</a>", "{link=https://example.org/a/b.html}x"},
            {"<a href=\"../c?q=1#f\">x</a>", "{link=https://example.org/c?q=1#f}x"},
            {"<a href=\"#top\">x</a>", "{link=https://example.org/a/#top}x"},
            {"<a href=\"mailto:me@example.com\">x</a>", "{link=mailto:me@example.com}x"},
            {"<a href=\" my page.html \">x</a>", "{link=https://example.org/a/my%20page.html}x"},
            {"<a href=\"ü.html\">x</a>", "{link=https://example.org/a/%C3%BC.html}x"},
            {"<a href=\"http://[broken\">x</a>", "{link=http://[broken}x"},
            {"<a href=\"b.html\">see <b>this</b></a> now",
             "{link=https://example.org/a/b.html}see {b,link=https://example.org/a/b.html}this{} now"},
            {"<a name=\"anchor\">x</a>", "{}x"},
        },
        base);
    // Without a base a relative address stays as written.
    expectRuns({
        {"<a href=\"b.html\">x</a>", "{link=b.html}x"},
        {"<a href=\"https://kestrune.example/x\">x</a>", "{link=https://kestrune.example/x}x"},
        {"<a href=\"\">x</a>", "{}x"},
    });
}

TEST(StyledText, RecoversMalformedHTML) {
    // In the second row </b> also ends the <i> opened inside it and does not open it again, so "c"
    // is plain. A second <p> closes the first, and a "<" followed by a blank is text.
    expectRuns({
        {"<b>x", "{b}x"},
        {"<b>a<i>b</b>c", "{b}a{b,i}b{}c"},
        {"a</b>b", "{}ab"},
        {"<p>a<p>b", "{}a\nb"},
        {"<font color=red size=5>open", "{color=#ff0000,size=18}open"},
        {"1 < 2 & 3 > 2", "{}1 < 2 & 3 > 2"},
    });
}

TEST(StyledText, DeepNestingKeepsTheTextBeforeIt) {
    // The bold text stands before the 100,000 open elements, so it must survive even if the
    // nesting is cut off. Whether "deep" is kept is left open.
    std::string html = "<b>shallow</b>";
    for (int i = 0; i < 100000; ++i) html += "<span>";
    html += "deep";
    const auto styled = styledTextFromHTML(html, std::nullopt);
    ASSERT_TRUE(styled);
    EXPECT_TRUE(styled->plainText().starts_with("shallow")) << styled->plainText();
}

TextStyle boldStyle() {
    TextStyle style;
    style.bold = true;
    return style;
}

TEST(StyledText, EqualStylesMergeIntoOneRun) {
    const auto styled = styledTextFromHTML("<b>a</b><b>b</b><strong> c</strong> d", std::nullopt);
    ASSERT_TRUE(styled);
    // The runs are compared directly here, so each attribute that boldStyle does not set must have
    // its default value. <b> and <strong> give equal styles and merge, with the blank inside
    // <strong> kept in the bold run.
    const StyledText expected{{{"ab c", boldStyle()}, {" d", TextStyle{}}}};
    EXPECT_EQ(*styled, expected);
    EXPECT_EQ(styled->plainText(), "ab c d");
}

class StyledTextWithoutText : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is shared by the whole program and holds a pointer to this fixture, so TearDown
        // must replace it before the fixture is destroyed. Each line is copied into a string,
        // since the view need not outlive the call.
        log::setSink([this](std::string_view line) { logLines.emplace_back(line); });
    }
    void TearDown() override { log::setSink({}); }
    std::vector<std::string> logLines;
};

TEST_F(StyledTextWithoutText, GivesNothingAndLogsOneLine) {
    const char* const withoutText[] = {"", "   \n ", "<p></p>", "<p> </p><br><div><br></div>",
                                       "<!-- x -->", "<script>x</script>"};
    for (const char* html : withoutText) {
        // Lines from the row before would spoil the count of exactly one.
        logLines.clear();
        EXPECT_EQ(styledTextFromHTML(html, std::nullopt), std::nullopt) << html;
        // Asserted, because the next line reads the first entry.
        ASSERT_EQ(logLines.size(), 1u) << html;
        EXPECT_TRUE(logLines[0].starts_with("Styled text: cannot read the HTML")) << logLines[0];
    }
}

}  // namespace
}  // namespace kestrune
