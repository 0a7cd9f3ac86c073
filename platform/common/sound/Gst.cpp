/*
 * Builds playbin3 pipelines, picks the sink each one plays into, reads their bus messages and
 * disposes of them. makePlaybin depends on ensureGStreamer having succeeded first. A pipeline that
 * has prerolled can go straight to takeDown, while one that has not goes through retirePipeline,
 * which parks it in the context until a message or the deadline releases it. The context also
 * carries the start-up result and the flags that limit some log lines to one.
 */
#include "platform/common/sound/Gst.h"

#include <gst/pbutils/pbutils.h>

#include <cstdlib>
#include <mutex>

#include "Library/Log.h"

namespace kestrune::platform::sound {

namespace {

// playbin3's GstPlayFlags: audio, with the volume applied in software, and neither video nor
// subtitles, so a movie never opens a window.
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagSoftVolume = 1u << 4;

// With sync on, fakesink waits on the clock for each buffer, so a silent sound still lasts its
// full length. With sync off it swallows data as fast as it arrives, which suits a probe.
GstElement* discardingSink(bool sync) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) g_object_set(sink, "sync", gboolean(sync), nullptr);
    return sink;
}

GstElement* sinkFromVariable(SoundContext& context, const char* description) {
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description, TRUE, &error);
    // The parser can hand back an element and an error together. Such a sink counts as unusable
    // and is released before the discarding one takes its place.
    if (sink && !error) return sink;
    if (sink) gst_object_unref(sink);
    if (!context.loggedSinkVariable) {
        context.loggedSinkVariable = true;
        log::write(std::string("Sound: KESTRUNE_AUDIO_SINK '") + description + "' is not usable (" +
                   (error ? error->message : "no element") + "); sounds play silently");
    }
    g_clear_error(&error);
    return discardingSink(true);
}

GstElement* outputSink(SoundContext& context) {
    // An empty variable counts as unset.
    if (const char* description = std::getenv("KESTRUNE_AUDIO_SINK"); description && *description)
        return sinkFromVariable(context, description);
    if (context.output == SoundOutput::Desktop) return gst_element_factory_make("autoaudiosink", nullptr);
    return discardingSink(true);
}

