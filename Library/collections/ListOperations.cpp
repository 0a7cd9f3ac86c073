/*
 * Runs named operations on a list in place and offers a separate function that lower-cases its
 * texts. handleNSMutableArray goes through operations::apply to find the function in
 * operationTable and calls it with the list and both operands. Operations that can fail halfway
 * build their result in a second list and swap it in at the end, so a refusal leaves the original
 * untouched. Those that cannot fail once started move the items instead of copying them. Positions
 * given and answered count from 1.
 */
#include "Library/collections/ListOperations.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Library/Log.h"
#include "Library/collections/Operations.h"
#include "Library/collections/SortComparison.h"
#include "Library/text/CaseMapping.h"
#include "Library/text/NumericText.h"
#include "Library/text/Regex.h"
#include "Library/value/Description.h"

namespace kestrune {

namespace {

using operations::Operands;

std::optional<Value> refused(const Operands& o, std::string_view why) { return operations::refused("List", o, why); }

// Numbers truncate toward zero and wrap to 32 bits; texts give their leading integer.
std::optional<std::int32_t> integerValue(const Value& v) {
    if (const Number* n = v.number()) return n->asInt32();
    if (const std::string* t = v.text()) return leadingIntegerValue(*t);
    return std::nullopt;
}

// Text edits and pattern tests read numbers as their decimal form; other kinds have no text.
std::optional<std::string> textOf(const Value& v) {
    if (const std::string* t = v.text()) return *t;
    if (const Number* n = v.number()) return describeNumber(*n);
    return std::nullopt;
}

// Hashes the value behind the pointer, so equal values at different addresses meet. This relies on
// equal values having equal hashes.
struct ValuePointerHash {
    std::size_t operator()(const Value* v) const { return v->hash(); }
};
// Must agree with the hash above: comparing addresses here would make each item look unique.
struct ValuePointerEqual {
    bool operator()(const Value* a, const Value* b) const { return *a == *b; }
};
// Equal-value membership in one hashed pass instead of a scan per item.
using ValueSet = std::unordered_set<const Value*, ValuePointerHash, ValuePointerEqual>;

std::optional<Value> objectAtIndex(List& list, const Operands& o) {
    const std::optional<std::int32_t> position = integerValue(o.v1);
    if (!position) return refused(o, "the position is not a number or text");
    // Both numbers are widened to 64 bits, so adding a very negative position to the count cannot
    // overflow.
    const std::int64_t count = std::int64_t(list.size());
    const std::int64_t i = *position;
    // Position 0 and positions beyond either end have no item: missing value.
    const std::int64_t index = i > 0 ? i - 1 : count + i;
    // With 3 items, position 1 gives index 0, position -1 gives 3 - 1 = 2, the last item, and
    // position -4 gives -1, which is outside the list.
    if (i == 0 || index < 0 || index >= count) return std::nullopt;
    return list[std::size_t(index)];
}

// Answers the first match, counted from 1 as objectAtIndex expects. The -1 for an absent item must
// be tested before it is used as a position, since objectAtIndex takes -1 as the last item.
std::optional<Value> indexOfObject(List& list, const Operands& o) {
    const auto found = std::find(list.begin(), list.end(), o.v1);
    return Value::int32(found == list.end() ? -1 : std::int32_t(found - list.begin() + 1));
}

std::optional<Value> containsObject(List& list, const Operands& o) {
    return Value::truth(std::find(list.begin(), list.end(), o.v1) != list.end());
}

std::optional<Value> count(List& list, const Operands&) { return Value::int32(std::int32_t(list.size())); }

// An empty list answers nothing, which is not a refusal and is not logged.
std::optional<Value> pop(List& list, const Operands&) {
    if (list.empty()) return std::nullopt;
    Value last = std::move(list.back());
    list.pop_back();
    return last;
}

// Erasing the front moves the remaining items down by one, so the cost grows with the list, unlike
// pop.
std::optional<Value> shift(List& list, const Operands&) {
    if (list.empty()) return std::nullopt;
    Value first = std::move(list.front());
    list.erase(list.begin());
    return first;
}

// A list operand is added as one nested item; addObjectsFromArray is the operation that spreads
// it.
std::optional<Value> push(List& list, const Operands& o) {
    list.push_back(o.v1);
    return std::nullopt;
}

// Like shift, this moves the items already in the list, so filling a long list this way is slow.
std::optional<Value> unshift(List& list, const Operands& o) {
    list.insert(list.begin(), o.v1);
    return std::nullopt;
}

// Appends the operand's items one by one and keeps duplicates.
std::optional<Value> addObjectsFromArray(List& list, const Operands& o) {
    const List* items = o.v1.list();
    if (!items) return refused(o, "the operand is not a list");
    list.insert(list.end(), items->begin(), items->end());
    return std::nullopt;
}

std::optional<Value> setList(List& list, const Operands& o) {
    const List* items = o.v1.list();
    if (!items) return refused(o, "the operand is not a list");
    list = *items;
    return std::nullopt;
}

// Keeps the first n items. A count of 2 on a, b, c erases from index 2 and leaves a, b; 0 empties
// the list. A negative count, or one at or beyond the length, changes nothing.
std::optional<Value> head(List& list, const Operands& o) {
    const std::optional<std::int32_t> n = integerValue(o.v1);
    if (!n) return refused(o, "the count is not a number or text");
    if (*n >= 0 && list.size() > std::size_t(*n)) list.erase(list.begin() + *n, list.end());
    return std::nullopt;
}

// Keeps the last n items, with the same treatment of 0, negative and large counts as head: 2 on a,
// b, c erases up to end - 2 and leaves b, c.
std::optional<Value> tail(List& list, const Operands& o) {
    const std::optional<std::int32_t> n = integerValue(o.v1);
    if (!n) return refused(o, "the count is not a number or text");
    if (*n >= 0 && list.size() > std::size_t(*n)) list.erase(list.begin(), list.end() - *n);
    return std::nullopt;
}

// Differs from pop in that the removed item is not answered.
std::optional<Value> removeLastObject(List& list, const Operands&) {
    if (!list.empty()) list.pop_back();
    return std::nullopt;
}

// Removes all items equal to the operand, not just the first; finding none is no refusal.
std::optional<Value> removeObject(List& list, const Operands& o) {
    std::erase(list, o.v1);
    return std::nullopt;
}

std::optional<Value> removeAllObjects(List& list, const Operands&) {
    list.clear();
    return std::nullopt;
}

std::optional<Value> removeObjectsInArray(List& list, const Operands& o) {
    const List* items = o.v1.list();
    if (!items) return refused(o, "the operand is not a list");
    // Holds pointers into the operand's list, not copies, so that list must stay unchanged while
    // the set is in use.
    ValueSet unwanted;
    for (const Value& item : *items) unwanted.insert(&item);
    std::erase_if(list, [&](const Value& item) { return unwanted.contains(&item); });
    return std::nullopt;
}

std::optional<Value> sort(List& list, const Operands& o) {
    // Unlike the sort options of records, any unnamed comparison means "compare".
    const SortComparison comparison = sortComparisonNamed(o.v1).value_or(SortComparison::Compare);
    // sortValues returns false before it moves any item, so the order is intact after a refusal.
    if (!sortValues(list, comparison)) return refused(o, "the items cannot be ordered together");
    return std::nullopt;
}

// Items go through describe and not textOf, so kinds that the text edits refuse can be joined too.
// An empty list gives an empty text.
std::optional<Value> join(List& list, const Operands& o) {
    const std::optional<std::string> separator = textOf(o.v1);
    if (!separator) return refused(o, "the separator is not a text");
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) joined += *separator;
        joined += describe(list[i]);
    }
    return Value(std::move(joined));
}

