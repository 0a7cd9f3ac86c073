#pragma once
// A private PulseAudio server for a test: in the test's own runtime folder, with a null sink
// named "heard" whose monitor records what was played, and clients that never start a server
// of their own when this one is gone.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrune::testing {

// What a command prints on standard output.
inline std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return text;
}

inline bool pulseAudioInstalled() {
    return std::system("(command -v pulseaudio && command -v pactl && command -v parecord) >/dev/null 2>&1") == 0;
}

// Starts the program with its output into the log file; 0 when it cannot.
inline pid_t spawnProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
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

inline void endProgram(pid_t& pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
}

class PulseAudioServer {
public:
    // folder: where the client configuration and the server's log go.
    explicit PulseAudioServer(const std::filesystem::path& folder) {
        std::ofstream(folder / "client.conf") << "autospawn = no\n";
        setenv("PULSE_CLIENTCONFIG", (folder / "client.conf").c_str(), 1);
        pid_ = spawnProgram({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "-L",
                             "module-native-protocol-unix", "-L", "module-null-sink sink_name=heard"},
                            folder / "pulseaudio.log");
    }
    ~PulseAudioServer() { kill(SIGTERM); }
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Waits, without a run loop, until the server answers.
    bool waitUntilReady(double seconds = 10) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (std::system("pactl info >/dev/null 2>&1") == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void kill(int signal) { endProgram(pid_, signal); }

    static std::string sinkInputs() { return commandOutput("pactl list sink-inputs"); }

private:
    pid_t pid_ = 0;
};

}  // namespace kestrune::testing
