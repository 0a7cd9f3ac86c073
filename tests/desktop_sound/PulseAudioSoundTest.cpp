// Sounds on the desktop's audio output, against a private PulseAudio server with a null sink:
// the streams the server sees, what it hears, and a server that dies mid-play. They need no
// display; the server lives in the test's own runtime folder.
#include <signal.h>

#include <optional>

#include "support/PulseAudioServer.h"
#include "support/SoundFiles.h"

namespace kestrune::testing {
namespace {

using platform::Sound;
using platform::sound::SoundOutput;

// Each test has a server of its own, started in SetUp and not in the constructor, so that a
// machine without PulseAudio skips before anything is launched. The tests compare what the sound
// was told with what the server reports.
class PulseAudioSoundTest : public SoundTest {
protected:
    PulseAudioSoundTest() : SoundTest(SoundOutput::Desktop) {}

    void SetUp() override {
        if (!pulseAudioInstalled()) GTEST_SKIP() << "PulseAudio is not installed";
        server_.emplace(folder());
        ASSERT_TRUE(server_->waitUntilReady()) << "the server does not start";
    }

    std::string sinkInputs() { return PulseAudioServer::sinkInputs(); }
    // The server learns of a play, pause or stop a little after the call, so its list is polled
    // until it fits instead of being read once.
    bool waitForSinkInputs(const std::function<bool(const std::string&)>& predicate, double timeout = 5) {
        return pollUntil([&] { return predicate(sinkInputs()); }, timeout);
    }

    // What the null sink played while the sound played to its end, as 8 kHz mono samples.
    std::vector<std::int16_t> hear(Sound& sound, const std::string& name) {
        const fs::path recording = folder() / name;
        pid_t recorder = spawnProgram({"parecord", "--device=heard.monitor", "--raw", "--format=s16le", "--rate=8000",
                                "--channels=1", "--latency-msec=20", recording.string()},
                               folder() / "parecord.log");
        // The recorder must be connected before the sound starts, or the beginning would be
        // missing from the recording.
        EXPECT_TRUE(pollUntil([] { return commandOutput("pactl list source-outputs").find("parecord") != std::string::npos; }, 5));
        EXPECT_TRUE(playToTheEnd(sound));
        // The extra 0.2 seconds let the last samples reach the recorder, which was asked for a
        // latency of 20 ms, before SIGINT ends it.
        loop().runFor(0.2);
        endProgram(recorder, SIGINT);
        return readSamples(recording);
    }

    std::optional<PulseAudioServer> server_;
};

// Widening to int before abs matters for the lowest sample: -32768 becomes 32768, which 16 bits
// cannot hold. No samples give 0.
int peak(const std::vector<std::int16_t>& samples) {
    int highest = 0;
    for (std::int16_t s : samples) highest = std::max(highest, std::abs(int(s)));
    return highest;
}

TEST_F(PulseAudioSoundTest, EachPlayingSoundIsAStreamNamedForTheApplicationAndTheSound) {
    auto sound = load(makeTone(folder() / "tone.wav", 3));
    ASSERT_NE(sound, nullptr);
    // The quotes in the name show that it reaches the server whole; the listing prints them with
    // backslashes, as the check below expects.
    sound->setName("Build \"done\"");
    sound->play();
    ASSERT_TRUE(waitForSinkInputs([](const std::string& s) { return s.find("Corked: no") != std::string::npos; }))
        << sinkInputs();
    const std::string stream = sinkInputs();
    EXPECT_NE(stream.find("application.name = \"Chime\""), std::string::npos) << stream;
    EXPECT_NE(stream.find("media.name = \"Build \\\"done\\\"\""), std::string::npos) << stream;
    // A pause corks the stream and leaves it open, so the listing goes from "Corked: no" to "yes"
    // and back; stop() is what makes the sink input go away.
    sound->pause();
    EXPECT_TRUE(waitForSinkInputs([](const std::string& s) { return s.find("Corked: yes") != std::string::npos; }))
        << sinkInputs();
    sound->resume();
    EXPECT_TRUE(waitForSinkInputs([](const std::string& s) { return s.find("Corked: no") != std::string::npos; }));
    sound->stop();
    EXPECT_TRUE(waitForSinkInputs([](const std::string& s) { return s.find("Sink Input") == std::string::npos; }))
        << "stopping closes the stream";
}

TEST_F(PulseAudioSoundTest, TheServerHearsTheSoundAtItsVolume) {
    auto sound = load(makeTone(folder() / "tone.wav", 0.6, 0.8));
    ASSERT_NE(sound, nullptr) << (lines().empty() ? "" : lines().back());
    // The tone is made at 0.8 of full scale, so a peak near 0.8 * 32767, about 26214, is expected,
    // give or take 3277.
    const int full = peak(hear(*sound, "full.raw"));
    sound->setVolume(0.25);
    const int quarter = peak(hear(*sound, "quarter.raw"));
    // The server may resample the tone, and a resampled sine's peak overshoots a little.
    EXPECT_NEAR(full, 0.8 * 32767, 0.1 * 32767);
    // The ratio is measured against the first recording and not against the ideal peak, so an
    // overshoot common to both cancels out. With full at 26000, a quarter from 5720 to 7280
    // passes.
    EXPECT_NEAR(double(quarter) / double(full), 0.25, 0.03);
}

TEST_F(PulseAudioSoundTest, AServerThatDiesMidPlayEndsTheSound) {
    auto sound = load(makeTone(folder() / "tone.wav", 5));
    ASSERT_NE(sound, nullptr) << (lines().empty() ? "" : lines().back());
    bool finished = false;
    sound->setFinishCallback([&](Sound&) { finished = true; });
    sound->play();
    ASSERT_TRUE(waitForSinkInputs([](const std::string& s) { return s.find("Sink Input") != std::string::npos; }));
    // SIGKILL gives the server no chance to close its streams, so the sound has to end on the lost
    // connection alone.
    server_->kill(SIGKILL);
    // The wait of 3 seconds is shorter than the 5-second tone, so the callback is expected from
    // the server's death and not from the tone running out.
    EXPECT_TRUE(loop().runUntil([&] { return finished; }, 3));
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_TRUE(logged("Sound: ")) << (lines().empty() ? "" : lines().back());
}

// Without a sound server or an audio device, sounds play silently in real time.
class NoAudioOutputTest : public SoundTest {
protected:
    NoAudioOutputTest() : SoundTest(SoundOutput::Desktop) {}
};

TEST_F(NoAudioOutputTest, SoundsPlaySilentlyAndSaySoOnce) {
    if (fs::exists("/dev/snd")) GTEST_SKIP() << "this machine has sound devices";
    // Without this, the client library could start a server by itself and the sound would find an
    // output after all.
    writeFile(folder() / "client.conf", "autospawn = no\n");
    setenv("PULSE_CLIENTCONFIG", (folder() / "client.conf").c_str(), 1);
    auto sound = load(makeTone(folder() / "tone.wav", 0.4));
    ASSERT_NE(sound, nullptr);
    sound->play();
    // Half of the 0.4-second tone has passed, so a sound that skipped to its end for lack of an
    // output would fail here.
    loop().runFor(0.2);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(loop().runUntil([&] { return !sound->isPlaying(); }, 2));
    // The second play is there for the count below: the message must not come again.
    ASSERT_TRUE(playToTheEnd(*sound));
    EXPECT_EQ(loggedCount("Sound: no audio output found; sounds play silently"), 1u);
}

}  // namespace
}  // namespace kestrune::testing
