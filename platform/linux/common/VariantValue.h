#pragma once
// GVariant values as host values, for settings and properties read over D-Bus: strings, object
// paths and signatures are texts; numbers keep their kind (bytes and 16-bit unsigned as 32-bit,
// 64-bit unsigned above the signed range as reals); booleans are booleans; arrays and tuples are
// lists; dictionaries are records with text keys; a variant is its content; an empty maybe is
// missing value.

#include <gio/gio.h>

#include "Library/value/Value.h"

namespace kestrune::platform::linuxdesktop {

Value valueFromVariant(GVariant* variant);

}  // namespace kestrune::platform::linuxdesktop
