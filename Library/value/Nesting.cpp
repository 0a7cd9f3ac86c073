/*
 * Answers whether a value or descriptor nests deeper than a limit. Two parallel recursive walks
 * hand each level a limit one smaller and stop descending when it runs out, so stack use depends
 * on the limit and not on the input.
 */
#include "Library/value/Nesting.h"

#include <algorithm>

namespace kestrune {

namespace {

// The depth, or limit + 1 as soon as it is known to be deeper.
std::size_t depthOf(const Value& value, std::size_t limit) {
    // A container met with no levels left already exceeds the limit. Returning here also keeps
    // limit - 1 below from wrapping around. With limit 1, [[1]] gives 1 for the inner list and 2
    // for the outer, which is over.
    if (limit == 0 && (value.isList() || value.isDictionary())) return 1;
    std::size_t deepest = 0;
    if (const List* list = value.list()) {
        for (const Value& item : *list) deepest = std::max(deepest, depthOf(item, limit - 1));
    } else if (const Dictionary* dict = value.dictionary()) {
        for (const DictionaryEntry& e : dict->entries())
            deepest = std::max({deepest, depthOf(e.key, limit - 1), depthOf(e.value, limit - 1)});
    } else {
        return 0;
    }
    return std::min(deepest + 1, limit + 1);
}

std::size_t depthOfItems(const Descriptor::Items& items, std::size_t limit);

// Goes by the data held, not by the type code, so a descriptor with neither items nor fields
// counts 0.
std::size_t depthOf(const Descriptor& d, std::size_t limit) {
    const Descriptor::Items* items = d.items();
    const Descriptor::Fields* fields = d.fields();
    if (!items && !fields) return 0;
    if (limit == 0) return 1;
    std::size_t deepest = 0;
    if (items) deepest = depthOfItems(*items, limit - 1);
    if (fields) {
        for (const auto& [keyword, field] : *fields) {
            // The user-field list adds no level: its labels and values are measured as if they
            // were direct fields, so {"a": [1]} counts 2 and not 3. A user-field entry that holds
            // no list is measured like any other field.
            const Descriptor::Items* userFields = keyword == codes::userFields ? field.items() : nullptr;
            deepest = std::max(deepest, userFields ? depthOfItems(*userFields, limit - 1) : depthOf(field, limit - 1));
        }
    }
    return std::min(deepest + 1, limit + 1);
}

// Passes the limit on unchanged, because the caller has already taken off the level that the items
// sit in.
std::size_t depthOfItems(const Descriptor::Items& items, std::size_t limit) {
    std::size_t deepest = 0;
    for (const Descriptor& item : items) deepest = std::max(deepest, depthOf(item, limit));
    return deepest;
}

}  // namespace

bool nestedDeeperThan(const Value& value, std::size_t limit) { return depthOf(value, limit) > limit; }

bool nestedDeeperThan(const Descriptor& descriptor, std::size_t limit) { return depthOf(descriptor, limit) > limit; }

}  // namespace kestrune
