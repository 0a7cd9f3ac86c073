#include "platform/common/sound/GStreamerSound.h"

#include <algorithm>
#include <cmath>

#include "Library/Log.h"

namespace kestrune::platform::sound {

namespace {

// Now and then a playbin3 never prerolls, with no error (about one in a hundred here, GStreamer
// 1.22): after the first wait a second pipeline is tried, and after the second the sound is given
// up, 5 seconds after the play, so no sound shows "playing" for ever.
constexpr double kFirstPrerollSeconds = 2.0;
constexpr double kSecondPrerollSeconds = 3.0;

gint64 nanoseconds(double seconds) { return gint64(std::llround(seconds * double(GST_SECOND))); }

}  // namespace

GStreamerSound::Pipeline::~Pipeline() {
    if (!playbin) return;
    removeBusWatch(playbin.get());
    takeDown(std::move(playbin));
}

GStreamerSound::GStreamerSound(std::shared_ptr<SoundContext> context, std::string path, std::string uri,
                               std::optional<double> duration)
    : context_(std::move(context)), path_(std::move(path)), uri_(std::move(uri)), duration_(duration) {}

GStreamerSound::~GStreamerSound() { releasePipeline(); }

void GStreamerSound::releasePipeline(bool failed) {
    if (!pipeline_) return;
    if (!prerolled_ && !failed) {
        removeBusWatch(pipeline_->playbin.get());
        retirePipeline(*context_, std::move(pipeline_->playbin));
    }
    pipeline_.reset();
}

bool GStreamerSound::startPipeline() {
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin = makePlaybin(*context_, uri_, name_.empty() ? path_ : name_, false);
    if (!pipeline->playbin) {
        log::write("Sound: " + name_ + ": playbin3 is not installed");
        return false;
    }
    g_object_set(pipeline->playbin.get(), "volume", volume_, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline->playbin.get());
    gst_bus_add_watch(bus, &GStreamerSound::onBusMessage, this);
    gst_object_unref(bus);
    prerolled_ = false;
    if (startPosition_ > 0 && !pendingPosition_) pendingPosition_ = startPosition_;
    // A sound that must seek first prerolls paused, so nothing from the start is heard.
    const bool startPaused = state_ == State::Paused || pendingPosition_ || loops_;
    const GstState target = startPaused ? GST_STATE_PAUSED : GST_STATE_PLAYING;
    if (gst_element_set_state(pipeline->playbin.get(), target) == GST_STATE_CHANGE_FAILURE) {
        // The bus holds the reason; read it before the pipeline goes.
        std::string reason = "the pipeline does not start";
        GstBus* failedBus = gst_element_get_bus(pipeline->playbin.get());
        while (GstMessage* message = gst_bus_pop(failedBus)) {
            if (std::string why = failureReason(message); !why.empty()) reason = why;
            gst_message_unref(message);
        }
        gst_object_unref(failedBus);
        log::write("Sound: " + name_ + ": " + reason);
        return false;
    }
    pipeline_ = std::move(pipeline);
    prerollDeadline_ = context_->runLoop.performAfterDelay(retried_ ? kSecondPrerollSeconds : kFirstPrerollSeconds,
                                                           [this] { prerollOverdue(); });
    return true;
}

void GStreamerSound::prerollOverdue() {
    if (prerolled_) return;
    if (retried_) return end("no sound within 5 seconds of playing; given up");
    retried_ = true;
    const std::optional<double> position = pendingPosition_;
    releasePipeline();
    pendingPosition_ = position;
    if (!startPipeline()) end();
}

void GStreamerSound::play() {
    if (state_ == State::Paused) return resume();
    if (state_ == State::Playing) return;
    if (!ensureGStreamer(*context_)) return;
    state_ = State::Playing;
    retried_ = false;
    if (!startPipeline()) {
        state_ = State::Stopped;
        pendingPosition_.reset();
        postFinish();
    }
}

void GStreamerSound::pause() {
    if (state_ != State::Playing) return;
    state_ = State::Paused;
    // Paused, the sink would hold the stream the next round's seek waits for: the pause comes
    // once that seek is done.
    if (roundSeeksInFlight_ == 0) gst_element_set_state(pipeline_->playbin.get(), GST_STATE_PAUSED);
}

void GStreamerSound::resume() {
    if (state_ != State::Paused) return;
    state_ = State::Playing;
    if (roundSeeksInFlight_ == 0) gst_element_set_state(pipeline_->playbin.get(), GST_STATE_PLAYING);
}

void GStreamerSound::stop() {
    if (state_ == State::Stopped) {
        startPosition_ = 0;
        return;
    }
    end();
}

void GStreamerSound::end(const std::string& failure) {
    if (!failure.empty()) log::write("Sound: " + name_ + ": " + failure);
    const bool wasActive = state_ != State::Stopped;
    state_ = State::Stopped;
    releasePipeline(!failure.empty());
    prerollDeadline_.reset();
    prerolled_ = false;
    pendingPosition_.reset();
    startPosition_ = 0;
    if (wasActive) postFinish();
}

void GStreamerSound::postFinish() {
    // A later turn of the run loop, so the callback may free this sound and never runs inside
    // the call that stopped it.
    std::weak_ptr<GStreamerSound> weak = weak_from_this();
    finishNotice_ = context_->runLoop.performAfterDelay(0, [weak] {
        std::shared_ptr<GStreamerSound> self = weak.lock();
        if (!self || !self->finishCallback_) return;
        auto callback = self->finishCallback_;
        callback(*self);
    });
}

void GStreamerSound::setLoops(bool loops) {
    if (loops == loops_) return;
    loops_ = loops;
    // A running sound switches to segment seeks from where it is, so its end loops.
    if (loops && pipeline_ && prerolled_) seekTo(currentTime(), true);
}

void GStreamerSound::setVolume(double volume) {
    if (std::isnan(volume)) return;
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (pipeline_) g_object_set(pipeline_->playbin.get(), "volume", volume_, nullptr);
}

void GStreamerSound::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    seconds = std::max(seconds, 0.0);
    if (!pipeline_) {
        startPosition_ = seconds;
        return;
    }
    if (duration_ && seconds >= *duration_) return end();
    if (!prerolled_) {
        pendingPosition_ = seconds;
        gst_element_set_state(pipeline_->playbin.get(), GST_STATE_PAUSED);  // until the seek is done
        return;
    }
    seekTo(seconds, true);
}

