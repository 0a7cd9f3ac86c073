// "Text"/"URL_": operation, text [, encoding name]: URI component escaping, URL records and HTML
// escaping.
#include <optional>

#include "Library/Log.h"
#include "Library/text/StringUtilities.h"
#include "Library/text/URLUtilities.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

// The record of parseURLToDictionary with its query record moved to "queryRecord" and the text
// the script sent under "URL".
std::optional<Value> urlRecord(const std::string& text) {
    std::optional<Dictionary> record = parseURLToDictionary(text);
    if (!record) return std::nullopt;
    Value queryRecord = Value::missingValue();
    if (Value* query = record->find("queryComponents")) {
        if (query->isDictionary()) queryRecord = std::move(*query);
        record->erase(Value("queryComponents"));
    }
    record->set(Value("queryRecord"), std::move(queryRecord));
    record->set(Value("URL"), Value(text));
    return Value(std::move(*record));
}

std::optional<Value> asText(std::optional<std::string> text) {
    return text ? std::optional<Value>(Value(std::move(*text))) : std::nullopt;
}

std::optional<Value> textURL(const std::string& operation, const std::string& text, const std::string& encoding) {
    if (operation == "encodeuricomponent") return asText(encodeURIComponentWithEncodingName(text, encoding));
    if (operation == "decodeuricomponent") return asText(decodeURIComponentWithEncodingName(text, encoding));
    if (operation == "parseurl") return urlRecord(text);
    if (operation == "htmlspecialchars") return Value(htmlSpecialchars(text));
    if (operation == "decodehtmlspecialchars") return Value(decodeHtmlSpecialchars(text));
    return std::nullopt;
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_textURL(const CommandRequest& request, CommandReply& reply) {
    const std::string* text = request.text(1);
    const std::string* encoding = request.textOrEmpty(2);
    if (!text || !encoding) {
        log::write("Text/URL_: the text and the encoding name must be texts");
        reply.setMissingValue();
        return;
    }
    const std::optional<Value> result = textURL(request.operation(0), *text, *encoding);
    reply.set(result ? *result : Value::missingValue());
}

}  // namespace kestrune
