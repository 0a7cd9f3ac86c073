/*
 * Gives each test a fresh folder named after it, a JavaScript engine on its own event manager, and
 * the log lines kept in memory. load writes the source to a file and loads that file, and call
 * turns a name and arguments into a subroutine event for the script to execute. A fixture that
 * overrides SetUp has to call this one first, because it creates the folder and installs the log
 * sink.
 */
#pragma once
// A JavaScript engine over a private event manager, a folder for script files, and the log lines
// written while a test runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Library/Log.h"
#include "Library/value/Conversion.h"
#include "Library/value/Description.h"
#include "engine/javascript/JavaScriptEngine.h"

namespace kestrune {

// Failures show descriptors as their type and the host's description of them.
inline void PrintTo(const Descriptor& d, std::ostream* out) {
    std::optional<Value> value = valueFromDescriptor(d);
    *out << "'" << fourCCString(d.type()) << "' " << (value ? describe(*value) : std::string("(no host form)"));
}

}  // namespace kestrune

namespace kestrune::testing {

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("engine-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // The sink holds a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        log::setSink([this](std::string_view line) { logLines.emplace_back(line); });
    }
    void TearDown() override {
        log::setSink(nullptr);
        std::filesystem::remove_all(folder_);
    }

    std::string pathOf(const std::string& name) const { return (folder_ / name).string(); }

    std::string writeFile(const std::string& source, const std::string& name = "main.scpt") const {
        const std::string path = pathOf(name);
        std::ofstream(path, std::ios::binary) << source;
        return path;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::unique_ptr<Script> load(const std::string& source) { return engine.load(writeFile(source)); }

    static ScriptCallResult call(Script& script, const std::string& name, std::vector<Descriptor> args = {}) {
        std::optional<Descriptor> argv;
        // Without arguments no list is passed at all, rather than an empty one.
        if (!args.empty()) argv = Descriptor::list(std::move(args));
        return script.execute(makeSubroutineCall(name, std::move(argv)));
    }

    bool logged(const std::string& fragment) const {
        for (const std::string& line : logLines)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    // Declared before the engine, which is constructed with it; members are destroyed in reverse
    // order, so the manager also outlives the engine.
    EventManager events;
    JavaScriptEngine engine{events, "TestApp"};
    std::vector<std::string> logLines;

private:
    std::filesystem::path folder_;
};

}  // namespace kestrune::testing
