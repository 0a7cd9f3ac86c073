#pragma once
// What the fuzz targets share: a host on the headless desktop running a small fixture bundle in a
// temporary folder of its own, made once per process, and the input as text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Library/value/Descriptor.h"
#include "Library/value/Value.h"
#include "app/Host.h"

namespace kestrune::fuzz {

// The shared host; its log is silenced after start-up, since most inputs are refused with a line.
Host& fuzzHost();

// A fresh folder under the process's temporary folder, removed at exit.
const std::filesystem::path& scratchFolder();

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Takes out the keys of a settings record that would end the host or start a program, so that
// what stays can be applied in a loop; other values pass as they are.
Value withoutHostEndingSettings(Value record);

// A descriptor from JSON as the control channel reads it, or the text itself when it is none.
Descriptor descriptorFromInput(std::string_view text);

}  // namespace kestrune::fuzz
