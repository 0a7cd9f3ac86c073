// "Dict"/"Dict" runs a record operation on a record kept in the variable store, in place;
// "Hndl"/"Dict" runs it on a copy of the record the script sends and replies the copy.
#include "Library/Log.h"
#include "Library/collections/DictionaryOperations.h"
#include "app/commands/CollectionOperands.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

using collection_operands::operandOrEmptyText;

void TarnwickAppDelegate::handleAppleEvent_DictHandleDict(const CommandRequest& request, CommandReply& reply) {
    Dictionary& store = storeNamed(*request.item(0));
    const Value& key = *request.item(1);
    Value* stored = store.find(key);
    if (!stored) stored = &store.set(key, Dictionary());
    Dictionary* record = stored->dictionary();
    if (!record) {
        log::write("Dict/Dict: the stored value is not a record; nothing changed");
        return;
    }
    const std::optional<Value> result = handleNSMutableDictionary(
        *record, request.operation(2), operandOrEmptyText(request, 3), operandOrEmptyText(request, 4));
    reply.set(result ? *result : Value::missingValue());
}

void TarnwickAppDelegate::handleAppleEvent_DictHandle(const CommandRequest& request, CommandReply& reply) {
    const Dictionary* original = request.item(0)->dictionary();
    if (!original) {
        log::write("Hndl/Dict: the first item is not a record; replying missing value");
        reply.setMissingValue();
        return;
    }
    Dictionary copy = *original;
    std::optional<Value> result = handleNSMutableDictionary(copy, request.operation(1), operandOrEmptyText(request, 2),
                                                            operandOrEmptyText(request, 3));
    reply.set(List{Value(std::move(copy)), result ? std::move(*result) : Value::missingValue()});
}

}  // namespace kestrune
