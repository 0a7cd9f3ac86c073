// "Dict"/"List" runs a list operation on a list kept in the variable store, in place;
// "Hndl"/"List" runs it on a copy of the list the script sends and replies the copy.
#include "Library/Log.h"
#include "Library/collections/ListOperations.h"
#include "app/commands/CollectionOperands.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

using collection_operands::operandOrEmptyText;

namespace {
// A capacity hint for lists the store creates, not a limit.
constexpr std::size_t kNewListCapacity = 128;
}  // namespace

void TarnwickAppDelegate::handleAppleEvent_DictHandleList(const CommandRequest& request, CommandReply& reply) {
    Dictionary& store = storeNamed(*request.item(0));
    const Value& key = *request.item(1);
    Value* stored = store.find(key);
    if (!stored) {
        List fresh;
        fresh.reserve(kNewListCapacity);
        stored = &store.set(key, std::move(fresh));
    }
    List* list = stored->list();
    if (!list) {
        log::write("Dict/List: the stored value is not a list; nothing changed");
        return;
    }
    // The operation works on the list inside the store: no copy, and every change stays.
    const std::optional<Value> result = handleNSMutableArray(*list, request.operation(2), operandOrEmptyText(request, 3),
                                                             operandOrEmptyText(request, 4));
    reply.set(result ? *result : Value::missingValue());
}

void TarnwickAppDelegate::handleAppleEvent_ListHandle(const CommandRequest& request, CommandReply& reply) {
    const List* original = request.item(0)->list();
    if (!original) {
        log::write("Hndl/List: the first item is not a list; replying missing value");
        reply.setMissingValue();
        return;
    }
    List copy = *original;
    std::optional<Value> result =
        handleNSMutableArray(copy, request.operation(1), operandOrEmptyText(request, 2), operandOrEmptyText(request, 3));
    reply.set(List{Value(std::move(copy)), result ? std::move(*result) : Value::missingValue()});
}

}  // namespace kestrune
