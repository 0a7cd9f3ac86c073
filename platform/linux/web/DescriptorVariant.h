#pragma once
// Descriptors as GVariants, so values cross the page bridge in a typed encoding (not as JSON
// text) and every kind arrives as it left. A descriptor is "(uv)": its four-character type and
// its data, with lists as "av" and records as "a(uv)" of (keyword, descriptor) pairs.

#include <glib.h>

#include <optional>

#include "Library/value/Descriptor.h"

namespace kestrune::platform::linuxdesktop {

// A floating reference.
GVariant* variantFromDescriptor(const Descriptor& descriptor);
// Nothing for a variant of another shape (a damaged or foreign message).
std::optional<Descriptor> descriptorFromVariant(GVariant* variant);

}  // namespace kestrune::platform::linuxdesktop
