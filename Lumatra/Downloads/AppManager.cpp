#include "Downloads/AppManager.h"

#include "Dispatch/Environment.h"

AppManager& AppManager::shared() {
    return Environment::current().object<AppManager>(
        [] { return std::shared_ptr<AppManager>(new AppManager()); });
}

std::optional<DownloadTask> AppManager::currentTask() const {
    std::lock_guard lock(guard_);
    return state_.currentTask;
}

std::vector<DownloadTask> AppManager::taskQueue() const {
    std::lock_guard lock(guard_);
    return state_.taskQueue;
}

// The replaced values are let go after the guard is released: dropping the last hold on a
// transfer must not happen under it.
void AppManager::setCurrentTask(std::optional<DownloadTask> task) {
    std::lock_guard lock(guard_);
    std::swap(state_.currentTask, task);
}

void AppManager::setTaskQueue(std::vector<DownloadTask> queue) {
    std::lock_guard lock(guard_);
    std::swap(state_.taskQueue, queue);
}

void AppManager::appendToQueue(DownloadTask task) {
    std::lock_guard lock(guard_);
    state_.taskQueue.push_back(std::move(task));
}
