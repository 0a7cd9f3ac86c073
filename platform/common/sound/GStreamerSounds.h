#pragma once
// The one sound facility of every backend, on GStreamer. Backends differ only in where the
// sound goes: the desktop's audio output, or a discarding sink that still plays in real time.
// KESTRUNE_AUDIO_SINK (a bin in gst-launch-1.0 syntax) overrides both.

#include <memory>

#include "platform/api/Bundle.h"
#include "platform/api/RunLoop.h"
#include "platform/api/Sounds.h"

namespace kestrune::platform::sound {

enum class SoundOutput { Discarding, Desktop };

std::unique_ptr<Sounds> createGStreamerSounds(RunLoop& runLoop, const Bundle& bundle, SoundOutput output);

}  // namespace kestrune::platform::sound
