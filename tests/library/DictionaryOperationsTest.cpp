/*
 * Runs handleNSMutableDictionary over a table of cases and checks two things per row: the
 * dictionary as the call left it and the optional answer it gave. Both are compared even for
 * lookups and refused calls, so a reading operation that changed its record would fail its row. An
 * empty answer alone does not tell a successful change from a refusal; the record expected
 * afterwards does.
 */
#include <gtest/gtest.h>

#include "CollectionTestSupport.h"
#include "Library/collections/DictionaryOperations.h"

using namespace kestrune;
using namespace kestrune::testing_values;

namespace {

struct RecordCase {
    const char* what;
    Value before;
    const char* operation;
    Value v1;
    Value v2;
    Value after;
    std::optional<Value> result;
};

// Fills operand places a row does not use, since the handler is passed two operands in every call.
const Value none = "";

}  // namespace

TEST(DictionaryOperations, OperationTable) {
    const Value ab = record({{"a", n(1)}, {"b", n(2)}});
    // The keys go in as b, a, c, so that insertion order and sorted order differ, and "x" appears
    // twice, so that a lookup by value has two keys to find.
    const Value bac = record({{"b", "x"}, {"a", "y"}, {"c", "x"}});
    const RecordCase cases[] = {
        {"value first, key second", record({}), "setobjectforkey", n(42), "answer", record({{"answer", n(42)}}),
         std::nullopt},
        {"set replaces", ab, "setObjectForKey", n(9), "a", record({{"a", n(9)}, {"b", n(2)}}), std::nullopt},
        {"lookup", ab, "objectforkey", "b", none, ab, n(2)},
        {"keys keep their case", record({{"answer", n(42)}}), "objectforkey", "Answer", none,
         record({{"answer", n(42)}}), std::nullopt},
        {"keys of a value", bac, "allkeysforobject", "x", none, bac, List{"b", "c"}},
        {"remove a key", ab, "removeobjectforkey", "a", none, record({{"b", n(2)}}), std::nullopt},
        {"remove an absent key", ab, "removeobjectforkey", "z", none, ab, std::nullopt},
        {"count", ab, "count", none, none, ab, n(2)},
        {"setdict", ab, "setdict", record({{"z", n(0)}}), none, record({{"z", n(0)}}), std::nullopt},
        {"setdictionary with a list", ab, "setdictionary", List{"z"}, none, ab, std::nullopt},
        {"remove all", ab, "removeallobjects", none, none, record({}), std::nullopt},
        {"remove listed keys", bac, "removeobjectsforkeys", List{"a", "c", "q"}, none, record({{"b", "x"}}),
         std::nullopt},
        {"remove keys given a text", bac, "removeobjectsforkeys", "a", none, bac, std::nullopt},
        {"keys unsorted without an option", bac, "allkeys", none, none, bac, List{"b", "a", "c"}},
        {"keys sorted", bac, "allkeys", "compare", none, bac, List{"a", "b", "c"}},
        {"option names compare with their case", bac, "allkeys", "Compare", none, bac, List{"b", "a", "c"}},
        {"values sorted", bac, "allvalues", "caseInsensitiveCompare", none, bac, List{"x", "x", "y"}},
        {"values that cannot be ordered", record({{"a", "x"}, {"b", n(1)}}), "allvalues", "compare", none,
         record({{"a", "x"}, {"b", n(1)}}), std::nullopt},
        {"equal in another order", ab, "isequaltorecord", record({{"b", n(2)}, {"a", real(1.0)}}), none, ab, n(1)},
        {"not equal", ab, "isequaltodictionary", record({{"a", n(1)}}), none, ab, n(0)},
        {"equal to a text", ab, "isequaltodictionary", "ab", none, ab, std::nullopt},
        {"unknown operation", ab, "objectatindex", n(1), none, ab, std::nullopt},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler changes its argument in place, so it gets a copy; ab and bac serve many
        // rows.
        Dictionary dict = *c.before.dictionary();
        const std::optional<Value> result = handleNSMutableDictionary(dict, c.operation, c.v1, c.v2);
        EXPECT_EQ(Value(dict), c.after);
        // An empty optional differs from one holding 0: comparing unequal records answers 0,
        // comparing with a text answers nothing.
        EXPECT_EQ(result, c.result);
    }
}
