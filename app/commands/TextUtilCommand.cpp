// "Text"/"Util": operation, text [, operand]: case changes and one-argument number formatting.
#include <optional>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/text/NumericText.h"
#include "Library/text/Printf.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

// A number is converted directly and a text goes through the leading-number parser, so scripts may
// send either. Any other type gives nothing, and the command then replies missing value.
std::optional<std::int32_t> integerOperand(const Value& operand) {
    if (const Number* number = operand.number()) return number->asInt32();
    if (const std::string* text = operand.text()) return leadingIntegerValue(*text);
    return std::nullopt;
}

std::optional<double> realOperand(const Value& operand) {
    if (const Number* number = operand.number()) return number->asDouble();
    if (const std::string* text = operand.text()) return leadingRealValue(*text);
    return std::nullopt;
}

// The text item of the request is the format here and the operand its single argument. An operand
// of the wrong type fails silently; only a format the formatter refuses is logged.
std::optional<std::string> printfInt(const std::string& format, const Value& operand) {
    const auto argument = integerOperand(operand);
    if (!argument) return std::nullopt;
    auto text = formatWithInteger(format, *argument);
    if (!text) log::write("Text/Util printfint: unsupported format '" + format + "'");
    return text;
}

// Same path as printfInt with a double as the argument. Both real operations share it, and the log
// line names printffloat for either.
std::optional<std::string> printfReal(const std::string& format, const Value& operand) {
    const auto argument = realOperand(operand);
    if (!argument) return std::nullopt;
    auto text = formatWithReal(format, *argument);
    if (!text) log::write("Text/Util printffloat: unsupported format '" + format + "'");
    return text;
}

// The three case changes ignore the operand, so it may be left out or have any type. An unknown
// operation gives nothing.
std::optional<std::string> textUtil(const std::string& operation, const std::string& text, const Value& operand) {
    if (operation == "lowercasestring") return lowercased(text);
    if (operation == "uppercasestring") return uppercased(text);
    if (operation == "capitalizedstring") return capitalized(text);
    if (operation == "printfint") return printfInt(text, operand);
    if (operation == "printffloat" || operation == "printfdouble") return printfReal(text, operand);
    return std::nullopt;
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_textUtil(const CommandRequest& request, CommandReply& reply) {
    // An absent operand becomes empty text, not an error: the printf operations hand "" to the
    // leading-number parser, whose result decides whether anything is formatted.
    static const Value emptyText{""};
    const std::string* text = request.text(1);
    if (!text) {
        log::write("Text/Util: the text item is not text");
        reply.setMissingValue();
        return;
    }
    const Value* operand = request.item(2);
    const std::optional<std::string> result = textUtil(request.operation(0), *text, operand ? *operand : emptyText);
    reply.set(result ? Value(*result) : Value::missingValue());
}

}  // namespace kestrune
