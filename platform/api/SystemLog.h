#pragma once
// The system log: each line goes to syslog (identified by the bundle name) and to standard error,
// and is kept in memory (the most recent lines) so that tests can read what was logged.
// From its creation until it goes away it is the sink of kestrune::log (the newest log wins).
// Callable from any thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

class SystemLog {
public:
    explicit SystemLog(std::string identity, bool echoToStandardError = true);
    ~SystemLog();
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    void write(std::string_view line);

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;
    void clear();

    static constexpr std::size_t keptLineCount = 1000;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kestrune::platform
