#pragma once
// JavaScript values <-> descriptors, on every handler call and every command, so both ways walk
// the values directly (no JSON).
//
//   string                      "utxt"
//   boolean                     "bool"
//   number, integer in int32    "long"      any other number  "doub"
//   array                       "list"; an undefined item (or a hole) becomes missing value
//   other object                "reco" with user fields ("usrf") in key order; properties that
//                               are undefined are left out; {} is the empty record
//   null                        missing value ("type" "msng")
//   BigInt in int64 range       "comp"
//   typed value                 the descriptor it holds
//   undefined                   nothing
// Functions, symbols, cyclic objects, BigInts out of range, nesting deeper than maxNestingDepth
// and arrays longer than maxListLength convert to nothing, and so does every list or record that holds one.
//
// Back: text types give strings, "bool"/"true"/"fals" booleans, "long" and "doub" numbers,
// "list" arrays, records with user fields only (or none) plain objects, missing value null;
// every other kind a typed value.

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <optional>
#include <string>

#include "Library/value/Descriptor.h"
#include "Library/value/Nesting.h"

namespace kestrune::js {

using kestrune::maxNestingDepth;
inline constexpr std::size_t maxListLength = 10'000'000;  // so a sparse `new Array(4e9)` cannot exhaust memory

// Why a value did not convert, for the log line.
struct ConversionFailure {
    std::string reason;
};

std::optional<Descriptor> descriptorFromJS(JSContextRef ctx, JSValueRef value, ConversionFailure& failure);

JSValueRef jsFromDescriptor(JSContextRef ctx, const Descriptor& descriptor);

// The descriptor kinds that arrive as JS strings and as plain objects.
bool isTextType(FourCharCode type);
// A record with user fields only (labels all texts), or with no fields at all.
bool isUserRecord(const Descriptor& record);

}  // namespace kestrune::js
