// A script's packed command parameter, as units the bridge would hand over: every reader of the
// packed form agrees with the others. The whole value equals its descriptor's value; a list's
// items, read one at a time, are the whole value's items; a text item's units and text are the
// whole value's text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Library/value/Conversion.h"
#include "Library/value/Description.h"
#include "Library/value/PackedValue.h"

using namespace kestrune;

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// NaN is unequal to itself; its description is not.
bool same(const std::optional<Value>& a, const Value& b) { return a && (*a == b || describe(*a) == describe(b)); }

void checkTextItem(std::u16string_view item, const Value& whole) {
    const auto units = packedTextUnits(item);
    std::string text;
    const bool isText = textFromPacked(item, text);
    require(units.has_value() == isText);
    require(isText == (whole.text() != nullptr));
    if (isText) require(text == *whole.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);

    const auto descriptor = descriptorFromPacked(units);
    const auto value = valueFromPacked(units);
    require(descriptor.has_value() == value.has_value());
    PackedItems items;
    if (!value) {
        require(!readPackedListItems(units, items));
        return 0;
    }
    require(same(valueFromDescriptor(*descriptor), *value));
    Value inPlace;
    require(readPacked(units, inPlace) && same(inPlace, *value));

    const bool isList = readPackedListItems(units, items);
    require(isList == (!units.empty() && units[0] == packed::listTag));
    if (!isList) {
        checkTextItem(units, *value);
        return 0;
    }
    const List* list = value->list();
    require(list && list->size() == items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        require(same(valueFromPacked(items[i]), (*list)[i]));
        checkTextItem(items[i], (*list)[i]);
    }
    return 0;
}
