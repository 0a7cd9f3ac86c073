/*
 * Runs handleNSMutableArray over tables of cases, grouped into reading, stack and slicing,
 * removing, building and sorting. runCases applies the operation to a copy of the row's list, then
 * compares the list left behind and the optional answer, so reading and refused operations are
 * also checked for leaving the list alone. The sort tests depend on ICU's default locale, which is
 * shared by the whole process, so they set it themselves before running their tables. The last
 * test calls lowercaseStringArray directly.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cmath>

#include "CollectionTestSupport.h"
#include "Library/collections/ListOperations.h"

using namespace kestrune;
using namespace kestrune::testing_values;

namespace {

// One row: the list before, the operation with its two operands, and the list and answer expected
// afterwards. Operations that change the list mostly answer nothing, as refused ones do, so
// `after` is what tells the two apart.
struct ListCase {
    const char* what;
    List before;
    const char* operation;
    Value v1;
    Value v2;
    List after;
    std::optional<Value> result;
};

void runCases(const std::vector<ListCase>& cases) {
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler edits its argument in place, while the table's rows are const.
        List list = c.before;
        const std::optional<Value> result = handleNSMutableArray(list, c.operation, c.v1, c.v2);
        EXPECT_EQ(list, c.after);
        // An empty optional equals only another empty one, so "nothing answered" cannot pass for
        // an answer of 0 or an empty text.
        EXPECT_EQ(result, c.result);
    }
}

const List abc{"a", "b", "c"};
const Value none = "";  // an absent operand

}  // namespace

// Positions count from 1, and negative ones count back from the end: in a list of three, -1 is the
// third item and -3 the first, while 0, 4 and -4 have no item and answer nothing. indexofobject
// answers in the same 1-based positions, with -1 for an absent item. Operation names match in any
// case. Numbers are equal across integer and real, but a number never equals a text with the same
// digits.
TEST(ListOperations, ReadingOperations) {
    runCases({
        {"first", abc, "objectatindex", n(1), none, abc, Value("a")},
        {"last from the end", abc, "objectatindex", n(-1), none, abc, Value("c")},
        {"first from the end", abc, "objectatindex", n(-3), none, abc, Value("a")},
        {"position 0 has no item", abc, "objectatindex", n(0), none, abc, std::nullopt},
        {"past the end", abc, "objectatindex", n(4), none, abc, std::nullopt},
        {"before the start", abc, "objectatindex", n(-4), none, abc, std::nullopt},
        {"position from a text's leading integer", abc, "objectatindex", " 2nd", none, abc, Value("b")},
        {"position of a real truncates", abc, "objectatindex", real(2.9), none, abc, Value("b")},
        {"position that is a list", abc, "objectatindex", List{n(1)}, none, abc, std::nullopt},
        {"index of b", abc, "indexofobject", "b", none, abc, n(2)},
        {"index of an absent item", abc, "indexofobject", "z", none, abc, n(-1)},
        {"numbers equal by value", List{n(5), n(1)}, "indexofobject", real(1.0), none, List{n(5), n(1)}, n(2)},
        {"a number never equals a text", List{n(1)}, "containsobject", "1", none, List{n(1)}, n(0)},
        {"contains", abc, "containsobject", "c", none, abc, n(1)},
        {"count", abc, "count", none, none, abc, n(3)},
        {"length, in any case", abc, "LENGTH", none, none, abc, n(3)},
        {"equal lists", abc, "isequaltoarray", abc, none, abc, n(1)},
        {"same items in another order", abc, "isequaltolist", List{"c", "b", "a"}, none, abc, n(0)},
        {"equal to a text", abc, "isequaltoarray", "abc", none, abc, std::nullopt},
        {"unknown operation", abc, "frobnicate", "x", none, abc, std::nullopt},
    });
}

// head and trim keep the first items, tail the last: from four items, tail 2 keeps 3 and 4. A
// count of 0 given to head empties the list, a count past the end given to tail keeps it whole,
// and a negative count or a record as the count changes nothing. addobject adds a list as one
// nested item, whereas addobjectsfromlist adds the items inside it and ignores an operand that is
// a text.
TEST(ListOperations, StackQueueAndSlicing) {
    const List oneToFour{n(1), n(2), n(3), n(4)};
    runCases({
        {"pop", List{"a", "b"}, "pop", none, none, List{"a"}, Value("b")},
        {"pop an empty list", List{}, "pop", none, none, List{}, std::nullopt},
        {"shift", List{"a", "b"}, "shift", none, none, List{"b"}, Value("a")},
        {"shift an empty list", List{}, "shift", none, none, List{}, std::nullopt},
        {"push without operand appends the empty text", List{"a"}, "push", none, none, List{"a", ""}, std::nullopt},
        {"addobject", List{}, "addobject", List{n(1)}, none, List{List{n(1)}}, std::nullopt},
        {"unshift", List{"a"}, "unshift", "z", none, List{"z", "a"}, std::nullopt},
        {"append a list's items", List{"a"}, "addobjectsfromlist", List{"b", "c"}, none, abc, std::nullopt},
        {"append a text", List{"a"}, "addobjectsfromarray", "b", none, List{"a"}, std::nullopt},
        {"setlist", abc, "setlist", List{"x"}, none, List{"x"}, std::nullopt},
        {"setlist with a text", abc, "setarray", "x", none, abc, std::nullopt},
        {"head", oneToFour, "head", n(2), none, List{n(1), n(2)}, std::nullopt},
        {"trim", oneToFour, "trim", "3", none, List{n(1), n(2), n(3)}, std::nullopt},
        {"tail", oneToFour, "tail", n(2), none, List{n(3), n(4)}, std::nullopt},
        {"head below 0", oneToFour, "head", n(-1), none, oneToFour, std::nullopt},
        {"tail below 0", oneToFour, "tail", n(-1), none, oneToFour, std::nullopt},
        {"head 0 empties", oneToFour, "head", n(0), none, List{}, std::nullopt},
        {"tail past the count", oneToFour, "tail", n(9), none, oneToFour, std::nullopt},
        {"head of a record", oneToFour, "head", record({}), none, oneToFour, std::nullopt},
    });
}

// removeobject takes out every equal item, not just the first. Removing by a list compares by
// value, so the real 1.0 removes the integer 1. A text in place of the list is refused; it is not
// treated as a list of one.
TEST(ListOperations, Removing) {
    runCases({
        {"last object", abc, "removelastobject", none, none, List{"a", "b"}, std::nullopt},
        {"last object of nothing", List{}, "removelastobject", none, none, List{}, std::nullopt},
        {"every equal item", List{"a", "b", "a"}, "removeobject", "a", none, List{"b"}, std::nullopt},
        {"all", abc, "removeallobjects", none, none, List{}, std::nullopt},
        {"items of a list", List{"a", "b", "c", "a", n(1)}, "removeobjectsinlist", List{"a", "c", real(1.0)}, none,
         List{"b"}, std::nullopt},
        {"items of a text", abc, "removeobjectsinarray", "a", none, abc, std::nullopt},
    });
}

// An operation that cannot handle one item leaves the whole list as it was: with a nested list
// present, appending "!" does not change "a" either. A broken pattern or a reference to a group
// the pattern lacks also changes nothing. Numbers do count as text here, by their digits, so "^1"
// keeps 10 and drops 2, and appending "!" to 1 gives the text "1!".
TEST(ListOperations, BuildingOperations) {
    const List fruit{"apple", "banana", "avocado"};
    // "b" appears twice, so inserting at the item must act at both places. The answer is the
    // number of insertions: 2 here, and 0 for an item that is absent.
    const List abcb{"a", "b", "c", "b"};
    // In the replacement row, "a(n)?" matches "an", "an" and "a" in "banana". The group holds "n"
    // twice and then nothing, so "[$1]" gives "b[n][n][]".
    runCases({
        {"uniq keeps first of equals", List{"a", "b", "a", "A"}, "uniq", none, none, List{"a", "b", "A"},
         std::nullopt},
        {"uniq compares numbers by value", List{n(1), real(1.0), n(2)}, "uniq", none, none, List{n(1), n(2)},
         std::nullopt},
        {"grep", fruit, "grep", "^a", none, List{"apple", "avocado"}, std::nullopt},
        {"notgrep", fruit, "notgrep", "^a", none, List{"banana"}, std::nullopt},
        {"grep matches numbers by their digits", List{n(10), n(2)}, "grep", "^1", none, List{n(10)}, std::nullopt},
        {"grep over a record", List{"apple", record({{"a", n(1)}})}, "grep", "a", none,
         List{"apple", record({{"a", n(1)}})}, std::nullopt},
        {"grep with a broken pattern", fruit, "grep", "(", none, fruit, std::nullopt},
        {"after every item", List{"a", "b"}, "insertaftereveryitem", "x", none, List{"a", "x", "b", "x"},
         std::nullopt},
        {"before every item", List{"a", "b"}, "insertbeforeeveryitem", "x", none, List{"x", "a", "x", "b"},
         std::nullopt},
        {"after the item", abcb, "insertaftertheitem", "b", "x", List{"a", "b", "x", "c", "b", "x"}, n(2)},
        {"before the item", abcb, "insertbefortheitem", "b", "x", List{"a", "x", "b", "c", "x", "b"}, n(2)},
        {"before an absent item", abcb, "insertbefortheitem", "z", "x", abcb, n(0)},
        {"append text", List{"a", n(1)}, "appendtexttoeveryitem", "!", none, List{"a!", "1!"}, std::nullopt},
        {"prepend text", List{"a", "b"}, "prependtexttoeveryitem", "-", none, List{"-a", "-b"}, std::nullopt},
        {"append to a list item", List{"a", List{}}, "appendtexttoeveryitem", "!", none, List{"a", List{}},
         std::nullopt},
        {"replace text", List{"banana", "kiwi"}, "replacetexttoeveryitem", "a(n)?", "[$1]",
         List{"b[n][n][]", "kiwi"}, std::nullopt},
        {"replace with a missing group", List{"banana"}, "replacetexttoeveryitem", "a", "$3", List{"banana"},
         std::nullopt},
    });
}

// Without a comparison, or with a name that is not recognized, texts sort by code point: "B" is
// 66, "a" 97 and "b" 98, hence B, a, b. Numbers sort by value across integers, reals and decimals,
// but a list mixing texts and numbers keeps its order. join leaves the list alone and answers the
// text; it writes the decimal 3e2 as 300, and gives no answer when the separator is a list.
TEST(ListOperations, SortAndJoin) {
    // The user's language comes from the environment; fix it so the orders below hold.
    UErrorCode status = U_ZERO_ERROR;
    // setDefault acts on the whole process, not on this test alone.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    runCases({
        {"case-insensitive", List{"b", "A", "c"}, "sort", "caseInsensitiveCompare", none, List{"A", "b", "c"},
         std::nullopt},
        {"no comparison sorts by code point", List{"b", "B", "a"}, "sort", none, none, List{"B", "a", "b"},
         std::nullopt},
        {"a comparison name in the wrong case means compare", List{"b", "B", "a"}, "sort",
         "CaseInsensitiveCompare", none, List{"B", "a", "b"}, std::nullopt},
        {"localized puts accents beside their letter", List{"f", "\u00e9", "e"}, "sort",
         "localizedCaseInsensitiveCompare", none, List{"e", "\u00e9", "f"}, std::nullopt},
        {"code point order puts accents last", List{"f", "\u00e9", "e"}, "sort", "compare", none,
         List{"e", "f", "\u00e9"}, std::nullopt},
        {"standard order reads digits as numbers", List{"file10", "File2", "file1"}, "sort",
         "localizedStandardCompare", none, List{"file1", "File2", "file10"}, std::nullopt},
        {"numbers by value", List{n(3), real(1.5), n(2)}, "sort", none, none, List{real(1.5), n(2), n(3)},
         std::nullopt},
        // Past a long double's digits: the decimal one above 2 must still sort after 2.
        {"decimals among reals and integers",
         List{decimal("2.0000000000000000000000000000000000001"), real(2.0), n(1), decimal("1.5"), real(-HUGE_VAL)},
         "sort", none, none,
         List{real(-HUGE_VAL), n(1), decimal("1.5"), real(2.0), decimal("2.0000000000000000000000000000000000001")},
         std::nullopt},
        {"texts mixed with numbers", List{"b", n(1)}, "sort", none, none, List{"b", n(1)}, std::nullopt},
        {"join", List{"a", n(1), "b"}, "join", ", ", none, List{"a", n(1), "b"}, Value("a, 1, b")},
        {"join an empty list", List{}, "join", "-", none, List{}, Value("")},
        {"join writes decimals out", List{decimal("0.1"), decimal("3e2")}, "join", "+", none,
         List{decimal("0.1"), decimal("3e2")}, Value("0.1+300")},
        {"join with a list separator", abc, "join", List{}, none, abc, std::nullopt},
    });
}

// The localized sorts must still order texts as a reader would. By code, "B" would come before
// "a", and "File2" before "file1", since capitals have the lower codes; the expected lists have a,
// b, B and file1, File2, file10.
TEST(ListOperations, LocalizedSortsWithoutAUserLanguage) {
    // LANG=C or C.UTF-8 makes ICU's default en_US_POSIX, whose collation orders ASCII by code.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // Set explicitly, so the case is exercised whatever LANG the tests run under.
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    runCases({
        {"case-insensitive without a language", List{"b", "B", "a"}, "sort", "localizedCaseInsensitiveCompare",
         none, List{"a", "b", "B"}, std::nullopt},
        {"standard order without a language", List{"file10", "File2", "file1"}, "sort", "localizedStandardCompare",
         none, List{"file1", "File2", "file10"}, std::nullopt},
    });
    // Puts back the saved locale for whatever runs next. A failed expectation in runCases does not
    // stop the test, so this line is still reached.
    icu::Locale::setDefault(previous, status);
}

// The accented capitals show that lowering goes beyond ASCII. The number passes through unchanged,
// and so does the nested list: its "X" stays a capital, because the function does not descend into
// items that are lists. The input is const, so the result comes back as a list of its own.
TEST(ListOperations, LowercaseStringArrayLowersOnlyTexts) {
    const List mixed{"ABC", "\u00c9t\u00c9", n(1), List{"X"}};
    EXPECT_EQ(lowercaseStringArray(mixed), (List{"abc", "\u00e9t\u00e9", n(1), List{"X"}}));
}
