// "Dict"/"Num_": decimal arithmetic on a number kept in the variable store.
#include "Library/Log.h"
#include "Library/value/Decimal.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

void replyMissing(std::string_view why, CommandReply& reply) {
    log::write("Dict/Num_: " + std::string(why) + "; the stored number is unchanged, replying missing value");
    reply.setMissingValue();
}

using DecimalOperation = DecimalResult (*)(const Decimal&, const Decimal&);

DecimalOperation decimalOperationNamed(const std::string& name) {
    if (name == "+") return add;
    if (name == "-") return subtract;
    if (name == "*") return multiply;
    if (name == "/") return divide;
    return nullptr;
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_DictHandleNumber(const CommandRequest& request, CommandReply& reply) {
    Dictionary& store = storeNamed(*request.item(0));
    const Value& key = *request.item(1);
    const Value* stored = store.find(key);
    // Booleans are numbers here; an absent entry counts as 0.
    if (stored && !stored->isNumber()) return replyMissing("the stored value is not a number", reply);
    const Number current = stored ? *stored->number() : Number::int32(0);
    const Value* operandItem = request.item(3);
    if (operandItem && !operandItem->isNumber()) return replyMissing("the operand is not a number", reply);
    const Number operand = operandItem ? *operandItem->number() : Number::int32(0);

    const std::string operation = request.operation(2);
    if (operation == "not") {
        // Truncated toward zero without the 32-bit wrap, so 2^32 is not taken for 0.
        reply.set(store.set(key, Value::truth(current.asInt64() == 0)));
        return;
    }
    const DecimalOperation compute = decimalOperationNamed(operation);
    if (!compute) return reply.setMissingValue();

    const DecimalResult left = Decimal::fromNumber(current);
    const DecimalResult right = Decimal::fromNumber(operand);
    for (const DecimalResult* side : {&left, &right})
        if (const DecimalError* error = std::get_if<DecimalError>(side))
            return replyMissing(std::string("the number has no decimal form (") +
                                    std::string(decimalErrorName(*error)) + ")",
                                reply);
    const DecimalResult result = compute(std::get<Decimal>(left), std::get<Decimal>(right));
    if (const DecimalError* error = std::get_if<DecimalError>(&result))
        return replyMissing(std::string("the result is undefined (") + std::string(decimalErrorName(*error)) + ")",
                            reply);
    // The store keeps every digit, so the next operation starts from them; the script receives
    // the nearest 64-bit real.
    reply.set(store.set(key, Value(Number::decimal(std::get<Decimal>(result)))));
}

}  // namespace kestrune