double GStreamerSound::currentTime() const {
    if (!pipeline_) return startPosition_;
    if (!prerolled_) return pendingPosition_.value_or(0);
    gint64 position = 0;
    if (!gst_element_query_position(pipeline_->playbin.get(), GST_FORMAT_TIME, &position) || position < 0) return 0;
    return double(position) / double(GST_SECOND);
}

void GStreamerSound::seekTo(double seconds, bool flush) {
    int flags = GST_SEEK_FLAG_ACCURATE;
    if (flush) flags |= GST_SEEK_FLAG_FLUSH;
    if (loops_) flags |= GST_SEEK_FLAG_SEGMENT;
    gst_element_seek(pipeline_->playbin.get(), 1.0, GST_FORMAT_TIME, GstSeekFlags(flags), GST_SEEK_TYPE_SET,
                     nanoseconds(seconds), GST_SEEK_TYPE_NONE, gint64(GST_CLOCK_TIME_NONE));
}

gboolean GStreamerSound::onBusMessage(GstBus*, GstMessage* message, gpointer self) {
    static_cast<GStreamerSound*>(self)->handleMessage(message);
    return G_SOURCE_CONTINUE;
}

void GStreamerSound::handleMessage(GstMessage* message) {
    if (!pipeline_) return;
    if (std::string reason = failureReason(message); !reason.empty()) return end(reason);
    if (lacksAudio(message)) return end("the file holds no audio");
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        if (!prerolled_) prerolled();
        break;
    case GST_MESSAGE_EOS: reachedEnd(false); break;
    case GST_MESSAGE_SEGMENT_DONE: reachedEnd(true); break;
    default: break;
    }
}

void GStreamerSound::prerolled() {
    prerolled_ = true;
    prerollDeadline_.reset();
    noteSilentOutput(*context_, pipeline_->playbin.get());
    gint64 length = 0;
    if (gst_element_query_duration(pipeline_->playbin.get(), GST_FORMAT_TIME, &length) && length > 0)
        duration_ = double(length) / double(GST_SECOND);
    const std::optional<double> position = std::exchange(pendingPosition_, std::nullopt);
    if (position && duration_ && *position >= *duration_) return end();
    if (position || loops_) seekTo(position.value_or(0), true);
    if (state_ == State::Playing) gst_element_set_state(pipeline_->playbin.get(), GST_STATE_PLAYING);
}

// The next round of a looping sound. After a segment, a seek that does not flush follows on
// without a gap; it waits for the demuxer's stream lock, which its thread holds until the queues
// downstream take the segment's end, so it runs on GStreamer's own pool and the run loop never
// waits. It is only safe while the pipeline plays: paused, the sink holds the stream and the
// seek, holding the state lock, would wait for ever (measured). Otherwise, and after a plain end
// of stream, a flushing seek starts the round, with a short gap.
void GStreamerSound::reachedEnd(bool segmentDone) {
    if (!loops_) return end();
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_->playbin.get(), &current, &pending, 0);
    if (!segmentDone || current != GST_STATE_PLAYING || pending != GST_STATE_VOID_PENDING) return seekTo(0, true);
    ++roundSeeksInFlight_;
    gst_element_call_async(pipeline_->playbin.get(), &GStreamerSound::seekNextRound, new WeakSound(weak_from_this()),
                           &GStreamerSound::deleteWeakSound);
}

// On GStreamer's pool. The seek may outlive the sound and the run loop object (a pipeline taken
// down at exit), so it reports through the main context itself, which lives as long as the process.
void GStreamerSound::seekNextRound(GstElement* playbin, gpointer sound) {
    gst_element_seek(playbin, 1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_ACCURATE),
                     GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, gint64(GST_CLOCK_TIME_NONE));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer weak) {
            if (auto self = static_cast<WeakSound*>(weak)->lock()) self->roundSeekDone();
            return gboolean(G_SOURCE_REMOVE);
        },
        new WeakSound(*static_cast<WeakSound*>(sound)), &GStreamerSound::deleteWeakSound);
}

void GStreamerSound::deleteWeakSound(gpointer sound) { delete static_cast<WeakSound*>(sound); }

void GStreamerSound::roundSeekDone() {
    if (--roundSeeksInFlight_ > 0 || !pipeline_) return;
    if (state_ == State::Paused) gst_element_set_state(pipeline_->playbin.get(), GST_STATE_PAUSED);
}

}  // namespace kestrune::platform::sound
