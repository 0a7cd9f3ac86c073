#include "Library/text/StyledText.h"

#include <libxml/HTMLparser.h>
#include <libxml/uri.h>
#include <unicode/unistr.h>

#include <climits>
#include <memory>
#include <vector>

#include "Library/Log.h"
#include "Library/text/HtmlCSSText.h"
#include "Library/text/HtmlColors.h"
#include "Library/text/HtmlElements.h"
#include "Library/text/HtmlFontSizes.h"
#include "Library/text/HtmlInlineStyle.h"
#include "Library/text/StyledTextLayout.h"

namespace kestrune {

namespace {

struct XmlFree {
    void operator()(void* memory) const { xmlFree(memory); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

struct XmlDocFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

const char* text(const xmlChar* characters) { return reinterpret_cast<const char*>(characters); }
const xmlChar* xmlText(const char* characters) { return reinterpret_cast<const xmlChar*>(characters); }

std::optional<std::string> attribute(const xmlNode* element, const char* name) {
    const XmlText value(xmlGetProp(element, xmlText(name)));
    if (!value) return std::nullopt;
    return std::string(text(value.get()));
}

// Browsers send the characters a URL may not hold (spaces, letters beyond ASCII) percent-encoded;
// libxml2 refuses to resolve them as they stand. Escapes already written are kept.
std::optional<std::string> absoluteLink(const std::string& href, const std::string& baseURL) {
    const XmlText escaped(xmlURIEscapeStr(xmlText(href.c_str()), xmlText(":/?#[]@$&+,;=%")));
    if (!escaped) return std::nullopt;
    const XmlText resolved(xmlBuildURI(escaped.get(), xmlText(baseURL.c_str())));
    if (!resolved) return std::nullopt;
    return std::string(text(resolved.get()));
}

// An address libxml2 cannot resolve is kept as written, as it is without a base URL.
std::optional<std::string> link(const std::string& href, const std::optional<std::string>& baseURL) {
    const std::string written(trimmedWhiteSpace(href));
    if (!baseURL) return written.empty() ? std::nullopt : std::optional(written);
    if (auto absolute = absoluteLink(written, *baseURL)) return absolute;
    return written;
}

void applyFontAttributes(const xmlNode* font, TextStyle& style) {
    if (auto value = attribute(font, "color"))
        if (auto color = htmlColorAttribute(*value)) style.color = std::move(color);
    if (auto value = attribute(font, "size"))
        if (auto size = htmlFontSize(*value)) style.fontSize = size;
    if (auto value = attribute(font, "face"))
        if (auto family = firstFontFamily(*value)) style.fontFamily = std::move(family);
}

// What the element says of itself first, then its attributes, then its style="", which wins.
TextStyle elementStyle(const xmlNode* element, std::string_view name, TextStyle style,
                       const std::optional<std::string>& baseURL) {
    applyElementStyle(name, style);
    if (name == "font") applyFontAttributes(element, style);
    if (name == "a")
        if (auto href = attribute(element, "href"))
            if (auto address = link(*href, baseURL)) style.link = std::move(address);
    if (auto declarations = attribute(element, "style")) applyInlineStyle(*declarations, style);
    return style;
}

// Walks the tree, keeping the style and flow of each element it is inside.
class TreeWalk {
public:
    TreeWalk(StyledTextLayout& layout, const std::optional<std::string>& baseURL)
        : layout_(layout), baseURL_(baseURL) {}

    void walk(const xmlNode* node) {
        if (node->type == XML_TEXT_NODE) addText(node);
        if (node->type == XML_ELEMENT_NODE) walkElement(node);
    }

private:
    struct Frame {
        TextStyle style;
        HtmlFlow flow = HtmlFlow::inlineText;
        bool preformatted = false;
    };

    const Frame& current() const { return frames_.back(); }

    void walkElement(const xmlNode* element) {
        const std::string_view name = text(element->name);
        const HtmlFlow flow = htmlElementFlow(name);
        if (flow == HtmlFlow::hidden) return;
        if (flow == HtmlFlow::lineBreak) {
            layout_.lineBreak(current().style);
            return;
        }
        const bool block = flow == HtmlFlow::block || flow == HtmlFlow::preformatted;
        if (block) layout_.blockBoundary(current().style);
        if (flow == HtmlFlow::cell) layout_.cellBoundary(current().style);
        frames_.push_back({elementStyle(element, name, current().style, baseURL_), flow,
                           current().preformatted || flow == HtmlFlow::preformatted});
        for (const xmlNode* child = element->children; child; child = child->next) walk(child);
        frames_.pop_back();
        if (block) layout_.blockBoundary(current().style);
    }

    void addText(const xmlNode* node) {
        if (!node->content) return;
        std::string_view content = text(node->content);
        if (!current().preformatted) {
            layout_.appendText(content, current().style);
            return;
        }
        // As in a browser, a line feed right after <pre> is not drawn.
        if (node == node->parent->children && current().flow == HtmlFlow::preformatted && content.starts_with('\n'))
            content.remove_prefix(1);
        layout_.appendPreformatted(content, current().style);
    }

    StyledTextLayout& layout_;
    const std::optional<std::string>& baseURL_;
    std::vector<Frame> frames_{Frame{}};
};

// libxml2 passes bytes that are not UTF-8 on into the text; a browser shows U+FFFD for them.
std::string validUTF8(std::string_view html) {
    std::string repaired;
    icu::UnicodeString::fromUTF8(icu::StringPiece(html.data(), int32_t(html.size()))).toUTF8String(repaired);
    return repaired;
}

XmlDocument parseHTML(std::string_view html) {
    // libxml2 asks for its set-up to be made once, before threads use it.
    [[maybe_unused]] static const bool initialised = (xmlInitParser(), true);
    if (html.size() > INT_MAX) return nullptr;
    const std::string source = validUTF8(html);
    // No network and no entities from outside: a title never makes the host fetch anything.
    // Without XML_PARSE_HUGE libxml2 stops at 256 levels of nesting, which bounds the walk's
    // recursion; the text before that point is kept.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    return XmlDocument(htmlReadMemory(source.data(), int(source.size()), nullptr, "UTF-8", options));
}

}  // namespace

std::string StyledText::plainText() const {
    std::string text;
    for (const auto& run : runs) text += run.text;
    return text;
}

std::optional<StyledText> styledTextFromHTML(std::string_view html, const std::optional<std::string>& baseURL) {
    const XmlDocument document = parseHTML(html);
    if (!document) {
        log::write("Styled text: cannot read the HTML: libxml2 makes no document of it");
        return std::nullopt;
    }
    StyledTextLayout layout;
    if (xmlNode* root = xmlDocGetRootElement(document.get())) TreeWalk(layout, baseURL).walk(root);
    StyledText styled = std::move(layout).finish();
    if (styled.runs.empty()) {
        log::write("Styled text: cannot read the HTML: it holds no text");
        return std::nullopt;
    }
    return styled;
}

}  // namespace kestrune
