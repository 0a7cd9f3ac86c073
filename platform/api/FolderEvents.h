#pragma once
// Watches of folder trees, the same on every backend: changes are reported per folder and
// coalesced over a latency period. The first change after a delivery starts the period; at its
// end one call lists each folder in which something was created, deleted, written, changed its
// attributes or moved, once, in the order first seen, as an absolute path ending in "/".
// Folders that appear inside a watched tree are watched, folders that go are dropped, and links
// to folders are not followed. A folder that does not exist yet is watched for its creation.
// Destroying the stream drops changes not yet delivered. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::platform {

class RunLoop;

class FolderEventStream {
public:
    using Delivery = std::function<void(const std::vector<std::string>& folders)>;

    // Paths are used as given (no "~" expansion); a relative one is taken from the working folder.
    FolderEventStream(RunLoop& runLoop, std::vector<std::string> paths, double latencySeconds, Delivery deliver);
    ~FolderEventStream();
    FolderEventStream(const FolderEventStream&) = delete;
    FolderEventStream& operator=(const FolderEventStream&) = delete;

    // The folders named when the stream was made.
    const std::vector<std::string>& paths() const;
    // Folders watched now, the trees' subfolders included.
    std::size_t watchedFolderCount() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace kestrune::platform
