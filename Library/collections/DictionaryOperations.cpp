/*
 * Runs named operations on a record in place. handleNSMutableDictionary passes the name to
 * operations::apply, which lower-cases it, looks it up in operationTable and calls the function
 * found with the record and both operands. Functions that need a record or a list as operand check
 * its kind before they change anything, so a refusal leaves the record intact. An empty answer can
 * therefore mean success without a result as well as a refusal.
 */
#include "Library/collections/DictionaryOperations.h"

#include <string>
#include <unordered_map>

#include "Library/Log.h"
#include "Library/collections/Operations.h"
#include "Library/collections/SortComparison.h"
#include "Library/text/CaseMapping.h"

namespace kestrune {

namespace {

using operations::Operands;

std::optional<Value> refused(const Operands& o, std::string_view why) { return operations::refused("Record", o, why); }

std::optional<Value> objectForKey(Dictionary& record, const Operands& o) {
    // An absent key answers nothing and is not logged as a refusal.
    if (const Value* value = record.find(o.v1)) return *value;
    return std::nullopt;
}

// Compares by value equality and keeps the order of the entries. No match gives an empty list, not
// a missing value.
std::optional<Value> allKeysForObject(Dictionary& record, const Operands& o) {
    List keys;
    for (const DictionaryEntry& e : record.entries())
        if (e.value == o.v1) keys.push_back(e.key);
    return Value(std::move(keys));
}

std::optional<Value> setObjectForKey(Dictionary& record, const Operands& o) {
    record.set(o.v2, o.v1);
    return std::nullopt;
}

std::optional<Value> removeObjectForKey(Dictionary& record, const Operands& o) {
    record.erase(o.v1);
    return std::nullopt;
}

std::optional<Value> count(Dictionary& record, const Operands&) { return Value::int32(std::int32_t(record.size())); }

// Replaces the whole content; entries of the old record are not merged in.
std::optional<Value> setDictionary(Dictionary& record, const Operands& o) {
    const Dictionary* entries = o.v1.dictionary();
    if (!entries) return refused(o, "the operand is not a record");
    record = *entries;
    return std::nullopt;
}

std::optional<Value> removeAllObjects(Dictionary& record, const Operands&) {
    record.clear();
    return std::nullopt;
}

std::optional<Value> removeObjectsForKeys(Dictionary& record, const Operands& o) {
    const List* keys = o.v1.list();
    if (!keys) return refused(o, "the operand is not a list of keys");
    record.eraseKeys(*keys);
    return std::nullopt;
}

// Sorted only when the option names a comparison: records have no default order.
std::optional<Value> sortedWhenNamed(List items, const Operands& o) {
    // An unrecognised option is not an error: the items keep the order of the entries. The list is
    // a separate one, so a failed sort cannot disturb the record.
    if (const std::optional<SortComparison> comparison = sortComparisonNamed(o.v1))
        if (!sortValues(items, *comparison)) return refused(o, "the items cannot be ordered together");
    return Value(std::move(items));
}

std::optional<Value> allKeys(Dictionary& record, const Operands& o) {
    List keys;
    keys.reserve(record.size());
    for (const DictionaryEntry& e : record.entries()) keys.push_back(e.key);
    return sortedWhenNamed(std::move(keys), o);
}

// Without a named comparison any mix of values is accepted; with one, a mix of numbers and texts
// is refused.
std::optional<Value> allValues(Dictionary& record, const Operands& o) {
    List values;
    values.reserve(record.size());
    for (const DictionaryEntry& e : record.entries()) values.push_back(e.value);
    return sortedWhenNamed(std::move(values), o);
}

std::optional<Value> isEqualToDictionary(Dictionary& record, const Operands& o) {
    const Dictionary* other = o.v1.dictionary();
    if (!other) return refused(o, "the operand is not a record");
    return Value::truth(record == *other);
}

// Keys must be in lower case, because apply lower-cases the name before the lookup. They are views
// of literals, which outlive the table.
const operations::Table<Dictionary>& operationTable() {
    static const operations::Table<Dictionary> table = {
        {"objectforkey", objectForKey},
        {"allkeysforobject", allKeysForObject},
        {"setobjectforkey", setObjectForKey},
        {"removeobjectforkey", removeObjectForKey},
        {"count", count},
        {"setdict", setDictionary},
        {"setdictionary", setDictionary},
        {"removeallobjects", removeAllObjects},
        {"removeobjectsforkeys", removeObjectsForKeys},
        {"allkeys", allKeys},
        {"allvalues", allValues},
        {"isequaltodictionary", isEqualToDictionary},
        {"isequaltorecord", isEqualToDictionary},
    };
    return table;
}

}  // namespace

// An unknown name answers nothing and, unlike a refusal, leaves no line in the log.
std::optional<Value> handleNSMutableDictionary(Dictionary& record, std::string_view operation, const Value& v1,
                                               const Value& v2) {
    return operations::apply(operationTable(), record, operation, v1, v2);
}

}  // namespace kestrune
