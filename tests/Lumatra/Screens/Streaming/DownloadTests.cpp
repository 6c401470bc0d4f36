#include <gmock/gmock.h>

#include <thread>

#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "StreamingFixture.h"

using testing::HasSubstr;

namespace {

constexpr std::uint64_t KiB = 1024;

// Downloads from the streaming screen through the application's background session into the
// test program's container and store, over the local content service.
class DownloadTest : public StreamingFixture {
  protected:
    // Chapter `id`'s rendition, labelled "<id>20p", is the file "files/<id>.mp4".
    void serveChapter(std::int64_t id, ContentService::Response file) {
        const std::string target = "files/" + std::to_string(id) + ".mp4";
        service.serve("/" + target, std::move(file));
        serveRenditions(id, {{std::to_string(id) + "20p", service.url(target)}});
    }
    static ContentService::Response stalledAt(std::uint64_t length, std::uint64_t stallAfter) {
        auto response = ContentService::Response::generated(length);
        response.stallAfter = stallAfter;
        return response;
    }

    // Shows the row's chapter and waits for its player.
    void show(const std::shared_ptr<VideoPlayerVC>& screen, long row) {
        const auto before = screen->avPlayer;
        screen->tableView.lock()->tapRow(IndexPath(row, 0));
        ASSERT_TRUE(waitFor([&] { return screen->avPlayer != before; }));
        settle();
    }
    // Presses the download button once it is shown: a chapter change leaves it as the last
    // progress report set it until the next report.
    void pressDownload() {
        const auto button = findAny<UIButton>("downloadButton");
        ASSERT_TRUE(waitFor([&] { return !button->isHidden(); }));
        EXPECT_EQ(tap(*button), button);
    }
    // A body that comes in 64 KiB blocks, each after `pause` seconds.
    static ContentService::Response slow(std::uint64_t length, double pause) {
        auto response = ContentService::Response::generated(length);
        response.pause = pause;
        return response;
    }

    // The stored record of a chapter, if there is one.
    static std::shared_ptr<Video> record(std::int32_t id) {
        for (const auto& video : CoreDatabaseHelper::shared().fetchVideos()) {
            if (video->id() == id) {
                return video;
            }
        }
        return nullptr;
    }
    static bool queueIsEmpty() {
        return AppManager::shared().withState([](const AppManager::State& state) {
            return !state.currentTask && state.taskQueue.empty();
        });
    }
    void downloadThreeWithTheSecondShown(const std::shared_ptr<VideoPlayerVC>& screen);
    static std::optional<std::int64_t> currentId() {
        const auto current = AppManager::shared().currentTask();
        return current ? std::optional(current->videoId) : std::nullopt;
    }
};

TEST_F(DownloadTest, ASecondChapterWaitsSuspendedAndStartsOnceTheFirstIsRecorded) {
    // A stops halfway until released, then comes slowly.
    auto slowAfterHalf = stalledAt(1024 * KiB, 512 * KiB);
    slowAfterHalf.pause = 0.25;
    serveChapter(1, slowAfterHalf);
    serveChapter(2, ContentService::Response::generated(256 * KiB));
    auto screen = openPlaying({chapter(1, "One", 10), chapter(2, "Two", 20)});
    const auto button = findAny<UIButton>("downloadButton");
    const auto ring = screen->downloadedProgressView.lock();
    EXPECT_TRUE(ring->isHidden());

    // A transfers; halfway, the shown chapter's ring reads what was reported.
    testing::internal::CaptureStdout();
    pressDownload();
    ASSERT_EQ(currentId(), 1);
    ASSERT_TRUE(waitFor([&] { return screen->progressBar->progress() == 0.5; }));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("current video progress => 0.5\n"));
    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(ring->isHidden());
    EXPECT_EQ(screen->progressBar->superview(), ring);

    // With B shown, A's next report shows B's button and keeps the ring at 0; B then joins
    // the queue suspended, and A's reports hide B's button again.
    show(screen, 1);
    testing::internal::CaptureStdout();
    service.releaseStalls();
    pressDownload();
    const auto queue = AppManager::shared().taskQueue();
    ASSERT_EQ(queue.size(), 1U);
    EXPECT_EQ(queue.front().videoId, 2);
    EXPECT_EQ(queue.front().videoQuality, "220p");
    EXPECT_EQ(queue.front().task->state(), URLSessionTask::State::suspended);
    EXPECT_EQ(currentId(), 1);
    EXPECT_EQ(screen->progressBar->progress(), 0.0);
    ASSERT_TRUE(waitFor([&] { return button->isHidden() || currentId() != 1; }));
    if (currentId() == 1) {
        EXPECT_FALSE(ring->isHidden());
        EXPECT_EQ(screen->progressBar->progress(), 0.0);
    }
    ASSERT_TRUE(waitFor([] { return queueIsEmpty(); }, 30));
    ASSERT_TRUE(waitFor([] { return record(2) != nullptr; }, 30));
    settle();
    output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("other video progress => "));

    // A recorded under its id with its label, then B, each with its whole file.
    const auto first = record(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sourceUrl(), "1.mp4");
    EXPECT_EQ(first->quality(), "120p");
    EXPECT_EQ(first->name(), "One");
    EXPECT_EQ(record(2)->sourceUrl(), "2.mp4");
    EXPECT_TRUE(ContentService::fileMatchesPattern(documents() / "1.mp4", 1024 * KiB));
    EXPECT_TRUE(ContentService::fileMatchesPattern(documents() / "2.mp4", 256 * KiB));
    // B finished while shown: the ring goes, the button shows it is downloaded.
    EXPECT_TRUE(ring->isHidden());
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(button->isUserInteractionEnabled());
}

