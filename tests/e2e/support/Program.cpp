/*
 * Runs the tested binary as a child process joined to the test by three pipes, and prepares bundle
 * folders for it. runKestrune writes the whole input at once, then polls both output pipes until
 * they reach end of file or the deadline passes, and only afterwards closes the child's input and
 * reaps it. The bundle helpers work on a copy in a temporary folder, so a test's own script never
 * overwrites the example in the source tree.
 */
#include "support/Program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace kestrune::testing {

namespace {

void splitLines(const std::string& text, std::vector<std::string>& lines) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
}

}  // namespace

ProgramRun runKestrune(const std::vector<std::string>& arguments, const std::vector<std::string>& inputLines,
                       double timeoutSeconds, int signalAfterFirstLine) {
    int in[2], out[2], err[2];
    // The flag closes the original pipe ends in the child at execv. The duplicates that dup2 puts
    // on 0, 1 and 2 do not inherit it and stay open.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv{const_cast<char*>(KESTRUNE_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KESTRUNE_BINARY, argv.data());
        // Reached only if execv fails. _exit leaves out the exit handlers and buffered streams
        // that fork copied from the test process, and the caller sees status 127.
        _exit(127);
    }
    close(in[0]);
    // While the parent itself held a write end, read would never report end of file and the loop
    // would run until the deadline.
    close(out[1]);
    close(err[1]);
    std::string input;
    for (const std::string& line : inputLines) input += line + "\n";
    // The input is small; it fits the pipe.
    if (write(in[1], input.data(), input.size()) < 0) {}

    std::string output, errors;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, int(left.count())) <= 0) continue;
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd.fd);
                // poll skips negative descriptors, so a finished pipe can keep its place in the
                // array.
                fd.fd = -1;
                --open;
            } else {
                (fd.fd == out[0] ? output : errors).append(buffer, std::size_t(n));
                if (signalAfterFirstLine && output.find('\n') != std::string::npos) {
                    kill(pid, signalAfterFirstLine);
                    signalAfterFirstLine = 0;
                }
            }
        }
    }
    close(in[1]);
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun run;
    // A child that died from a signal of any origin also counts as -1, not just one that ran out
    // of time.
    run.exitStatus = killed || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
    splitLines(output, run.outputLines);
    run.errorOutput = errors;
    return run;
}

std::filesystem::path copyBundle(const std::filesystem::path& bundle) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-e2e-XXXXXX").string();
    const std::filesystem::path folder(mkdtemp(pattern.data()));
    const std::filesystem::path copy = folder / bundle.filename();
    std::filesystem::copy(bundle, copy, std::filesystem::copy_options::recursive);
    return copy;
}

std::filesystem::path exampleBundleWithScript(const std::string& script) {
    const std::filesystem::path bundle = copyBundle(std::filesystem::path(KESTRUNE_SOURCE_DIR) / "examples" / "Counter.app");
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt", std::ios::trunc) << script;
    return bundle;
}

}  // namespace kestrune::testing
