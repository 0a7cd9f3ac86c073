// Sounds through the program: "Play"/"Snd_" from the control channel and from a script, and what
// state shows of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SoundProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = exampleBundleWithScript("function doInit() { return {menuBarItemTitle: \"Chime\"}; }\n"
               "function doClickMenuBarItem() {\n"
               "  console.log('played ' + Kestrune.send('Play', 'Snd_', {sound: 'chime', Loops: true}));\n"
               "}\n");
        const std::string command = "sox -n -r 8000 -c 1 -b 16 '" + (bundle_ / "Contents/Resources/chime.wav").string() +
                                    "' synth 0.4 sine 440 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    ProgramRun run(const std::vector<std::string>& lines) {
        std::vector<std::string> all = lines;
        all.push_back("quit");
        return runKestrune({"--headless", "--bundle", bundle_.string()}, all);
    }

    fs::path bundle_;
};

TEST_F(SoundProgramTest, StateShowsTheRegistryWhileSoundsPlayAndEnd) {
    const fs::path chime = bundle_ / "Contents/Resources/chime.wav";
    const ProgramRun result = run({
        "send Play Snd_ {\"sound\": \"" + chime.string() + "\", \"volume\": 0.5, \"Release\": 1}",
        "send Play Snd_ {\"sound\": \"no such sound\"}",
        "send Play Snd_ [\"chime\"]",
        "click",
        "wait 0.2",
        "state",
        "send Play Snd_ {\"sound\": \"chime\", \"command\": \"pause\"}",
        "wait 0.4",
        "state",
    });
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    ASSERT_EQ(result.outputLines.size(), 6u) << result.errorOutput;
    EXPECT_EQ(result.outputLines[0], "1");
    EXPECT_EQ(result.outputLines[1], "0");
    EXPECT_EQ(result.outputLines[2], "(no reply)");

    const json playing = json::parse(result.outputLines[3])["sounds"];
    ASSERT_EQ(playing.size(), 2u) << playing.dump();
    // Sorted by name: the path before the name.
    EXPECT_EQ(playing[0]["name"], chime.string());
    EXPECT_EQ(playing[0]["source"], chime.string());
    EXPECT_EQ(playing[0]["playing"], true);
    EXPECT_EQ(playing[0]["volume"], 0.5);
    EXPECT_NEAR(playing[0]["duration"].get<double>(), 0.4, 0.01);
    // Played since its request, which the lines between and a loaded machine's sink start took
    // their time over: under way, still within it.
    EXPECT_GT(playing[0]["position"].get<double>(), 0);
    EXPECT_LT(playing[0]["position"].get<double>(), 0.4);
    EXPECT_EQ(playing[0]["request"], json({{"sound", chime.string()}, {"volume", 0.5}, {"release", 1}}));
    EXPECT_EQ(playing[1]["name"], "chime");
    EXPECT_EQ(playing[1]["source"], (bundle_ / "Contents/Resources/chime.wav").string());
    EXPECT_EQ(playing[1]["loops"], true);
    EXPECT_EQ(playing[1]["request"], json({{"sound", "chime"}, {"loops", 1}}));  // a script boolean is 1

    // The released sound is gone once it ended; the looping one is paused where it was.
    const json later = json::parse(result.outputLines[5])["sounds"];
    ASSERT_EQ(later.size(), 1u) << later.dump();
    EXPECT_EQ(later[0]["name"], "chime");
    EXPECT_EQ(later[0]["paused"], true);
    EXPECT_EQ(later[0]["playing"], false);
    EXPECT_EQ(later[0]["request"], json({{"sound", "chime"}, {"command", "pause"}}));
    EXPECT_NE(result.errorOutput.find("Sound: no such sound: "), std::string::npos) << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("played 1"), std::string::npos) << result.errorOutput;
}

}  // namespace
}  // namespace kestrune::testing
