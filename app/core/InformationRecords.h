#pragma once
// The parts of the information records that need no delegate.

#include <filesystem>

#include "Library/value/Value.h"
#include "platform/api/InputState.h"
#include "platform/api/Workspace.h"

namespace kestrune {

// The held-modifier list: "control", "command", "shift", "option", "fn", "caps", "eisuu",
// "kana", then "mouseButtonLeft", "mouseButtonRight", "mouseButtonCenter" and "mouseButton4" to
// "mouseButton8", each present only while held.
List heldModifierList(const platform::InputState& input);

// The eight application fields of an application information record ("localizedName" to
// "name"), absent properties as missing value.
void addApplicationFields(Dictionary& record, const platform::RunningApplication& application);

// A package is a folder shown to the user as one item. Linux has no package type, so the one
// kind the host deals in stands for it: an application bundle, a folder named "*.app" that holds
// a "Contents" folder.
bool isPackage(const std::filesystem::path& path);

}  // namespace kestrune