// Downloads one after the other the chapters 1, 2 and 3, with chapter 2 shown when its
// transfer ends, and waits until all three have ended.
void DownloadTest::downloadThreeWithTheSecondShown(const std::shared_ptr<VideoPlayerVC>& screen) {
    testing::internal::CaptureStdout();
    pressDownload();
    show(screen, 1);
    pressDownload();
    show(screen, 2);
    pressDownload();
    EXPECT_EQ(AppManager::shared().taskQueue().size(), 2U);
    show(screen, 1);
    ASSERT_TRUE(waitFor([] { return queueIsEmpty(); }, 30));
    ASSERT_TRUE(waitFor([] { return record(3) != nullptr; }, 30));
    settle();
    testing::internal::GetCapturedStdout();
}

// A transfer ends with no download current; before its report reaches the main queue, a press
// starts a download. The report is of the transfer that ended, not of the one just started.
TEST_F(DownloadTest, AFinishReportedWithNothingCurrentLeavesADownloadStartedMeanwhile) {
    serveChapter(1, slow(128 * KiB, 0.05));
    auto screen = openPlaying({chapter(1, "One", 10)});
    const auto button = findAny<UIButton>("downloadButton");
    ASSERT_TRUE(waitFor([&] { return !button->isHidden(); }));
    testing::internal::CaptureStdout();
    DispatchQueue::main().async([&] { tap(*button); });
    std::thread sessionQueue([&screen] { screen->downloadFinished(std::nullopt); });
    sessionQueue.join();
    MainRunLoop::runUntilIdle();
    const auto startedMeanwhile = currentId();
    const bool recorded = waitFor([] { return record(1) != nullptr; }, 30);
    settle();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(startedMeanwhile, 1);
    EXPECT_TRUE(recorded);
    EXPECT_TRUE(queueIsEmpty());
    EXPECT_TRUE(ContentService::fileMatchesPattern(documents() / "1.mp4", 128 * KiB));
    EXPECT_FALSE(std::filesystem::exists(documents() / "0.mp4"));
}

TEST_F(DownloadTest, AConnectionDroppedInTheMiddleOfTheQueueLetsItMoveOnUnrecorded) {
    auto dropped = ContentService::Response::generated(512 * KiB);
    dropped.dropAfter = 100 * KiB;
    serveChapter(1, slow(256 * KiB, 0.5));
    serveChapter(2, dropped);
    serveChapter(3, ContentService::Response::generated(128 * KiB));
    auto screen =
        openPlaying({chapter(1, "One", 10), chapter(2, "Two", 20), chapter(3, "Three", 30)});
    downloadThreeWithTheSecondShown(screen);

    EXPECT_TRUE(ContentService::fileMatchesPattern(documents() / "1.mp4", 256 * KiB));
    EXPECT_EQ(record(2), nullptr);
    EXPECT_FALSE(std::filesystem::exists(documents() / "2.mp4"));
    EXPECT_TRUE(ContentService::fileMatchesPattern(documents() / "3.mp4", 128 * KiB));
    EXPECT_EQ(CoreDatabaseHelper::shared().fetchVideos().size(), 2U);
    // The failed chapter, shown, can be downloaded again.
    const auto button = findAny<UIButton>("downloadButton");
    EXPECT_TRUE(screen->downloadedProgressView.lock()->isHidden());
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(button->isUserInteractionEnabled());
}

TEST_F(DownloadTest, PressingTwiceQueuesTheChapterAgainAndEarlyPressesDoNothing) {
    serveChapter(1, slow(256 * KiB, 0.2));
    serveRenditions(1, {{"120p", service.url("files/1.mp4")}}, 3);
    auto screen = open({chapter(1, "One", 10)});
    // No rendition chosen yet: the press does nothing.
    ASSERT_FALSE(screen->selectedVideoUrl) << "the renditions answer came too early";
    screen->downloadButtonPressed(*screen->downloadButton.lock());
    EXPECT_TRUE(queueIsEmpty());
    ASSERT_TRUE(waitFor([&] { return screen->playerItem != nullptr; }));
    settle();

    testing::internal::CaptureStdout();
    pressDownload();
    pressDownload();
    EXPECT_EQ(currentId(), 1);
    ASSERT_EQ(AppManager::shared().taskQueue().size(), 1U);
    EXPECT_EQ(AppManager::shared().taskQueue().front().videoId, 1);
    ASSERT_TRUE(waitFor([] { return queueIsEmpty(); }, 30));
    settle();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(CoreDatabaseHelper::shared().fetchVideos().size(), 1U);
    EXPECT_TRUE(ContentService::fileMatchesPattern(documents() / "1.mp4", 256 * KiB));

    // A finish report with nothing current only hides the ring and shows the button.
    screen->downloadButton.lock()->setHidden(true);
    screen->downloadedProgressView.lock()->setHidden(false);
    std::thread sessionQueue([&screen] { screen->downloadFinished(std::nullopt); });
    sessionQueue.join();
    MainRunLoop::runUntilIdle();
    EXPECT_TRUE(screen->downloadedProgressView.lock()->isHidden());
    EXPECT_FALSE(screen->downloadButton.lock()->isHidden());
    EXPECT_TRUE(queueIsEmpty());
}

}  // namespace