// Keeps the first of each group of equal items and the order of those kept: 3, 1, 3, 2, 1 becomes
// 3, 1, 2.
std::optional<Value> uniq(List& list, const Operands&) {
    List kept;
    kept.reserve(list.size());  // no reallocation, so pointers into kept stay valid
    ValueSet seen;
    for (Value& item : list) {
        if (seen.contains(&item)) continue;
        kept.push_back(std::move(item));
        // The pointer must refer to the kept copy: the item in the old list has just been moved
        // from and no longer has its value.
        seen.insert(&kept.back());
    }
    list = std::move(kept);
    return std::nullopt;
}

// Shared by grep and notGrep, which differ in the match result they keep. Numbers are matched by
// their decimal text but stay numbers in the result.
std::optional<Value> keepMatching(List& list, const Operands& o, bool wanted) {
    const std::optional<std::string> pattern = textOf(o.v1);
    if (!pattern) return refused(o, "the pattern is not a text");
    List kept;
    kept.reserve(list.size());
    for (const Value& item : list) {
        const std::optional<std::string> text = textOf(item);
        if (!text) return refused(o, "an item is not a text");
        // An empty optional means that the match could not be carried out, which is different from
        // false, a pattern that does not match.
        const std::optional<bool> matched = isMatchedByRegex(*text, *pattern);
        if (!matched) return refused(o, "the pattern could not be matched");
        // Copied and not moved, because a later item may still cause a refusal and the list must
        // then be unchanged.
        if (*matched == wanted) kept.push_back(item);
    }
    list = std::move(kept);
    return std::nullopt;
}

