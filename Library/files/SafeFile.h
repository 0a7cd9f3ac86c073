#pragma once
// The one writer of every file the host writes (the script file, the user defaults, autostart
// entries), so that a crash or a kill at any moment leaves each file with its old content or its
// new one, never a mix or nothing:
//
//   write a temporary file in the target's folder, named .<target name>.kestrune-XXXXXX (no user
//   file looks like it), flush it to disk, give it the target's mode, rename it over the target,
//   flush the folder.
//
// A symbolic link is followed: the file it points to is replaced and the link kept. A failure at
// any step before the rename removes the temporary file and keeps the old file.

#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::files {

// The mode a new file gets (before the umask); an existing file keeps its own.
struct WriteOptions {
    mode_t newFileMode = 0666;
    bool createFolder = false;
};

// False, with the reason in error, when the file could not be replaced. After a failure to flush
// the folder the new content is in place but may not survive a power loss; that is reported too.
bool writeFileSafely(const std::filesystem::path& target, std::string_view content, std::string& error,
                     WriteOptions options = {});

// Removes the temporary files a killed writer left beside target (after following a link), and
// only those; returns what it removed, so the caller can log it.
std::vector<std::filesystem::path> removeLeftoverTemporaries(const std::filesystem::path& target);

// The steps of a write, so that tests can make each fail as the system would.
enum class WriteStep { createTemporary, write, flushFile, setMode, close, rename, flushFolder };
// A failing write step first writes half the content (a short write), then fails.
void failWriteStepForTesting(std::optional<WriteStep> step, int errorNumber = EIO);

}  // namespace kestrune::files
