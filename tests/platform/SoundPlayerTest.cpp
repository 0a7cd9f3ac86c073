// The GStreamer sound facility with real files: what loads, what arrives at the sink, positions,
// loops, ends, and what loaded sounds cost.
#include <sys/stat.h>

#include "support/SoundFiles.h"

namespace kestrune::testing {
namespace {

using platform::Sound;

class SoundPlayerTest : public SoundTest {};

TEST_F(SoundPlayerTest, TheFormatsLoadWithTheirDuration) {
    struct Case {
        fs::path file;
        double tolerance;  // MP3 and AAC encoders pad the start
    };
    const Case cases[] = {{makeTone(folder() / "tone.wav", 0.5), 0.01},  {makeTone(folder() / "tone.aiff", 0.5), 0.01},
                          {makeTone(folder() / "tone.flac", 0.5), 0.01}, {makeTone(folder() / "tone.ogg", 0.5), 0.01},
                          {makeEncoded(folder() / "tone.opus", 0.5, "opusenc ! oggmux"), 0.03}, {makeTone(folder() / "tone.mp3", 0.5), 0.2},
                          {makeEncoded(folder() / "tone.m4a", 0.5, "voaacenc ! mp4mux"), 0.1},    {makeTone(folder() / "a b #1 %41 ü.wav", 0.5), 0.01}};
    for (const Case& c : cases) {
        auto sound = load(c.file);
        ASSERT_NE(sound, nullptr) << c.file;
        EXPECT_EQ(sound->source(), c.file.string());
        ASSERT_TRUE(sound->duration()) << c.file;
        EXPECT_NEAR(*sound->duration(), 0.5, c.tolerance) << c.file;
        EXPECT_FALSE(sound->isPlaying());
    }
}

TEST_F(SoundPlayerTest, WhatIsNoSoundIsRefusedAtOnceWithTheReason) {
    ASSERT_EQ(::mkfifo((folder() / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {folder() / "absent.wav", "no such file"},
        {writeFile(folder() / "empty.wav", ""), "an empty file"},
        {writeFile(folder() / "notes.wav", "just some text, not a sound\n"), "Sound: "},
        {folder(), "a folder"},
        {folder() / "fifo", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {makeTone(folder() / "tone.caf", 0.2), "no decoder installed: Apple Core Audio Format demuxer"},
    };
    for (const Case& c : cases) {
        lines().clear();
        EXPECT_EQ(load(c.path), nullptr) << c.path;
        ASSERT_EQ(lines().size(), 1u) << c.path;
        EXPECT_EQ(lines()[0].rfind("Sound: " + c.path.string() + ": ", 0), 0u) << lines()[0];
        EXPECT_TRUE(logged(c.reason)) << lines()[0];
    }
}

TEST_F(SoundPlayerTest, ANameThatFindsAFileLoadsItAndOneThatFindsNoneIsLogged) {
    const fs::path chime = makeTone(folder() / "Chime.app/Contents/Resources/chime.wav", 0.2);
    auto sound = sounds().soundNamed("chime");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->source(), chime.string());
    writeFile(folder() / "Chime.app/Contents/Resources/broken.wav", "no sound");
    EXPECT_EQ(sounds().soundNamed("broken"), nullptr);
    EXPECT_TRUE(logged("Sound: broken (" + (folder() / "Chime.app/Contents/Resources/broken.wav").string() + "): "));
    EXPECT_EQ(sounds().soundNamed("Klaxon"), nullptr);
    EXPECT_TRUE(logged("Sound: Klaxon: no sound of that name"));
}

TEST_F(SoundPlayerTest, TheSamplesArriveScaledByTheVolume) {
    const fs::path tone = makeTone(folder() / "tone.wav", 0.5);
    auto sound = load(tone);
    ASSERT_NE(sound, nullptr);
    const fs::path loud = recordToFile("loud.raw");
    ASSERT_TRUE(playToTheEnd(*sound));
    const fs::path quiet = recordToFile("quiet.raw");
    sound->setVolume(0.25);
    ASSERT_TRUE(playToTheEnd(*sound));
    const auto full = readSamples(loud);
    const auto scaled = readSamples(quiet);
    EXPECT_NEAR(double(full.size()), 4000, 100);
    EXPECT_NEAR(double(scaled.size()), 4000, 100);
    EXPECT_NEAR(rms(scaled) / rms(full), 0.25, 0.01);
    // Above 1 is not louder: GStreamer's own scale would amplify up to ten times.
    sound->setVolume(7);
    EXPECT_EQ(sound->volume(), 1.0);
    sound->setVolume(-1);
    EXPECT_EQ(sound->volume(), 0.0);
}

TEST_F(SoundPlayerTest, AStoppedSoundStartsWhereItsPositionWasSet) {
    auto sound = load(makeTone(folder() / "tone.wav", 1.0));
    ASSERT_NE(sound, nullptr);
    const fs::path out = recordToFile();
    sound->setCurrentTime(0.75);
    EXPECT_DOUBLE_EQ(sound->currentTime(), 0.75);
    ASSERT_TRUE(playToTheEnd(*sound));
    EXPECT_NEAR(double(readSamples(out).size()), 2000, 150);
    EXPECT_EQ(sound->currentTime(), 0) << "the end rewinds";
    sound->setCurrentTime(-3);
    EXPECT_EQ(sound->currentTime(), 0);
    sound->setCurrentTime(std::nan(""));
    EXPECT_EQ(sound->currentTime(), 0);
}

TEST_F(SoundPlayerTest, PlayingRunsInRealTimeAndEndsStopped) {
    auto sound = load(makeTone(folder() / "tone.wav", 0.6));
    ASSERT_NE(sound, nullptr);
    int finishes = 0;
    sound->setFinishCallback([&](Sound&) { ++finishes; });
    sound->play();
    EXPECT_TRUE(sound->isPlaying());
    // Measured from the first sample heard: a loaded machine may take a while to start the sink.
    ASSERT_TRUE(pollUntil([&] { return sound->currentTime() > 0; }, 2));
    const double startedAt = sound->currentTime();
    loop().runFor(0.3);
    EXPECT_NEAR(sound->currentTime() - startedAt, 0.3, 0.12);
    sound->pause();
    EXPECT_TRUE(sound->isPaused());
    EXPECT_FALSE(sound->isPlaying());
    const double pausedAt = sound->currentTime();
    loop().runFor(0.3);
    EXPECT_NEAR(sound->currentTime(), pausedAt, 0.02);
    sound->play();  // a paused sound resumes
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(loop().runUntil([&] { return finishes == 1; }, 3));
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(sound->currentTime(), 0);
    // Pause and resume do nothing on a stopped sound, and stopping it again calls no finish.
    sound->pause();
    sound->resume();
    sound->stop();
    loop().runFor(0.05);
    EXPECT_FALSE(sound->isPlaying() || sound->isPaused());
    EXPECT_EQ(finishes, 1);
}

TEST_F(SoundPlayerTest, StopAndAPositionBeyondTheEndFinishOnALaterTurn) {
    auto sound = load(makeTone(folder() / "tone.wav", 1.0));
    ASSERT_NE(sound, nullptr);
    int finishes = 0;
    sound->setFinishCallback([&](Sound&) { ++finishes; });
    sound->play();
    sound->stop();
    EXPECT_EQ(finishes, 0) << "never inside the call";
    loop().runFor(0.05);
    EXPECT_EQ(finishes, 1);
    // Set before the pipeline prerolled, applied once it has.
    sound->play();
    sound->setCurrentTime(0.8);
    EXPECT_TRUE(loop().runUntil([&] { return finishes == 2; }, 0.7));
    sound->play();
    loop().runFor(0.2);
    sound->setCurrentTime(5);
    EXPECT_FALSE(sound->isPlaying());
    loop().runFor(0.05);
    EXPECT_EQ(finishes, 3);
}

TEST_F(SoundPlayerTest, LoopsGoOnUntilSwitchedOff) {
    auto sound = load(makeTone(folder() / "tone.wav", 0.25));
    ASSERT_NE(sound, nullptr);
    int finishes = 0;
    sound->setFinishCallback([&](Sound&) { ++finishes; });
    sound->setLoops(true);
    sound->play();
    loop().runFor(0.9);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_EQ(finishes, 0);
    sound->setLoops(false);
    EXPECT_TRUE(loop().runUntil([&] { return finishes == 1; }, 1));
    // Switched on while playing, it loops from there on.
    sound->play();
    loop().runFor(0.1);
    sound->setLoops(true);
    loop().runFor(0.5);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_EQ(finishes, 1);
}

// Pausing, resuming and stopping at any moment of a round: once this deadlocked inside GStreamer
// (a seek from the run loop while the pipeline paused), and a stop at once after a play did too.
TEST_F(SoundPlayerTest, PausingAndStoppingALoopingSoundAtAnyMomentNeverHangs) {
    auto sound = load(makeTone(folder() / "tone.wav", 0.1));
    ASSERT_NE(sound, nullptr);
    sound->setLoops(true);
    sound->play();
    for (int i = 0; i < 40; ++i) {
        loop().runFor(0.013 * (i % 5));
        if (i % 7 == 6) {
            sound->stop();
            sound->play();
        } else {
            sound->isPlaying() ? sound->pause() : sound->resume();
        }
    }
    bool finished = false;
    sound->setFinishCallback([&](Sound&) { finished = true; });
    sound->stop();
    EXPECT_TRUE(loop().runUntil([&] { return finished; }, 1));
}

TEST_F(SoundPlayerTest, LoopingIsGapless) {
    auto sound = load(makeTone(folder() / "tone.wav", 0.25));
    ASSERT_NE(sound, nullptr);
    const fs::path out = recordToFile();
    sound->setLoops(true);
    sound->play();
    // The file sink keeps no time, so rounds follow as fast as they decode.
    ASSERT_TRUE(pollUntil([&] { return fs::exists(out) && fs::file_size(out) > 8 * 4000; }, 5));
    sound->stop();
    const auto samples = readSamples(out);
    // A gap would be a run of silence far longer than a sine's zero crossing.
    std::size_t longestQuiet = 0, quiet = 0;
    for (std::size_t i = 1000; i < samples.size(); ++i) {
        quiet = std::abs(samples[i]) < 200 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LT(longestQuiet, 20u);
}

TEST_F(SoundPlayerTest, TheFileIsReadAtEachPlay) {
    const fs::path file = makeTone(folder() / "tone.wav", 0.25);
    auto sound = load(file);
    ASSERT_NE(sound, nullptr);
    makeTone(folder() / "longer.wav", 0.75);
    fs::rename(folder() / "longer.wav", file);
    const fs::path out = recordToFile();
    ASSERT_TRUE(playToTheEnd(*sound));
    EXPECT_NEAR(double(readSamples(out).size()), 6000, 150);

    // Removed or damaged between plays, it finishes with the reason logged.
    fs::remove(file);
    lines().clear();
    EXPECT_TRUE(playToTheEnd(*sound, 3));
    EXPECT_TRUE(logged("Sound: "));
    writeFile(file, "garbage that no decoder reads");
    lines().clear();
    EXPECT_TRUE(playToTheEnd(*sound, 3));
    EXPECT_TRUE(logged("Sound: "));
    EXPECT_FALSE(sound->isPlaying());
}

TEST_F(SoundPlayerTest, AHeaderLongerThanItsDataPlaysWhatThereIs) {
    const fs::path tone = makeTone(folder() / "tone.wav", 1.0);
    fs::resize_file(tone, 44 + 4000 * 2);  // half the samples the header announces
    auto sound = load(tone);
    ASSERT_NE(sound, nullptr);
    const fs::path out = recordToFile();
    ASSERT_TRUE(playToTheEnd(*sound));
    EXPECT_NEAR(double(readSamples(out).size()), 4000, 150);
}

TEST_F(SoundPlayerTest, AnUnusableSinkVariableIsLoggedOnceAndPlaysSilently) {
    auto sound = load(makeTone(folder() / "tone.wav", 0.2));
    ASSERT_NE(sound, nullptr);
    setenv("KESTRUNE_AUDIO_SINK", "nosuchsink ! alsofake", 1);
    ASSERT_TRUE(playToTheEnd(*sound));
    ASSERT_TRUE(playToTheEnd(*sound));
    EXPECT_EQ(loggedCount("KESTRUNE_AUDIO_SINK"), 1u);
}

TEST_F(SoundPlayerTest, LoadedSoundsHoldNoPipeline) {
    const fs::path tone = makeTone(folder() / "tone.wav", 0.2);
    auto first = load(tone);  // GStreamer's own threads and descriptors start with the first
    ASSERT_NE(first, nullptr);
    loop().runFor(0.1);
    const std::size_t descriptors = countEntries("/proc/self/fd");
    const std::size_t threads = countEntries("/proc/self/task");
    std::vector<std::shared_ptr<Sound>> many;
    for (int i = 0; i < 300; ++i) many.push_back(load(tone));
    // Pipelines are taken down on GStreamer's pool, whose few threads come and go and which a
    // loaded machine lets fall behind: a margin for them, far below the two descriptors and
    // several threads each kept pipeline would cost.
    const bool settled = pollUntil(
        [&] {
            return countEntries("/proc/self/fd") <= descriptors + 16 && countEntries("/proc/self/task") <= threads + 16;
        },
        10);
    EXPECT_TRUE(settled) << countEntries("/proc/self/fd") << " descriptors (" << descriptors << " before), "
                         << countEntries("/proc/self/task") << " threads (" << threads << " before)";
}

}  // namespace
}  // namespace kestrune::testing
