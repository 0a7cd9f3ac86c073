/*
 * Replaces a file by writing the whole new content to a temporary beside it, flushing that,
 * renaming it over the target and flushing the folder. Up to the rename the old file is untouched,
 * so a failure before it costs only the temporary. The temporary shares the target's folder
 * because rename cannot cross file systems. Its name follows a fixed pattern, by which
 * removeLeftoverTemporaries finds those an interrupted write left behind.
 */
#include "Library/files/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace kestrune::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view temporaryInfix = ".kestrune-";
constexpr std::size_t randomLength = 6;
constexpr std::string_view randomCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// -1 stands for no step, so nothing fails unless a test asks for it.
std::atomic<int> failingStep{-1};
std::atomic<int> failingErrno{EIO};

// True when the step is to fail in a test; errno is then set as the system would set it.
bool injectedFailure(WriteStep step) {
    if (failingStep.load() != int(step)) return false;
    errno = failingErrno.load();
    return true;
}

std::string systemError(const std::string& what, int errorNumber) {
    return what + ": " + std::strerror(errorNumber);
}

// The file a link points to, through every link in the chain; the path itself when it is no link
// or the link dangles (the write then makes the file it names).
fs::path followedTarget(const fs::path& target) {
    std::error_code ec;
    // Fails when the final file does not exist, a plain new file included; the links are then
    // followed one by one below.
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) return resolved;
    fs::path path = target;
    // The limit ends a cycle of links, such as a to b and back to a.
    for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it: /a/link pointing to ../b/f becomes
        // /a/../b/f.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

fs::path temporaryNameFor(const fs::path& file) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, randomCharacters.size() - 1);
    std::string name = "." + file.filename().string() + std::string(temporaryInfix);
    // For notes.txt this gives a name such as .notes.txt.kestrune-aB3xY9.
    for (std::size_t i = 0; i < randomLength; ++i) name += randomCharacters[pick(random)];
    return file.parent_path() / name;
}

bool isTemporaryOf(const fs::path& candidate, const fs::path& file) {
    const std::string name = candidate.filename().string();
    const std::string prefix = "." + file.filename().string() + std::string(temporaryInfix);
    // The exact length matters because these files get deleted: for notes.txt the prefix has 20
    // characters, so only names of 26 can match.
    if (name.size() != prefix.size() + randomLength || name.compare(0, prefix.size(), prefix) != 0) return false;
    return name.find_first_not_of(randomCharacters, prefix.size()) == std::string::npos;
}

bool writeAll(int fd, std::string_view content) {
    if (injectedFailure(WriteStep::write)) {
        const int saved = errno;
        // Leaves a truly half-written temporary for the test to find. This write may change errno,
        // hence the saved copy.
        [[maybe_unused]] const ssize_t half = ::write(fd, content.data(), content.size() / 2);
        errno = saved;
        return false;
    }
    // A write may take fewer bytes than offered: when 4 of 10 are taken, the next round offers the
    // remaining 6.
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            // No progress without an error would loop forever, and errno was not set by the call,
            // so a reason is supplied for the message.
            errno = EIO;
            return false;
        }
        content.remove_prefix(std::size_t(written));
    }
    return true;
}

bool flushFolder(const fs::path& folder) {
    if (injectedFailure(WriteStep::flushFolder)) return false;
    // A bare file name has an empty parent path, which means the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    // close may overwrite errno, and the caller reports the one from fsync.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return flushed;
}

// Opens a fresh temporary file beside the target; its name in temporary.
int createTemporary(const fs::path& file, mode_t mode, fs::path& temporary) {
    if (injectedFailure(WriteStep::createTemporary)) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryNameFor(file);
        // O_EXCL makes the open fail when the name is taken, so an existing file is never written
        // into.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a taken name is worth another try; other errors are returned at once with errno
        // intact.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool writeFileSafely(const fs::path& target, std::string_view content, std::string& error, WriteOptions options) {
    // Renaming onto a link would replace the link itself, so the file behind it is the one
    // written.
    const fs::path file = followedTarget(target);
    std::error_code ec;
    if (options.createFolder && !file.parent_path().empty()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            error = "cannot create " + file.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    struct stat existing {};
    const bool exists = ::stat(file.c_str(), &existing) == 0;
    // The mask drops the file type bits: 0100644 becomes 0644.
    const mode_t mode = exists ? mode_t(existing.st_mode & 07777) : options.newFileMode;

    fs::path temporary;
    const int fd = createTemporary(file, mode, temporary);
    if (fd < 0) {
        error = systemError("cannot create a temporary file beside " + file.string(), errno);
        return false;
    }
    const auto abandon = [&](const std::string& what) {
        // The message is built first, since close and unlink may change errno.
        error = systemError(what, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    if (!writeAll(fd, content)) return abandon("cannot write " + temporary.string());
    // Must come before the rename: otherwise a power loss could leave the new name in place with
    // its content missing.
    if (injectedFailure(WriteStep::flushFile) || ::fsync(fd) != 0) return abandon("cannot flush " + temporary.string());
    // The umask narrowed the mode of the new file; an existing file's mode is kept as it was.
    if (exists && (injectedFailure(WriteStep::setMode) || ::fchmod(fd, mode) != 0))
        return abandon("cannot set the mode of " + temporary.string());
    // Linux releases the descriptor even when close reports an error, so this branch does not go
    // through abandon, which would close it again.
    if (injectedFailure(WriteStep::close) || ::close(fd) != 0) {
        error = systemError("cannot write " + temporary.string(), errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (injectedFailure(WriteStep::rename) || ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = systemError("cannot replace " + file.string(), errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The new content is already in place here and no temporary remains. False then means only
    // that the rename may not survive a power loss.
    if (!flushFolder(file.parent_path())) {
        error = systemError(file.string() + " is replaced, but its folder could not be flushed to disk", errno);
        return false;
    }
    return true;
}

std::vector<fs::path> removeLeftoverTemporaries(const fs::path& target) {
    const fs::path file = followedTarget(target);
    std::vector<fs::path> removed;
    std::error_code ec;
    // A folder that cannot be read ends the loop, and what was removed until then is still
    // returned.
    for (fs::directory_iterator it(file.parent_path().empty() ? "." : file.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        // The temporary of a write still in progress on this target matches too, so call this only
        // when none is running.
        if (!isTemporaryOf(it->path(), file)) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) removed.push_back(it->path());
    }
    return removed;
}

void failWriteStepForTesting(std::optional<WriteStep> step, int errorNumber) {
    // Stored before the step, so that a write meeting the armed step finds the matching error
    // number.
    failingErrno = errorNumber;
    failingStep = step ? int(*step) : -1;
}

}  // namespace kestrune::files
