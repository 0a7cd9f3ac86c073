/*
 * Copies and edits host dictionaries and lists, with two process-wide placeholders standing in for
 * absent values. A placeholder is copied when a value is stored, so changing it later leaves
 * stored entries alone.
 */
#include "Library/value/CollectionUtilities.h"

#include <algorithm>

#include "Library/text/CaseMapping.h"

namespace kestrune {

namespace {
Value gDictionaryPlaceholder;
Value gListPlaceholder;
}  // namespace

Dictionary lowercaseKeyDictionary(const Dictionary& dict) {
    Dictionary out;
    for (const DictionaryEntry& e : dict.entries()) {
        // Keys that are not text are kept as they are.
        Value key = e.key.text() ? Value(lowercased(*e.key.text())) : e.key;
        if (const Dictionary* inner = e.value.dictionary())
            out.set(std::move(key), lowercaseKeyDictionary(*inner));
        else
            out.set(std::move(key), e.value);
    }
    return out;
}

void setSetObjectNullValue(Value placeholder) { gDictionaryPlaceholder = std::move(placeholder); }
void setAddObjectOrNullObject(Value placeholder) { gListPlaceholder = std::move(placeholder); }

void setObjectOrNull(Dictionary& dict, const Value* value, Value key) {
    dict.set(std::move(key), value ? *value : gDictionaryPlaceholder);
}

void addObjectOrNull(List& list, const Value* value) { list.push_back(value ? *value : gListPlaceholder); }

void addObjectToFront(List& list, Value o, std::size_t maxCount) {
    // Removing before inserting keeps o unique: {b, a, c} with o = c and maxCount 2 becomes {b,
    // a}, {c, b, a}, then {c, b}.
    list.erase(std::remove(list.begin(), list.end(), o), list.end());
    list.insert(list.begin(), std::move(o));
    if (list.size() > maxCount) list.resize(maxCount);
}

}  // namespace kestrune
