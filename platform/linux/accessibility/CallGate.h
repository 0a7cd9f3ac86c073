#pragma once
// Every call into another program passes here: a program that failed to answer in time is not
// asked again until the next command begins, so a stopped program costs one time-out per command
// however many attributes the command reads. Calls that libatspi reports no error for (states,
// interfaces) count as unanswered when they took the whole time-out.

#include <glib.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

namespace kestrune::platform::linuxdesktop {

enum class CallOutcome { answered, unanswered, failed };

class CallGate {
public:
    void beginCommand() { unanswering_.clear(); }
    bool mayAsk(const std::string& busName) const { return !unanswering_.contains(busName); }

    // Runs call(GError**) for the program on busName; none when it may not be asked, did not
    // answer or reported an error.
    template <class Call>
    auto ask(const std::string& busName, Call&& call) -> std::optional<std::invoke_result_t<Call, GError**>> {
        if (!mayAsk(busName)) return std::nullopt;
        GError* error = nullptr;
        const auto started = std::chrono::steady_clock::now();
        auto result = call(&error);
        if (settle(busName, error, std::chrono::steady_clock::now() - started) != CallOutcome::answered)
            return std::nullopt;
        return result;
    }
    CallOutcome lastOutcome() const { return lastOutcome_; }

    // A GError that stands for a program not answering in time.
    static bool isTimeout(const GError* error);

private:
    CallOutcome settle(const std::string& busName, GError* error, std::chrono::steady_clock::duration took);

    std::set<std::string> unanswering_;
    CallOutcome lastOutcome_ = CallOutcome::answered;
};

}  // namespace kestrune::platform::linuxdesktop
