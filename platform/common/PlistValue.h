#pragma once
// Host values as property list nodes and back. Values with a plain property list form use it;
// the others become a tagged dictionary {"kestrune.type": tag, "kestrune.value": ...} so that
// they read back as exactly what they were.

#include "Library/value/Value.h"
#include "platform/common/PlistFile.h"

namespace kestrune::platform {

PlistPtr plistFromValue(const Value& value);
// Nodes with no host form (dates, data) read as missing value, with a log line.
Value valueFromPlist(plist_t node);

}  // namespace kestrune::platform