// taginject reads "title=VALUE" as a structure field, so the value is quoted and escaped.
std::string titleTag(const std::string& title) {
    // For example, the title My "A" becomes title="My \"A\"". Without the backslashes the inner
    // quote would end the value early.
    std::string quoted = "title=\"";
    for (char c : title) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

bool ensureGStreamer(SoundContext& context) {
    // Both outcomes are remembered, so a failed start is neither tried nor logged again for this
    // context.
    if (context.initialised) return true;
    if (context.initFailed) return false;
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        context.initFailed = true;
        log::write(std::string("Sound: GStreamer does not start: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return false;
    }
    // The missing-plugin helpers that failureReason calls need this library initialised.
    gst_pb_utils_init();
    // The sound server shows streams under the application's name; GLib allows setting it once.
    static std::once_flag named;
    // The flag belongs to the process while the context's flags belong to one context, so a second
    // context still initialises but leaves the name as it is.
    std::call_once(named, [&] {
        if (!context.applicationName.empty()) g_set_application_name(context.applicationName.c_str());
    });
    context.initialised = true;
    return true;
}

ElementPtr makePlaybin(SoundContext& context, const std::string& uri, const std::string& title, bool forProbe) {
    ElementPtr playbin(gst_element_factory_make("playbin3", nullptr));
    if (!playbin) return nullptr;
    g_object_set(playbin.get(), "uri", uri.c_str(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    // The playbin takes over the sink's floating reference, so nothing is released here. The same
    // holds for the audio filter below.
    if (GstElement* sink = forProbe ? discardingSink(false) : outputSink(context))
        g_object_set(playbin.get(), "audio-sink", sink, nullptr);
    if (!forProbe) {
        // The title is optional: without the taginject plugin the sound still plays.
        if (GstElement* tags = gst_element_factory_make("taginject", nullptr)) {
            g_object_set(tags, "tags", titleTag(title).c_str(), nullptr);
            g_object_set(playbin.get(), "audio-filter", tags, nullptr);
        }
    }
    return playbin;
}

std::string failureReason(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        return reason;
    }
    // A missing decoder is announced by an element message, not by an error, so it needs its own
    // test.
    if (gst_is_missing_plugin_message(message)) {
        gchar* description = gst_missing_plugin_message_get_description(message);
        std::string reason = std::string("no decoder installed: ") + (description ? description : "unknown");
        g_free(description);
        return reason;
    }
    return {};
}

// A message of another type says nothing about the streams and gives false, so a caller may pass
// in whatever the bus holds.
bool lacksAudio(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_COLLECTION) return false;
    GstStreamCollection* collection = nullptr;
    gst_message_parse_stream_collection(message, &collection);
    if (!collection) return false;
    bool audio = false;
    // Stream types are bit flags, hence the mask. The streams are borrowed from the collection,
    // and only the collection itself is released.
    for (guint i = 0; i < gst_stream_collection_get_size(collection); ++i)
        if (gst_stream_get_stream_type(gst_stream_collection_get_stream(collection, i)) & GST_STREAM_TYPE_AUDIO)
            audio = true;
    gst_object_unref(collection);
    return !audio;
}

void removeBusWatch(GstElement* playbin) {
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
}

void takeDown(ElementPtr playbin) {
    // The pool holds its own reference until the call has run.
    gst_element_call_async(
        playbin.get(), [](GstElement* element, gpointer) { gst_element_set_state(element, GST_STATE_NULL); }, nullptr,
        nullptr);
}

// The watch goes first, so no later message of this pipeline is dispatched. Removing it also frees
// the RetiringWatch through the watch's destroy function.
RetiringPipeline::~RetiringPipeline() {
    removeBusWatch(playbin.get());
    takeDown(std::move(playbin));
}

namespace {

struct RetiringWatch {
    SoundContext* context;
    RetiringPipeline* pipeline;
};

// Compares addresses without following the pointer, and does nothing when no entry matches.
// Erasing the entry runs ~RetiringPipeline.
void forget(SoundContext& context, RetiringPipeline* pipeline) {
    std::erase_if(context.retiring, [pipeline](const auto& held) { return held.get() == pipeline; });
}

gboolean onRetiringMessage(GstBus*, GstMessage* message, gpointer data) {
    const auto* watch = static_cast<RetiringWatch*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    // Preroll finished, failure and end of stream each end the wait. forget then removes the very
    // watch being dispatched; GLib keeps its data until this callback returns.
    if (type == GST_MESSAGE_ASYNC_DONE || type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS)
        forget(*watch->context, watch->pipeline);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void retirePipeline(SoundContext& context, ElementPtr playbin) {
    gst_element_set_state(playbin.get(), GST_STATE_PAUSED);  // a new target only: no pad goes down
    // A bus accepts one watch only, so the caller must have removed its own before retiring the
    // playbin. The raw pointer stays valid when the unique_ptr moves into the list, because the
    // object itself does not move.
    auto retiring = std::make_unique<RetiringPipeline>();
    RetiringPipeline* pipeline = retiring.get();
    GstBus* bus = gst_element_get_bus(playbin.get());
    gst_bus_add_watch_full(bus, G_PRIORITY_DEFAULT, &onRetiringMessage, new RetiringWatch{&context, pipeline},
                           [](gpointer data) { delete static_cast<RetiringWatch*>(data); });
    gst_object_unref(bus);
    pipeline->playbin = std::move(playbin);
    pipeline->deadline = context.runLoop.performAfterDelay(5.0, [&context, pipeline] { forget(context, pipeline); });
    context.retiring.push_back(std::move(retiring));
}

void noteSilentOutput(SoundContext& context, GstElement* playbin) {
    if (context.loggedNoAudio || context.output != SoundOutput::Desktop || std::getenv("KESTRUNE_AUDIO_SINK")) return;
    GstElement* sink = nullptr;
    g_object_get(playbin, "audio-sink", &sink, nullptr);
    if (!sink) return;
    // autoaudiosink is a bin around the sink it chose, so the child's name shows whether it fell
    // back. If that child is absent the flag stays clear and a later call looks again.
    if (GST_IS_BIN(sink)) {
        if (GstElement* fallback = gst_bin_get_by_name(GST_BIN(sink), "fake-audio-sink")) {
            context.loggedNoAudio = true;
            log::write("Sound: no audio output found; sounds play silently");
            gst_object_unref(fallback);
        }
    }
    gst_object_unref(sink);
}

}  // namespace kestrune::platform::sound
