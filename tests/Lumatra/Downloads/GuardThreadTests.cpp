/*
 * Calls the download manager's finish and progress callbacks on the session's delegate queue while
 * the test thread keeps rewriting AppManager's current task and queue and swapping the manager's
 * delegate, so both touch the shared state at once.
 */
#include <fstream>

#include "DownloadTestSupport.h"

namespace {

using DownloadGuardTest = DownloadFixture;

// The main queue rewrites the queue state and the delegate while the session's delegate
// queue runs the manager's readers of both; ThreadSanitizer reports any unguarded access.
TEST_F(DownloadGuardTest, TheMainAndDelegateQueuesUseTheDownloadStateAtOnce) {
    constexpr int rounds = 200;
    service.serve("/v.mp4", ContentService::Response::generated(1024));
    const auto session = manager->urlSession();
    const auto reporting = session->downloadTask(*URL::fromString(service.url("v.mp4")));
    std::filesystem::create_directories(temp.path() / "tmp");

    CapturedOutput capture;
    std::atomic<bool> readersDone{false};
    session->delegateQueue().async([&] {
        for (int i = 0; i < rounds; ++i) {
            const auto file = temp.path() / "tmp" / ("part-" + std::to_string(i));
            std::ofstream(file) << i;
            // The callbacks are called directly with files made in tmp, as the session would call
            // them.
            manager->didFinishDownloadingTo(*session, *reporting, URL::fileURLWithPath(file));
            manager->didWriteData(*session, *reporting, 10, 50, 100);
        }
        readersDone = true;
    });
    // The writers run at least 200 rounds and keep going while the readers are busy, up to 10,000,
    // so the two sides overlap.
    for (int i = 0; i < rounds || (!readersDone && i < 50 * rounds); ++i) {
        auto& state = AppManager::shared();
        state.setCurrentTask(makeTask(i, "v.mp4"));
        state.appendToQueue(makeTask(i + 1, "v.mp4"));
        // The current task and queue are changed together inside withState.
        state.withState([](AppManager::State& s) {
            s.currentTask = s.taskQueue.front();
            s.taskQueue.erase(s.taskQueue.begin());
        });
        manager->setDelegate(i % 2 == 0 ? std::make_shared<RecordingDelegate>() : delegate);
    }
    // The first sync waits for the readers; the second waits for the answers they queued.
    session->delegateQueue().sync([] {});  // the task-list answers queued by the readers
    session->delegateQueue().sync([] {});
    capture.take();
    MainRunLoop::runUntilIdle();
    reporting->cancel();
    // At least one finished file reached Documents, so the callbacks moved files while the state
    // changed.
    EXPECT_GT(std::distance(std::filesystem::directory_iterator(documents()), {}), 0);
}

}  // namespace
