// Sounds on the desktop's audio output, against a private PulseAudio server with a null sink:
// the streams the server sees, what it hears, and a server that dies mid-play. They need no
// display; the server lives in the test's own runtime folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/SoundFiles.h"

extern char** environ;

namespace kestrune::testing {
namespace {

using platform::Sound;
using platform::sound::SoundOutput;

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return text;
}

pid_t spawn(const std::vector<std::string>& arguments, const fs::path& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

void end(pid_t& pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
}

class PulseAudioSoundTest : public SoundTest {
protected:
    PulseAudioSoundTest() : SoundTest(SoundOutput::Desktop) {}

    void SetUp() override {
        if (!runQuietly("command -v pulseaudio && command -v pactl && command -v parecord"))
            GTEST_SKIP() << "PulseAudio is not installed";
        // A client must never start a server of its own when ours is gone.
        writeFile(folder() / "client.conf", "autospawn = no\n");
        setenv("PULSE_CLIENTCONFIG", (folder() / "client.conf").c_str(), 1);
        server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                         "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=heard"},
                        folder() / "pulseaudio.log");
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(pollUntil([] { return runQuietly("pactl info"); }, 10)) << "the server does not start";
    }
    void TearDown() override { end(server_); }

    std::string sinkInputs() { return output("pactl list sink-inputs"); }
    bool waitForSinkInputs(const std::function<bool(const std::string&)>& predicate, double timeout = 5) {
        return pollUntil([&] { return predicate(sinkInputs()); }, timeout);
    }

    // What the null sink played while the sound played to its end, as 8 kHz mono samples.
    std::vector<std::int16_t> hear(Sound& sound, const std::string& name) {
        const fs::path recording = folder() / name;
        pid_t recorder = spawn({"parecord", "--device=heard.monitor", "--raw", "--format=s16le", "--rate=8000",
                                "--channels=1", "--latency-msec=20", recording.string()},
                               folder() / "parecord.log");
        EXPECT_TRUE(pollUntil([] { return output("pactl list source-outputs").find("parecord") != std::string::npos; }, 5));
        EXPECT_TRUE(playToTheEnd(sound));
        loop().runFor(0.2);
        end(recorder, SIGINT);
        return readSamples(recording);
    }

    pid_t server_ = 0;
};

int peak(const std::vector<std::int16_t>& samples) {
    int highest = 0;
    for (std::int16_t s : samples) highest = std::max(highest, std::abs(int(s)));
    return highest;
}

TEST_F(PulseAudioSoundTest, EachPlayingSoundIsAStreamNamedForTheApplicationAndTheSound) {
    auto sound = load(makeTone(folder() / "tone.wav", 3));
    ASSERT_NE(sound, nullptr);
    sound->setName("Build \"done\"");
    sound->play();
    ASSERT_TRUE(waitForSinkInputs([](const std::string& s) { return s.find("Corked: no") != std::string::npos; }))
        << sinkInputs();
    const std::string stream = sinkInputs();
    EXPECT_NE(stream.find("application.name = \"Chime\""), std::string::npos) << stream;
    EXPECT_NE(stream.find("media.name = \"Build \\\"done\\\"\""), std::string::npos) << stream;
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
    ASSERT_NE(sound, nullptr);
    const int full = peak(hear(*sound, "full.raw"));
    sound->setVolume(0.25);
    const int quarter = peak(hear(*sound, "quarter.raw"));
    EXPECT_NEAR(full, 0.8 * 32767, 0.05 * 32767);
    EXPECT_NEAR(double(quarter) / double(full), 0.25, 0.03);
}

TEST_F(PulseAudioSoundTest, AServerThatDiesMidPlayEndsTheSound) {
    auto sound = load(makeTone(folder() / "tone.wav", 5));
    ASSERT_NE(sound, nullptr);
    bool finished = false;
    sound->setFinishCallback([&](Sound&) { finished = true; });
    sound->play();
    ASSERT_TRUE(waitForSinkInputs([](const std::string& s) { return s.find("Sink Input") != std::string::npos; }));
    end(server_, SIGKILL);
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
    writeFile(folder() / "client.conf", "autospawn = no\n");
    setenv("PULSE_CLIENTCONFIG", (folder() / "client.conf").c_str(), 1);
    auto sound = load(makeTone(folder() / "tone.wav", 0.4));
    ASSERT_NE(sound, nullptr);
    sound->play();
    loop().runFor(0.2);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(loop().runUntil([&] { return !sound->isPlaying(); }, 2));
    ASSERT_TRUE(playToTheEnd(*sound));
    EXPECT_EQ(loggedCount("Sound: no audio output found; sounds play silently"), 1u);
}

}  // namespace
}  // namespace kestrune::testing
