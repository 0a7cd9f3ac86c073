#pragma once
// The running programs by registry key, so that the script can terminate them by name or all at
// once. Main thread only: command threads register and unregister through main-thread calls.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Library/value/Value.h"

namespace kestrune::runner {

class ChildProcess;

class CommandRegistry {
public:
    // A record's "name" field (label in any case) when it has one, otherwise the value itself,
    // matched as an equal value.
    static Value registryKeyFor(const Value& commandRecord);

    void add(const Value& key, std::shared_ptr<ChildProcess> task);
    // The key's list stays, possibly empty.
    void remove(const Value& key, const std::shared_ptr<ChildProcess>& task);
    // Asks every program under the key to terminate and removes the key.
    void terminate(const Value& key);
    void terminateAll();

    // Programs registered under the key.
    std::size_t count(const Value& key) const;
    bool empty() const { return tasksByKey_.empty(); }

private:
    std::unordered_map<Value, std::vector<std::shared_ptr<ChildProcess>>, ValueHash> tasksByKey_;
};

}  // namespace kestrune::runner
