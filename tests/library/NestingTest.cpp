// The one nesting limit: values and descriptors just below, at and above it convert or are
// refused, and a value far deeper than any stack could walk is refused without walking it all.
#include "Library/value/Nesting.h"

#include <gtest/gtest.h>

#include "Library/value/Conversion.h"

namespace kestrune {
namespace {

// `levels` lists (or records with one text key) around the number 1.
Value nestedValue(std::size_t levels, bool records = false) {
    Value v = Value::int32(1);
    for (std::size_t i = 0; i < levels; ++i) {
        if (records) {
            Dictionary d;
            d.set(Value("k"), std::move(v));
            v = Value(std::move(d));
        } else {
            List list;
            list.push_back(std::move(v));  // an initializer list would copy the whole value
            v = Value(std::move(list));
        }
    }
    return v;
}

Descriptor nestedDescriptor(std::size_t levels, bool records = false) {
    Descriptor d = Descriptor::int32(1);
    for (std::size_t i = 0; i < levels; ++i) {
        if (records) {
            std::vector<std::pair<std::string, Descriptor>> fields;
            fields.emplace_back("k", std::move(d));
            d = Descriptor::userRecord(std::move(fields));
        } else {
            Descriptor::Items items;
            items.push_back(std::move(d));
            d = Descriptor::list(std::move(items));
        }
    }
    return d;
}

// Deep values are torn down a level at a time, so the test itself cannot overflow the stack.
void tearDown(Value v) {
    while (List* list = v.list()) {
        if (list->empty()) return;
        Value inner = std::move(list->front());
        v = std::move(inner);
    }
}

void tearDown(Descriptor d) {
    while (Descriptor::Items* items = d.items()) {
        if (items->empty()) return;
        Descriptor inner = std::move(items->front());
        d = std::move(inner);
    }
}

TEST(Nesting, LevelsCountListsAndRecordsNotTheRecordsOwnFieldList) {
    struct Row {
        const char* what;
        std::size_t levels;
        bool records;
    };
    const Row rows[] = {{"scalar", 0, false}, {"one list", 1, false}, {"one record", 1, true},
                        {"lists at the limit", 100, false}, {"records at the limit", 100, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Value v = nestedValue(row.levels, row.records);
        const Descriptor d = nestedDescriptor(row.levels, row.records);
        EXPECT_FALSE(nestedDeeperThan(v, row.levels));
        EXPECT_FALSE(nestedDeeperThan(d, row.levels));
        if (row.levels > 0) {
            EXPECT_TRUE(nestedDeeperThan(v, row.levels - 1));
            EXPECT_TRUE(nestedDeeperThan(d, row.levels - 1));
        }
    }
    // A key counts as deep as a value: a dictionary keyed by a list.
    Dictionary keyedByList;
    keyedByList.set(nestedValue(3), Value("x"));
    EXPECT_TRUE(nestedDeeperThan(Value(keyedByList), 3));
    EXPECT_FALSE(nestedDeeperThan(Value(keyedByList), 4));
}

TEST(Nesting, ConversionsTakeTheLimitAndRefuseOneLevelMore) {
    for (const bool records : {false, true}) {
        SCOPED_TRACE(records ? "records" : "lists");
        EXPECT_TRUE(descriptorFromValue(nestedValue(maxNestingDepth, records)));
        EXPECT_FALSE(descriptorFromValue(nestedValue(maxNestingDepth + 1, records)));
        EXPECT_TRUE(valueFromDescriptor(nestedDescriptor(maxNestingDepth, records)));
        EXPECT_FALSE(valueFromDescriptor(nestedDescriptor(maxNestingDepth + 1, records)));
        const Descriptor atLimit = nestedDescriptor(maxNestingDepth, records);
        const Descriptor beyond = nestedDescriptor(maxNestingDepth + 1, records);
        EXPECT_TRUE(readAsList(&atLimit));
        EXPECT_FALSE(readAsList(&beyond));
        if (records) {
            EXPECT_TRUE(readAsRecord(&atLimit));
            EXPECT_FALSE(readAsRecord(&beyond));
        }
    }
}

TEST(Nesting, AValueFarDeeperThanAnyStackIsRefusedWithoutWalkingIt) {
    Value deepValue = nestedValue(200'000);
    Descriptor deepDescriptor = nestedDescriptor(200'000);
    EXPECT_TRUE(nestedDeeperThan(deepValue, maxNestingDepth));
    EXPECT_FALSE(descriptorFromValue(deepValue));
    EXPECT_FALSE(valueFromDescriptor(deepDescriptor));
    tearDown(std::move(deepValue));
    tearDown(std::move(deepDescriptor));
}

}  // namespace
}  // namespace kestrune
