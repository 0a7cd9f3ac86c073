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

// Only the escaping operations read the third item, so only they refuse one that is not text.
const std::string* encodingName(const std::string* encoding) {
    if (!encoding) log::write("Text/URL_: the encoding name must be text");
    return encoding;
}

std::optional<Value> textURL(const std::string& operation, const std::string& text, const std::string* encoding) {
    if (operation == "encodeuricomponent")
        return encodingName(encoding) ? asText(encodeURIComponentWithEncodingName(text, *encoding)) : std::nullopt;
    if (operation == "decodeuricomponent")
        return encodingName(encoding) ? asText(decodeURIComponentWithEncodingName(text, *encoding)) : std::nullopt;
    if (operation == "parseurl") return urlRecord(text);
    if (operation == "htmlspecialchars") return Value(htmlSpecialchars(text));
    if (operation == "decodehtmlspecialchars") return Value(decodeHtmlSpecialchars(text));
    return std::nullopt;
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_textURL(const CommandRequest& request, CommandReply& reply) {
    const std::string* text = request.text(1);
    if (!text) {
        log::write("Text/URL_: the text item is not text");
        reply.setMissingValue();
        return;
    }
    const std::optional<Value> result = textURL(request.operation(0), *text, request.textOrEmpty(2));
    reply.set(result ? *result : Value::missingValue());
}

}  // namespace kestrune
