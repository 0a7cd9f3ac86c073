/*
 * Keeps lists of running programs under script-chosen keys, so that one request can reach several
 * programs started under the same name. It shares ownership of the tasks with the threads running
 * them, and terminating only sends a request and forgets the entry.
 */
#include "app/runner/CommandRegistry.h"

#include <algorithm>

#include "Library/value/CollectionUtilities.h"
#include "app/runner/ChildProcess.h"

namespace kestrune::runner {

Value CommandRegistry::registryKeyFor(const Value& commandRecord) {
    if (const Dictionary* record = commandRecord.dictionary()) {
        const Dictionary fields = lowercaseKeyDictionary(*record);
        if (const Value* name = fields.find("name")) return *name;
    }
    return commandRecord;
}

void CommandRegistry::add(const Value& key, std::shared_ptr<ChildProcess> task) {
    tasksByKey_[key].push_back(std::move(task));
}

void CommandRegistry::remove(const Value& key, const std::shared_ptr<ChildProcess>& task) {
    const auto found = tasksByKey_.find(key);
    // Normal after terminate(), which drops the key before the command's thread unregisters its
    // task.
    if (found == tasksByKey_.end()) return;
    std::vector<std::shared_ptr<ChildProcess>>& tasks = found->second;
    // Compares pointers, so other programs under the same key stay registered.
    tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
}

void CommandRegistry::terminate(const Value& key) {
    const auto found = tasksByKey_.find(key);
    if (found == tasksByKey_.end()) return;
    for (const std::shared_ptr<ChildProcess>& task : found->second) task->terminate();
    tasksByKey_.erase(found);
}

void CommandRegistry::terminateAll() {
    // Walks the map instead of looking keys up, so it also reaches a key that does not equal
    // itself, such as NaN.
    for (const auto& [key, tasks] : tasksByKey_)
        for (const std::shared_ptr<ChildProcess>& task : tasks) task->terminate();
    tasksByKey_.clear();
}

std::size_t CommandRegistry::count(const Value& key) const {
    const auto found = tasksByKey_.find(key);
    return found == tasksByKey_.end() ? 0 : found->second.size();
}

}  // namespace kestrune::runner
