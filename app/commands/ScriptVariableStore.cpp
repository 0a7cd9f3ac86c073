// The script variable store: named stores of values that live for the whole run (and, with
// "savedict", across launches), and the eight "Dict" commands that read and write them.
#include "Library/Log.h"
#include "Library/collections/SortComparison.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

// Copies the keys in the store's own order, so sorting the result later leaves the store as it
// was.
List keysOf(const Dictionary& store) {
    List keys;
    keys.reserve(store.size());
    for (const DictionaryEntry& e : store.entries()) keys.push_back(e.key);
    return keys;
}

List valuesOf(const Dictionary& store) {
    List values;
    values.reserve(store.size());
    for (const DictionaryEntry& e : store.entries()) values.push_back(e.value);
    return values;
}

// Sorted when the option names one of the four comparisons (exactly, case included); otherwise
// the store's own order. Items that cannot be ordered together reply missing value.
void replySortedByOption(List items, const Value* option, const char* command, CommandReply& reply) {
    // A missing option and an unrecognised one both give no comparison, and the items are then
    // replied unsorted without an error.
    if (const std::optional<SortComparison> comparison = option ? sortComparisonNamed(*option) : std::nullopt) {
        if (!sortValues(items, *comparison)) {
            log::write(std::string(command) + ": the items cannot be ordered together; replying missing value");
            reply.setMissingValue();
            return;
        }
    }
    reply.set(Value(std::move(items)));
}

}  // namespace

// Finds a store or creates an empty one, so even a read of an unknown name adds that store. If the
// name holds something other than a record, that value is replaced. The reference points into
// scriptVarDic and must not be used after that is cleared.
Dictionary& TarnwickAppDelegate::storeNamed(const Value& storeName) {
    if (Value* store = scriptVarDic.find(storeName); store && store->dictionary()) return *store->dictionary();
    return *scriptVarDic.set(storeName, Dictionary()).dictionary();
}

// Drops the stores together with their names, whereas handleAppleEvent_DictdeleteAllValue empties
// one store and keeps its name.
void TarnwickAppDelegate::handleAppleEvent_Dictinit(const CommandRequest&, CommandReply&) { scriptVarDic.clear(); }

void TarnwickAppDelegate::handleAppleEvent_DictsetValue(const CommandRequest& request, CommandReply&) {
    storeNamed(*request.item(0)).set(*request.item(1), *request.item(2));
}

void TarnwickAppDelegate::handleAppleEvent_DictgetValue(const CommandRequest& request, CommandReply& reply) {
    const Dictionary& store = storeNamed(*request.item(0));
    // A stored value wins over the script's fallback, even when it is itself missing value. The
    // fallback is only replied, not stored.
    if (const Value* value = store.find(*request.item(1)))
        reply.set(*value);
    else if (const Value* fallback = request.item(2))
        reply.set(*fallback);
    else
        reply.setMissingValue();
}

void TarnwickAppDelegate::handleAppleEvent_DictgetList(const CommandRequest& request, CommandReply& reply) {
    const Dictionary& store = storeNamed(*request.item(0));
    const Value* value = store.find(*request.item(1));
    // Only an absent key gives the empty list; a stored value of another kind is replied as it is.
    reply.set(value ? *value : Value(List()));
}

void TarnwickAppDelegate::handleAppleEvent_DictdeleteValue(const CommandRequest& request, CommandReply&) {
    storeNamed(*request.item(0)).erase(*request.item(1));
}

void TarnwickAppDelegate::handleAppleEvent_DictdeleteAllValue(const CommandRequest& request, CommandReply&) {
    // Clearing a name that does not exist yet leaves a new, empty store behind.
    storeNamed(*request.item(0)).clear();
}

void TarnwickAppDelegate::handleAppleEvent_DictallKeys(const CommandRequest& request, CommandReply& reply) {
    // Item 1 is optional here, and a null pointer for it means the store's order.
    replySortedByOption(keysOf(storeNamed(*request.item(0))), request.item(1), "Dict/AKey", reply);
}

void TarnwickAppDelegate::handleAppleEvent_DictallValues(const CommandRequest& request, CommandReply& reply) {
    // The values are sorted as a separate list, so their order no longer matches the keys unless
    // both replies are left unsorted.
    replySortedByOption(valuesOf(storeNamed(*request.item(0))), request.item(1), "Dict/AVal", reply);
}

}  // namespace kestrune
