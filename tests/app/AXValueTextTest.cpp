// The texts structured attribute values read as, and writing such texts back in the kind of the
// attribute's current value.
#include <gtest/gtest.h>

#include "app/automation/AXValueText.h"

namespace kestrune::testing {
namespace {

using namespace platform;

// Shows kind and text together, so a row can tell the string "1" (text 1) from the number (real
// 1.000000). A list shows only its first element, in brackets.
std::string textOf(const std::optional<AXValue>& value) {
    if (!value) return "(nothing)";
    if (const auto* list = std::get_if<AXValueList>(&value->value))
        return "[" + (list->empty() ? "" : textOf(list->front())) + "]";
    if (const auto* text = std::get_if<std::string>(&value->value)) return "text " + *text;
    if (const auto* real = std::get_if<double>(&value->value)) return "real " + std::to_string(*real);
    return stringDescriptionOfAXValue(*value).value_or("(other)");
}

TEST(AXValueText, StructuredValuesReadAsTheirForms) {
    EXPECT_EQ(stringDescriptionOfAXValue({AXPoint{100, 50.25}}), "x=100 y=50.25");
    // Numbers keep six significant digits, as with %g: 1e7 becomes 1e+07, and 3.1234567 below
    // becomes 3.12346.
    EXPECT_EQ(stringDescriptionOfAXValue({AXSize{1e7, 0.0000123}}), "w=1e+07 h=1.23e-05");
    EXPECT_EQ(stringDescriptionOfAXValue({AXRect{-1.5, 2, 3.1234567, 4}}), "x=-1.5 y=2 w=3.12346 h=4");
    EXPECT_EQ(stringDescriptionOfAXValue({AXRange{7, 0}}), "pos=7 len=0");
    // A string has no form of its own, even if it reads like a point.
    EXPECT_EQ(stringDescriptionOfAXValue({std::string("x=1 y=2")}), std::nullopt);
}

TEST(AXValueText, ATextIsWrittenInTheKindOfTheCurrentValue) {
    struct Case {
        AXValue current;
        const char* text;
        const char* written;
    };
    // Only the kind of the current value matters, not its numbers. Text after the last number is
    // ignored, and ranges take whole numbers only. Integers and booleans are written as reals: "1"
    // gives 1.000000, "-3.25e1 apples" gives -32.5, and a text without a number gives 0. Only a
    // list that holds a range yields a list; one that holds a point yields a bare point.
    const Case cases[] = {
        {{AXPoint{}}, "x=100 y=50", "x=100 y=50"},
        {{AXPoint{}}, "x=1.5y=-2", "x=1.5 y=-2"},
        {{AXPoint{}}, "x= +3   y=\t4 and more", "x=3 y=4"},
        {{AXPoint{}}, "x=0.1 y=0", "x=0.1 y=0"},  // single precision, read back as %g
        {{AXPoint{}}, " x=1 y=2", "(nothing)"},  // a label is matched where it stands
        {{AXPoint{}}, "x=100", "(nothing)"},     // every number of the form
        {{AXPoint{}}, "X=1 Y=2", "(nothing)"},
        {{AXSize{}}, "w=3 h=4", "w=3 h=4"},
        {{AXSize{}}, "x=3 y=4", "(nothing)"},
        {{AXRect{}}, "x=1 y=2 w=3 h=4", "x=1 y=2 w=3 h=4"},
        {{AXRect{}}, "x=1 y=2 w=3", "(nothing)"},
        {{AXRange{}}, "pos=2 len=5", "pos=2 len=5"},
        {{AXRange{}}, "pos=2.5 len=5", "(nothing)"},
        {{AXValueList{{AXRange{}}}}, "pos=1 len=2", "[pos=1 len=2]"},  // a list of ranges gets a list
        {{AXValueList{{AXPoint{}}}}, "x=1 y=2", "x=1 y=2"},
        {{AXValueList{}}, "anything", "(nothing)"},
        {{std::string("old")}, "x=100 y=50", "text x=100 y=50"},
        {{std::string("old")}, "", "text "},
        {{std::int64_t(0)}, "1", "real 1.000000"},
        {{true}, "0", "real 0.000000"},
        {{2.5}, "  -3.25e1 apples", "real -32.500000"},
        {{2.5}, "none", "real 0.000000"},
        {{AXOpaque{"thing"}}, "x", "(nothing)"},
        {{AXElementRef{}}, "x", "(nothing)"},
    };
    for (const Case& c : cases) {
        // Names the text of a failing row; a few rows share a text, and there the expected value
        // tells them apart.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(axValueFromText(c.current, c.text)), c.written);
    }
}

}  // namespace
}  // namespace kestrune::testing
