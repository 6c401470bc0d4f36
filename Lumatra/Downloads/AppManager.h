#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "Foundation/URLSession.h"

// One download. Copies share the one transfer in `task`.
struct DownloadTask {
    std::int64_t videoId = 0;
    std::string videoQuality;
    URL videoURL;
    std::shared_ptr<URLSessionDownloadTask> task;
};

// The download queue state: the download in progress and those waiting behind it, oldest
// first. Written on the main queue and read on the download session's queue, so every
// access goes through one guard, which also guards the download manager's delegate.
class AppManager {
  public:
    struct State {
        std::optional<DownloadTask> currentTask;
        std::vector<DownloadTask> taskQueue;
    };

    static AppManager& shared();

    // Copies, taken under the guard.
    std::optional<DownloadTask> currentTask() const;
    std::vector<DownloadTask> taskQueue() const;
    void setCurrentTask(std::optional<DownloadTask> task);
    void setTaskQueue(std::vector<DownloadTask> queue);
    void appendToQueue(DownloadTask task);

    // Runs `change` on the state under one holding of the guard, for a change that reads
    // and writes at once (promoting the head of the queue). `change` must not call back
    // into the AppManager or the download manager's delegate accessors.
    template <class Change>
    decltype(auto) withState(Change&& change) {
        std::lock_guard lock(guard_);
        return std::forward<Change>(change)(state_);
    }

    // The one guard of the download state.
    std::mutex& guard() const { return guard_; }

  private:
    AppManager() = default;

    mutable std::mutex guard_;
    State state_;
};
