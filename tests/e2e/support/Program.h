#pragma once
// Runs the kestrune binary with control lines on its standard input and collects what it
// prints, for end-to-end tests.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testing {

struct ProgramRun {
    int exitStatus = -1;  // -1 when it had to be killed
    std::vector<std::string> outputLines;
    std::string errorOutput;
};

// Gives the lines to the program (each followed by a newline), keeps its standard input open
// until it exits by itself or the timeout passes.
// A signal other than 0 is sent to the program once its first output line has come.
ProgramRun runKestrune(const std::vector<std::string>& arguments, const std::vector<std::string>& inputLines,
                       double timeoutSeconds = 60, int signalAfterFirstLine = 0);

// Copies a bundle folder into a fresh temporary folder and gives the copy's path.
std::filesystem::path copyBundle(const std::filesystem::path& bundle);

// A copy of the example bundle whose script is the given text.
std::filesystem::path exampleBundleWithScript(const std::string& script);

}  // namespace kestrune::testing
