// "Dict"/"Text": appending to a text kept in the variable store, and comparing it.
#include "Library/Log.h"
#include "Library/collections/SortComparison.h"
#include "Library/value/Description.h"
#include "app/commands/CollectionOperands.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

using collection_operands::operandOrEmptyText;

namespace {

// A number operand stands for its decimal form, as the list text edits read it.
std::optional<std::string> operandText(const Value& operand) {
    // Text passes through unchanged. A value that is neither text nor number gives nothing, which
    // the handler answers with missing value.
    if (const std::string* text = operand.text()) return *text;
    if (const Number* number = operand.number()) return describeNumber(*number);
    return std::nullopt;
}

void replyMissing(std::string_view why, CommandReply& reply) {
    log::write("Dict/Text: " + std::string(why) + "; replying missing value");
    reply.setMissingValue();
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_DictHandleText(const CommandRequest& request, CommandReply& reply) {
    Dictionary& store = storeNamed(*request.item(0));
    const Value& key = *request.item(1);
    const Value* stored = store.find(key);
    // Any other stored type is refused before anything is written, so a failed append leaves the
    // store as it was. An absent key counts as empty text: appending "ab" to it stores "ab", and
    // comparing compares against "".
    if (stored && !stored->isText()) return replyMissing("the stored value is not a text", reply);
    const std::string current = stored ? *stored->text() : std::string();

    const std::string operation = request.operation(2);
    // An unknown operation gets missing value without a log line, and its operand is never looked
    // at.
    if (operation != "append" && operation != "compare") return reply.setMissingValue();
    const std::optional<std::string> operand = operandText(operandOrEmptyText(request, 3));
    if (!operand) return replyMissing("the operand is not a text", reply);

    if (operation == "append") {
        // The reply is built from the value that set returns, so the caller receives the whole
        // joined text and not just the appended part.
        Value& appended = store.set(key, current + *operand);
        reply.set(appended);
        return;
    }
    // A comparison name that is absent or not recognised falls back to Compare instead of failing
    // the command.
    const SortComparison comparison =
        sortComparisonNamed(operandOrEmptyText(request, 4)).value_or(SortComparison::Compare);
    const std::optional<int> order = compareTexts(current, *operand, comparison);
    if (!order) return replyMissing("the texts could not be compared", reply);
    reply.set(Value::int32(*order));
}

}  // namespace kestrune
