// The program on the desktop backend plays sounds to the desktop's sound server: a private
// PulseAudio server with a null sink, watched while the program runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/Program.h"
#include "support/PulseAudioServer.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(DesktopSoundProgramTest, APlayCommandIsAStreamOfTheApplicationAndStateShowsTheSound) {
    if (!pulseAudioInstalled()) GTEST_SKIP() << "PulseAudio is not installed";
    const fs::path bundle = exampleBundleWithScript("function doInit() { return {menuBarItemTitle: 'Chime'}; }\n");
    const fs::path chime = bundle / "Contents/Resources/chime.wav";
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + chime.string() + "' synth 2 sine 440").c_str()), 0);
    PulseAudioServer server(bundle.parent_path());
    ASSERT_TRUE(server.waitUntilReady());
    setenv("KESTRUNE_PLATFORM", "linux", 1);

    std::string stream;
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && stream.empty() && std::chrono::steady_clock::now() < end) {
            // autoaudiosink's probe of the server comes and goes first, under its own name.
            if (std::string inputs = PulseAudioServer::sinkInputs(); inputs.find("media.name = \"chime\"") != std::string::npos)
                stream = inputs;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const ProgramRun run = runKestrune({"--control", "--bundle", bundle.string()},
                                       {"send Play Snd_ {\"sound\": \"chime\"}", "wait 1", "state", "quit"}, 60);
    done = true;
    watcher.join();
    unsetenv("KESTRUNE_PLATFORM");
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    ASSERT_EQ(run.outputLines.size(), 2u) << run.errorOutput;
    EXPECT_EQ(run.outputLines[0], "1");
    const json sounds = json::parse(run.outputLines[1])["sounds"];
    ASSERT_EQ(sounds.size(), 1u) << run.outputLines[1];
    EXPECT_EQ(sounds[0]["source"], chime.string());
    EXPECT_EQ(sounds[0]["playing"], true);
    // Behind the wall clock by the sound server's latency.
    EXPECT_GT(sounds[0]["position"].get<double>(), 0.1);
    EXPECT_LT(sounds[0]["position"].get<double>(), 1.2);
    // The bundle's name (Counter) and the sound's text.
    EXPECT_NE(stream.find("application.name = \"Counter\""), std::string::npos) << stream;
    EXPECT_NE(stream.find("media.name = \"chime\""), std::string::npos) << stream;
}

}  // namespace
}  // namespace kestrune::testing