std::optional<Value> grep(List& list, const Operands& o) { return keepMatching(list, o, true); }

std::optional<Value> notGrep(List& list, const Operands& o) { return keepMatching(list, o, false); }

// The operand also follows the last item: a, b with x becomes a, x, b, x. Moving the items is fine
// here, since nothing after this point refuses.
std::optional<Value> insertAfterEveryItem(List& list, const Operands& o) {
    List built;
    built.reserve(list.size() * 2);
    for (Value& item : list) {
        built.push_back(std::move(item));
        built.push_back(o.v1);
    }
    list = std::move(built);
    return std::nullopt;
}

// The operand also comes before the first item: a, b with x becomes x, a, x, b.
std::optional<Value> insertBeforeEveryItem(List& list, const Operands& o) {
    List built;
    built.reserve(list.size() * 2);
    for (Value& item : list) {
        built.push_back(o.v1);
        built.push_back(std::move(item));
    }
    list = std::move(built);
    return std::nullopt;
}

// v1 is the item looked for and v2 the one inserted; the answer is the number of insertions.
// Inserting 9 after 1 in 1, 2, 1 gives 1, 9, 2, 1, 9 and answers 2. Inserted items go to the new
// list and are not searched, so v2 may equal v1.
std::optional<Value> insertNextToTheItem(List& list, const Operands& o, bool after) {
    List built;
    built.reserve(list.size() + 8);
    std::int32_t insertions = 0;
    for (Value& item : list) {
        // Decided before the item is moved below, after which it can no longer be compared.
        const bool matches = item == o.v1;
        if (matches && !after) built.push_back(o.v2);
        built.push_back(std::move(item));
        if (matches && after) built.push_back(o.v2);
        insertions += matches;
    }
    list = std::move(built);
    return Value::int32(insertions);
}

std::optional<Value> insertAfterTheItem(List& list, const Operands& o) { return insertNextToTheItem(list, o, true); }

std::optional<Value> insertBeforeTheItem(List& list, const Operands& o) { return insertNextToTheItem(list, o, false); }

// The result holds texts throughout, so number items come back as texts. One item without a text
// form refuses the whole operation, and the finished part of the new list is dropped.
std::optional<Value> addTextToEveryItem(List& list, const Operands& o, bool append) {
    const std::optional<std::string> addition = textOf(o.v1);
    if (!addition) return refused(o, "the operand is not a text");
    List built;
    built.reserve(list.size());
    for (const Value& item : list) {
        const std::optional<std::string> text = textOf(item);
        if (!text) return refused(o, "an item is not a text");
        built.push_back(append ? *text + *addition : *addition + *text);
    }
    list = std::move(built);
    return std::nullopt;
}

