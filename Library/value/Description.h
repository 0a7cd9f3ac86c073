#pragma once
// The description form of host values, as the debug-log command and list joining print them.
//
//   text              itself at the top level; inside a list or record in double quotes, with
//                     backslash escapes for '"', '\\' and control characters
//   integer, boolean  decimal digits ("1" / "0" for booleans)
//   real              the shortest decimal that reads back as the same number ("0.1", "1",
//                     "1e+100"); "nan", "inf", "-inf"
//   list              "(" items separated by ", " ")"
//   dictionary        "{" key " = " value separated by "; " "}", keys as their own description
//   null              "null"
//   missing value     "missing value"; any other code: "'abcd'"

#include <string>

#include "Library/value/Value.h"

namespace kestrune {

std::string describe(const Value& value);
std::string describeNumber(const Number& number);

}  // namespace kestrune
