#include "platform/common/sound/GStreamerSounds.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Library/Log.h"
#include "platform/common/sound/GStreamerSound.h"
#include "platform/common/sound/Gst.h"
#include "platform/common/sound/SoundNames.h"

namespace kestrune::platform {

Sound::~Sound() = default;
Sounds::~Sounds() = default;

namespace sound {

namespace {

// How long a load waits for the file to preroll: a file prerolls in milliseconds, but now and
// then a playbin3 never does, with no error (about one in a hundred here, GStreamer 1.22); a
// second pipeline then gets the longer wait.
constexpr GstClockTime kFirstLoadTimeout = 2 * GST_SECOND;
constexpr GstClockTime kSecondLoadTimeout = 5 * GST_SECOND;

// What is wrong with the path as a sound file; empty when it can be opened and read. A FIFO
// would block filesrc's open for ever, so only regular files pass.
std::string unusableFileReason(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "no such file";
    if (S_ISDIR(status.st_mode)) return "a folder, not a file";
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    if (status.st_size == 0) return "an empty file";
    if (::access(path.c_str(), R_OK) != 0) return "cannot be read";
    return {};
}

std::string fileURI(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

struct Probe {
    std::string failure;
    std::optional<double> duration;
    bool stalled = false;
};

// A parser that estimates the length from the bit rate (MP3 without a header that says it) may
// not know it yet when the first buffer prerolls; it says so once it has read more of the file.
constexpr GstClockTime kDurationEstimateWait = GST_SECOND;

std::optional<double> prerolledDuration(GstElement* playbin) {
    gint64 length = 0;
    if (!gst_element_query_duration(playbin, GST_FORMAT_TIME, &length) || length <= 0) {
        GstBus* bus = gst_element_get_bus(playbin);
        if (GstMessage* message = gst_bus_timed_pop_filtered(bus, kDurationEstimateWait, GST_MESSAGE_DURATION_CHANGED))
            gst_message_unref(message);
        gst_object_unref(bus);
        if (!gst_element_query_duration(playbin, GST_FORMAT_TIME, &length) || length <= 0) return std::nullopt;
    }
    return double(length) / double(GST_SECOND);
}

// Prerolls the file into a sink that keeps no time, waiting a bounded time without running the
// run loop, then reads what the bus said: playbin3 reports success for a file it has no decoder
// for and posts the missing plugin instead, so the messages decide.
Probe probeOnce(SoundContext& context, const std::string& uri, GstClockTime timeout) {
    ElementPtr playbin = makePlaybin(context, uri, {}, true);
    if (!playbin) return {"playbin3 is not installed", std::nullopt};
    Probe result;
    const GstStateChangeReturn change = gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
    const GstStateChangeReturn settled =
        change == GST_STATE_CHANGE_FAILURE ? change : gst_element_get_state(playbin.get(), nullptr, nullptr, timeout);
    GstBus* bus = gst_element_get_bus(playbin.get());
    bool audio = true;
    while (GstMessage* message = gst_bus_pop(bus)) {
        if (std::string reason = failureReason(message); !reason.empty() && result.failure.empty())
            result.failure = reason;
        if (lacksAudio(message)) audio = false;
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (result.failure.empty() && !audio) result.failure = "the file holds no audio";
    if (result.failure.empty() && settled == GST_STATE_CHANGE_FAILURE) result.failure = "the file cannot be played";
    if (result.failure.empty() && settled == GST_STATE_CHANGE_ASYNC) {
        result.failure = "the file does not preroll within " + std::to_string(timeout / GST_SECOND) + " seconds";
        result.stalled = true;
    }
    if (result.failure.empty()) result.duration = prerolledDuration(playbin.get());
    takeDown(std::move(playbin));
    return result;
}

Probe probe(SoundContext& context, const std::string& uri) {
    Probe first = probeOnce(context, uri, kFirstLoadTimeout);
    return first.stalled ? probeOnce(context, uri, kSecondLoadTimeout) : first;
}

class GStreamerSounds : public Sounds {
public:
    GStreamerSounds(RunLoop& runLoop, const Bundle& bundle, SoundOutput output)
        : context_(std::make_shared<SoundContext>(SoundContext{runLoop, output, bundle.name()})),
          resources_(bundle.resourcesPath()) {}

    std::shared_ptr<Sound> soundWithContentsOfFile(const std::string& path) override { return load(path, path); }

    std::shared_ptr<Sound> soundNamed(const std::string& name) override {
        const std::optional<std::filesystem::path> file = findSoundFile(name, resources_);
        if (!file) {
            log::write("Sound: " + name + ": no sound of that name in the bundle or the sound theme");
            return nullptr;
        }
        return load(file->string(), name + " (" + file->string() + ")");
    }

private:
    // label: the sound's text as the script wrote it, with the file a name found.
    std::shared_ptr<Sound> load(const std::string& path, const std::string& label) {
        if (std::string reason = unusableFileReason(path); !reason.empty()) return refuse(label, reason);
        const std::string uri = fileURI(path);
        if (uri.empty()) return refuse(label, "the path cannot be made an address");
        if (!ensureGStreamer(*context_)) return refuse(label, "GStreamer does not start");
        Probe result = probe(*context_, uri);
        if (!result.failure.empty()) return refuse(label, result.failure);
        return std::make_shared<GStreamerSound>(context_, path, uri, result.duration);
    }

    static std::shared_ptr<Sound> refuse(const std::string& label, const std::string& reason) {
        log::write("Sound: " + label + ": " + reason);
        return nullptr;
    }

    std::shared_ptr<SoundContext> context_;
    std::filesystem::path resources_;
};

}  // namespace

std::unique_ptr<Sounds> createGStreamerSounds(RunLoop& runLoop, const Bundle& bundle, SoundOutput output) {
    return std::make_unique<GStreamerSounds>(runLoop, bundle, output);
}

}  // namespace sound
}  // namespace kestrune::platform
