#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

TarnwickAppDelegate* gTarnwickAppDelegate = nullptr;

TarnwickAppDelegate::TarnwickAppDelegate(platform::Platform& platform, ScriptEngine& engine,
                                         std::filesystem::path bundlePath)
    : platform_(platform), engine_(engine), bundlePath_(std::move(bundlePath)) {}

TarnwickAppDelegate::~TarnwickAppDelegate() {
    if (gTarnwickAppDelegate == this) gTarnwickAppDelegate = nullptr;
}

}  // namespace kestrune
