/*
 * Tests AppManager's shared download state: the current task, the waiting queue, and withState,
 * which hands the whole state to a function so several changes happen under one hold of its guard.
 * It also checks that a DownloadTask copy shares its transfer with the original.
 */
#include "DownloadTestSupport.h"

namespace {

using QueueStateTest = DownloadFixture;

TEST_F(QueueStateTest, CopiesShareOneTransferAndTheQueueKeepsItsOrder) {
    auto& state = AppManager::shared();
    EXPECT_FALSE(state.currentTask());
    EXPECT_TRUE(state.taskQueue().empty());

    // Serves 1024 generated bytes at the path the tasks below download.
    service.serve("/v.mp4", ContentService::Response::generated(1024));
    const DownloadTask created = makeTask(1, "v.mp4");
    state.setCurrentTask(created);
    for (const std::int64_t id : {2, 3, 4}) {
        state.appendToQueue(makeTask(id, "v.mp4"));
    }
    // Cancelling through the copy that currentTask() returns stops the transfer held by `created`,
    // so neither is running nor suspended.
    state.currentTask()->task->cancel();
    EXPECT_NE(created.task->state(), URLSessionTask::State::suspended);
    EXPECT_NE(created.task->state(), URLSessionTask::State::running);

    // Promotion: the oldest waiting download becomes current, in one holding of the guard.
    const auto promoted = state.withState([](AppManager::State& s) {
        s.currentTask = s.taskQueue.front();
        s.taskQueue.erase(s.taskQueue.begin());
        return s.currentTask->videoId;
    });
    EXPECT_EQ(promoted, 2);
    std::vector<std::int64_t> waiting;
    for (const auto& task : state.taskQueue()) {
        waiting.push_back(task.videoId);
    }
    EXPECT_EQ(waiting, (std::vector<std::int64_t>{3, 4}));
}

}  // namespace
