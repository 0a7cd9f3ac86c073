#pragma once
// One sound on GStreamer. It holds a pipeline only while playing or paused: each playbin keeps
// descriptors even when idle, so a thousand idle pipelines would exhaust the limit. Bus messages
// arrive on the run loop (a bus watch on the main context), so no thread or lock of ours.

#include <memory>
#include <optional>
#include <string>

#include "platform/api/Handle.h"
#include "platform/api/Sounds.h"
#include "platform/common/sound/Gst.h"

namespace kestrune::platform::sound {

class GStreamerSound : public Sound, public std::enable_shared_from_this<GStreamerSound> {
public:
    GStreamerSound(std::shared_ptr<SoundContext> context, std::string path, std::string uri,
                   std::optional<double> duration);
    ~GStreamerSound() override;

    void setName(const std::string& name) override { name_ = name; }
    const std::string& name() const override { return name_; }
    const std::string& source() const override { return path_; }

    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool isPlaying() const override { return state_ == State::Playing; }
    bool isPaused() const override { return state_ == State::Paused; }

    void setLoops(bool loops) override;
    bool loops() const override { return loops_; }
    void setVolume(double volume) override;
    double volume() const override { return volume_; }
    void setCurrentTime(double seconds) override;
    double currentTime() const override;
    std::optional<double> duration() const override { return duration_; }

    void setFinishCallback(std::function<void(Sound&)> callback) override { finishCallback_ = std::move(callback); }

private:
    enum class State { Stopped, Playing, Paused };

    // The playbin with this sound's bus watch, released together.
    struct Pipeline {
        ElementPtr playbin;
        ~Pipeline();
    };

    bool startPipeline();
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void handleMessage(GstMessage* message);
    void prerolled();
    // A pipeline that has not prerolled in time is replaced once, then given up.
    void prerollOverdue();
    void reachedEnd(bool segmentDone);
    using WeakSound = std::weak_ptr<GStreamerSound>;
    static void seekNextRound(GstElement* playbin, gpointer sound);
    static void deleteWeakSound(gpointer sound);
    // The next round's seek has returned on GStreamer's pool: a pause asked for meanwhile applies.
    void roundSeekDone();
    // Seeks the running pipeline; a looping sound seeks as a segment, so its end comes as
    // SEGMENT_DONE and the next round starts without a gap.
    void seekTo(double seconds, bool flush);
    // Back to stopped at the start, the pipeline gone, and the finish posted when it had been
    // playing or paused.
    void end(const std::string& failure = {});
    void postFinish();
    // A failed pipeline's threads have stopped, so it goes at once even before prerolling.
    void releasePipeline(bool failed = false);

    std::shared_ptr<SoundContext> context_;
    std::string path_;
    std::string uri_;
    std::optional<double> duration_;
    std::string name_;
    std::function<void(Sound&)> finishCallback_;

    State state_ = State::Stopped;
    std::unique_ptr<Pipeline> pipeline_;
    bool prerolled_ = false;
    std::optional<double> pendingPosition_;  // set before the pipeline prerolled
    double startPosition_ = 0;               // where a stopped sound starts next
    bool loops_ = false;
    double volume_ = 1.0;
    bool retried_ = false;
    int roundSeeksInFlight_ = 0;  // next-round seeks running on GStreamer's pool
    Handle prerollDeadline_;
    Handle finishNotice_;
};

}  // namespace kestrune::platform::sound
