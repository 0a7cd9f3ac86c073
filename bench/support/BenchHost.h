#pragma once
// A host running a benchmark's script from a temporary bundle, with its own user defaults folder,
// removed again at exit: on the headless desktop unless the benchmark asks for the Linux one.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "Library/value/Conversion.h"
#include "app/Host.h"
#include "platform/headless/Desktop.h"

namespace kestrune::bench {

class BenchHost {
public:
    explicit BenchHost(std::string_view script, platform::Choice choice = platform::Choice::Headless) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        const fs::path bundle = root_ / "Bench.app";
        fs::create_directories(bundle / "Contents/Resources/Scripts");
        std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt") << script;
        host_ = std::make_unique<Host>(HostOptions{bundle, choice});
        host_->launch();
    }
    ~BenchHost() {
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    TarnwickAppDelegate& delegate() { return host_->delegate(); }
    Host& host() { return *host_; }
    // The temporary folder holding the bundle and the user defaults.
    const std::filesystem::path& folder() const { return root_; }
    platform::headless::Desktop* desktop() { return platform::headless::headlessDesktop(host_->platform()); }

    // The subroutine call of a handler, with the script loaded, so that a benchmark can time the
    // engine call alone.
    AppleEvent preparedCall(const std::string& handlerName, const List& argv) {
        delegate().doAppleScriptWithFunction(handlerName, argv);
        return makeSubroutineCall(lowercasedName(handlerName), descriptorFromValue(Value(argv)));
    }
    ScriptCallResult call(const AppleEvent& subroutineCall) {
        return delegate().script.mainScript->execute(subroutineCall);
    }

private:
    static std::string lowercasedName(std::string name) {
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return name;
    }

    std::filesystem::path root_;
    std::unique_ptr<Host> host_;
};

}  // namespace kestrune::bench
