#pragma once
// What the GStreamer sound files share: start-up of GStreamer, the pipelines they build and the
// sinks sounds play into.

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/api/Handle.h"
#include "platform/common/sound/GStreamerSounds.h"

namespace kestrune::platform::sound {

struct ElementUnref {
    void operator()(GstElement* element) const { gst_object_unref(element); }
};
using ElementPtr = std::unique_ptr<GstElement, ElementUnref>;

// Removes the bus watch of the playbin. Through the bus, not the source id: a watch removed
// inside its own callback would otherwise still hold the bus's one watch slot.
void removeBusWatch(GstElement* playbin);

// Takes the playbin down to NULL on GStreamer's own pool, and drops our reference. A playbin3's
// typefind thread can still sit in a signal handler after the first buffer has played, waiting
// for a lock the state change down holds while it waits for that thread (measured: about one
// restart in fifty when taken down at once); on the run loop that would freeze the host.
void takeDown(ElementPtr playbin);

// A pipeline given up before it prerolled, held until it has: see retirePipeline.
struct RetiringPipeline {
    ElementPtr playbin;
    Handle deadline;
    ~RetiringPipeline();
};

// What the facility and its sounds share; sounds keep it, so it outlives the facility.
struct SoundContext {
    RunLoop& runLoop;
    SoundOutput output;
    std::string applicationName;
    bool initialised = false;
    bool initFailed = false;
    bool loggedNoAudio = false;
    bool loggedSinkVariable = false;
    std::vector<std::unique_ptr<RetiringPipeline>> retiring;
};

// GStreamer starts at the first request (a fresh plugin scan takes most of a second). False when
// it cannot start (logged once).
bool ensureGStreamer(SoundContext& context);

// An audio-only playbin3 for the file, playing into the context's sink (or a discarding one
// that keeps no time, for probing), its stream titled with the sound's name.
ElementPtr makePlaybin(SoundContext& context, const std::string& uri, const std::string& title, bool forProbe);

// The reason a message ends a sound: an error, or a decoder that is missing. Empty otherwise.
std::string failureReason(GstMessage* message);

// True when the stream collection of the message offers no audio stream.
bool lacksAudio(GstMessage* message);

// Taking a playbin3 down while it is still finding the file's type can deadlock inside
// GStreamer (the typefind thread waits in a signal handler for a lock the state change holds,
// measured with a play at once followed by a stop). So a pipeline that has not prerolled is
// only paused, kept, and taken down once it has prerolled or failed, or after 5 seconds.
void retirePipeline(SoundContext& context, ElementPtr playbin);

// When autoaudiosink found no device it plays into its fallback fakesink: said once per run.
void noteSilentOutput(SoundContext& context, GstElement* playbin);

}  // namespace kestrune::platform::sound