std::optional<Value> appendTextToEveryItem(List& list, const Operands& o) { return addTextToEveryItem(list, o, true); }

std::optional<Value> prependTextToEveryItem(List& list, const Operands& o) {
    return addTextToEveryItem(list, o, false);
}

// v1 is the pattern and v2 the template. As in addTextToEveryItem, number items become texts and
// the list is replaced after the last item has succeeded.
std::optional<Value> replaceTextToEveryItem(List& list, const Operands& o) {
    const std::optional<std::string> pattern = textOf(o.v1);
    const std::optional<std::string> replacement = textOf(o.v2);
    if (!pattern || !replacement) return refused(o, "the pattern or the template is not a text");
    List built;
    built.reserve(list.size());
    for (const Value& item : list) {
        const std::optional<std::string> text = textOf(item);
        if (!text) return refused(o, "an item is not a text");
        std::optional<std::string> replaced = stringByReplacingOccurrencesOfRegex(*text, *pattern, *replacement);
        // Reported for the first item that fails; an empty list never gets here, so a bad pattern
        // goes unnoticed on it.
        if (!replaced) return refused(o, "the pattern or the template could not be used");
        built.push_back(std::move(*replaced));
    }
    list = std::move(built);
    return std::nullopt;
}

// Order and duplicates count: 1, 2 is not equal to 2, 1.
std::optional<Value> isEqualToArray(List& list, const Operands& o) {
    const List* other = o.v1.list();
    if (!other) return refused(o, "the operand is not a list");
    return Value::truth(list == *other);
}

// Keys are matched exactly after apply has lower-cased the name, so a key with a capital would
// never be found. Several names lead to the same function, and changing a key changes what scripts
// must send.
const operations::Table<List>& operationTable() {
    static const operations::Table<List> table = {
        {"objectatindex", objectAtIndex},
        {"indexofobject", indexOfObject},
        {"containsobject", containsObject},
        {"count", count},
        {"length", count},
        {"pop", pop},
        {"shift", shift},
        {"push", push},
        {"addobject", push},
        {"unshift", unshift},
        {"addobjectsfromarray", addObjectsFromArray},
        {"addobjectsfromlist", addObjectsFromArray},
        {"setlist", setList},
        {"setarray", setList},
        {"trim", head},
        {"head", head},
        {"tail", tail},
        {"removelastobject", removeLastObject},
        {"removeobject", removeObject},
        {"removeallobjects", removeAllObjects},
        {"removeobjectsinarray", removeObjectsInArray},
        {"removeobjectsinlist", removeObjectsInArray},
        {"sort", sort},
        {"join", join},
        {"uniq", uniq},
        {"grep", grep},
        {"notgrep", notGrep},
        {"insertaftereveryitem", insertAfterEveryItem},
        {"insertbeforeeveryitem", insertBeforeEveryItem},
        {"insertaftertheitem", insertAfterTheItem},
        {"insertbefortheitem", insertBeforeTheItem},
        {"appendtexttoeveryitem", appendTextToEveryItem},
        {"prependtexttoeveryitem", prependTextToEveryItem},
        {"replacetexttoeveryitem", replaceTextToEveryItem},
        {"isequaltoarray", isEqualToArray},
        {"isequaltolist", isEqualToArray},
    };
    return table;
}

}  // namespace

// The answer does not tell an unknown name from an operation without a result.
std::optional<Value> handleNSMutableArray(List& list, std::string_view operation, const Value& v1, const Value& v2) {
    return operations::apply(operationTable(), list, operation, v1, v2);
}

// The input list is left alone. Nested lists are copied as they are, so texts inside them keep
// their case.
List lowercaseStringArray(const List& list) {
    List lowered;
    lowered.reserve(list.size());
    for (const Value& item : list) lowered.push_back(item.text() ? Value(lowercased(*item.text())) : item);
    return lowered;
}

}  // namespace kestrune
