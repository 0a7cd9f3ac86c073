#pragma once
// Sound files made for a test (sox and gst-launch-1.0), a sound facility on its own run loop, and
// what arrived at a sink that writes raw samples to a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Library/Log.h"
#include "platform/api/Bundle.h"
#include "platform/api/RunLoop.h"
#include "platform/common/sound/GStreamerSounds.h"

namespace kestrune::testing {

namespace fs = std::filesystem;

inline bool runQuietly(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// A 440 Hz sine at 8 kHz, mono, 16 bits, of the given length; sox writes the format the name's
// extension says.
inline fs::path makeTone(const fs::path& path, double seconds, double amplitude = 0.5) {
    fs::create_directories(path.parent_path());
    const std::string command = "sox -n -r 8000 -c 1 -b 16 '" + path.string() + "' synth " + std::to_string(seconds) +
                                " sine 440 vol " + std::to_string(amplitude);
    EXPECT_TRUE(runQuietly(command)) << command;
    return path;
}

// What sox cannot write: encoder ! muxer in gst-launch-1.0 syntax ("voaacenc ! mp4mux" for M4A,
// "opusenc ! oggmux" for Opus).
inline fs::path makeEncoded(const fs::path& path, double seconds, const std::string& encoding) {
    fs::create_directories(path.parent_path());
    const int buffers = int(seconds * 48000 / 960);
    const std::string command = "gst-launch-1.0 -q audiotestsrc num-buffers=" + std::to_string(buffers) +
                                " samplesperbuffer=960 ! audio/x-raw,rate=48000 ! audioconvert ! " + encoding +
                                " ! filesink location='" + path.string() + "'";
    EXPECT_TRUE(runQuietly(command)) << command;
    return path;
}

inline fs::path writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// 16-bit mono samples from a raw file.
inline std::vector<std::int16_t> readSamples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

inline double rms(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (std::int16_t s : samples) sum += double(s) * double(s);
    return std::sqrt(sum / double(samples.size()));
}

inline std::size_t countEntries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

// A temporary folder, a bundle in it, a run loop, the facility, and the log lines it wrote.
class SoundTest : public ::testing::Test {
protected:
    explicit SoundTest(platform::sound::SoundOutput output = platform::sound::SoundOutput::Discarding)
        : folder_(makeFolder()), bundle_(folder_ / "Chime.app"),
          sounds_(platform::sound::createGStreamerSounds(loop_, bundle_, output)) {
        log::setSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    ~SoundTest() override {
        log::setSink(nullptr);
        unsetenv("KESTRUNE_AUDIO_SINK");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const fs::path& folder() const { return folder_; }
    platform::RunLoop& loop() { return loop_; }
    platform::Sounds& sounds() { return *sounds_; }
    std::shared_ptr<platform::Sound> load(const fs::path& path) { return sounds_->soundWithContentsOfFile(path.string()); }

    // Sounds write raw 16-bit mono 8 kHz samples to the file, as fast as they decode.
    fs::path recordToFile(const std::string& name = "out.raw") {
        const fs::path out = folder_ / name;
        setenv("KESTRUNE_AUDIO_SINK",
               ("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! filesink location=\"" +
                out.string() + "\"")
                   .c_str(),
               1);
        return out;
    }

    // Plays the sound and turns the loop until it finishes (false after the timeout).
    bool playToTheEnd(platform::Sound& sound, double timeout = 10) {
        bool finished = false;
        sound.setFinishCallback([&](platform::Sound&) { finished = true; });
        sound.play();
        return loop_.runUntil([&] { return finished; }, timeout);
    }

    // For state outside the process: the loop only wakes for its own events, so a tick makes it
    // check the predicate often.
    bool pollUntil(const std::function<bool()>& predicate, double timeout) {
        platform::Handle tick = loop_.scheduleRepeating(0.05, [] {});
        return loop_.runUntil(predicate, timeout);
    }

    bool logged(std::string_view fragment) const {
        for (const auto& line : lines_)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }
    std::size_t loggedCount(std::string_view fragment) const {
        std::size_t n = 0;
        for (const auto& line : lines_)
            if (line.find(fragment) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string>& lines() { return lines_; }

private:
    static fs::path makeFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrune-sound-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }

    fs::path folder_;
    platform::RunLoop loop_;
    platform::Bundle bundle_;
    std::vector<std::string> lines_;
    std::unique_ptr<platform::Sounds> sounds_;
};

}  // namespace kestrune::testing
