// A "Play" command restarting a loaded short WAV, timed to its first buffer at a fakesink (the
// handoff signal), beside a bare playbin3 doing the same restart (a fresh pipeline from the
// file to the first buffer), in one run, with the ratio of the two.
//
// Now and then a playbin3 here never prerolls, with no error (GStreamer 1.22, both sides alike).
// Such a restart is given up after two seconds, counted as "stalls" and timed as the mean of
// the others, so the figures stay those of restarts that played.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "Library/value/Descriptor.h"
#include "Library/value/FourCharCode.h"
#include "bench/support/BenchHost.h"
#include "bench/support/RatioReporter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<bool> gFirstBuffer{false};

// "kestrunebenchsink": a bin around a fakesink that reports its first buffer, so the host's
// pipelines can be given it by name through KESTRUNE_AUDIO_SINK.
struct BenchSink {
    GstBin parent;
};
struct BenchSinkClass {
    GstBinClass parent_class;
};
G_DEFINE_TYPE(BenchSink, bench_sink, GST_TYPE_BIN)

void onHandoff(GstElement*, GstBuffer*, GstPad*, gpointer) { gFirstBuffer.store(true); }

void bench_sink_init(BenchSink* self) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), nullptr);
    gst_bin_add(GST_BIN(self), sink);
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_element_add_pad(GST_ELEMENT(self), gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
}

void bench_sink_class_init(BenchSinkClass* klass) {
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Bench sink", "Sink/Audio",
                                          "A fakesink that reports its first buffer", "Kestrune");
}

bool waitForFirstBuffer() {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!gFirstBuffer.load())
        if (Clock::now() > end) return false;
        else std::this_thread::yield();
    return true;
}

// Times one restart; a stalled one counts and takes the mean of those before it.
class RestartTimes {
public:
    explicit RestartTimes(benchmark::State& state) : state_(state) {}
    ~RestartTimes() { state_.counters["stalls"] = double(stalls_); }
    void record(Clock::time_point start, bool played) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (played) {
            sum_ += seconds;
            ++played_;
        } else {
            ++stalls_;
        }
        state_.SetIterationTime(played || played_ == 0 ? seconds : sum_ / double(played_));
    }

private:
    benchmark::State& state_;
    double sum_ = 0;
    int played_ = 0;
    int stalls_ = 0;
};

struct Fixture {
    Fixture() {
        gst_init(nullptr, nullptr);
        gst_element_register(nullptr, "kestrunebenchsink", GST_RANK_NONE, bench_sink_get_type());
        setenv("KESTRUNE_AUDIO_SINK", "kestrunebenchsink", 1);
        std::string pattern = (fs::temp_directory_path() / "kestrune-sound-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        wav = folder / "short.wav";
        const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 0.2 sine 440";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    fs::path wav;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

kestrune::bench::BenchHost& benchHost() {
    static kestrune::bench::BenchHost host("function doInit() { return {}; }");
    return host;
}

void BM_PlayCommandRestart(benchmark::State& state) {
    auto& host = benchHost();
    const auto request = kestrune::Descriptor::userRecord({{"sound", kestrune::Descriptor::text(fixture().wav.string())}});
    auto& events = host.delegate().eventManager();
    const auto play = kestrune::fourCC("Play"), soundID = kestrune::fourCC("Snd_");
    events.send(play, soundID, request);  // loaded once
    RestartTimes times(state);
    for (auto _ : state) {
        gFirstBuffer = false;
        const auto start = Clock::now();
        events.send(play, soundID, request);
        times.record(start, waitForFirstBuffer());
        host.delegate().platform().runLoop().runFor(0.002);  // the bus messages of the run
    }
}
BENCHMARK(BM_PlayCommandRestart)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_BarePlaybin3Restart(benchmark::State& state) {
    gchar* uri = g_filename_to_uri(fixture().wav.c_str(), nullptr, nullptr);
    GstElement* previous = nullptr;
    // Taken down on GStreamer's pool, as the host does: at once on the calling thread, a playbin3
    // now and then deadlocks in its typefind thread.
    auto takeDown = [](GstElement*& playbin) {
        if (!playbin) return;
        gst_element_call_async(
            playbin, [](GstElement* element, gpointer) { gst_element_set_state(element, GST_STATE_NULL); }, nullptr,
            nullptr);
        gst_object_unref(std::exchange(playbin, nullptr));
    };
    RestartTimes times(state);
    for (auto _ : state) {
        gFirstBuffer = false;
        const auto start = Clock::now();
        takeDown(previous);  // a restart ends the playing pipeline, as the command's stop does
        previous = gst_element_factory_make("playbin3", nullptr);
        g_object_set(previous, "uri", uri, "audio-sink", gst_element_factory_make("kestrunebenchsink", nullptr),
                     "flags", 0x2 | 0x10, nullptr);
        gst_element_set_state(previous, GST_STATE_PLAYING);
        times.record(start, waitForFirstBuffer());
    }
    takeDown(previous);
    g_free(uri);
}
BENCHMARK(BM_BarePlaybin3Restart)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    fixture();
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_PlayCommandRestart/iterations:100/manual_time", "BM_BarePlaybin3Restart/iterations:100/manual_time"}});
}
