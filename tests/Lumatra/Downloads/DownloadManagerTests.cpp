/*
 * Drives a DownloadManager from the shared fixture against a local ContentService, resuming
 * session download tasks and then waiting for the session's background-events announcement to
 * learn that every transfer ended. Each case then checks the file left in Documents, the
 * downloadFinished and progress reports the RecordingDelegate collected on the main queue, and the
 * lines printed to standard output. AppManager's current task and queue are singleton state, so
 * tests set them before resuming and the fixture resets them around each test. Later groups cover
 * background-event handlers, background tasks, cleanup at launch, and media checking through the
 * default media engine.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "DownloadTestSupport.h"
#include "Downloads/CoreDatabaseHelper.h"
#include "Foundation/Bundle.h"
#include "MediaFixtures.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::uint64_t KiB = 1024;

// Reads the whole file through its stream buffer; a file that cannot be opened yields an empty
// string.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of `output` that start with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    // getline drops the newline, so the collected lines carry no trailing '\n' and compare equal
    // to strings built without one.
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

using DownloadManagerTest = DownloadFixture;

TEST_F(DownloadManagerTest, AFinishedDownloadIsMovedToDocumentsUnderTheCurrentDownloadsId) {
    // With 42 as AppManager's current task the file becomes 42.mp4; with no current task it
    // becomes 0.mp4 although the task's own id is 7, so the name comes from the current download,
    // not from the task that finished.
    const struct {
        std::optional<std::int64_t> current;
        const char* file;
    } cases[] = {{42, "42.mp4"}, {std::nullopt, "0.mp4"}};
    // 3 * 1024 * 1024 = 3,145,728 bytes.
    const std::uint64_t size = 3 * KiB * 1024;
    service.serve("/video.mp4", ContentService::Response::generated(size));

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        // Both cases share one delegate, so its counters are reset each round.
        delegate->finished = 0;
        delegate->progress.clear();
        const DownloadTask download = makeTask(testCase.current.value_or(7), "video.mp4");
        if (testCase.current) {
            AppManager::shared().setCurrentTask(download);
        }
        CapturedOutput capture;
        download.task->resume();
        // waitForTransfersToEnd drains the main queue before returning, so the delegate's posted
        // updates have landed before they are read.
        ASSERT_TRUE(waitForTransfersToEnd());
        const std::string output = capture.take();

        EXPECT_TRUE(ContentService::fileMatchesPattern(documents() / testCase.file, size));
        EXPECT_EQ(delegate->finished, 1);
        // Stays false only if every report arrived off the main thread.
        EXPECT_FALSE(delegate->onMainQueue);
        EXPECT_THAT(output,
                    HasSubstr("\"Download finished: file://" + temp.path().string() + "/tmp/"));
        EXPECT_THAT(output, HasSubstr("\"Task completed: " + download.task->description() +
                                      ", error: nil\"\n"));
        const auto progressLines = linesStartingWith(output, "\"Progress ");
        ASSERT_FALSE(progressLines.empty());
        // The last printed fraction is exactly 1.0, and every value the delegate received lies
        // within 0 to 1.
        EXPECT_EQ(progressLines.back(), "\"Progress " + download.task->description() + " 1.0\"");
        ASSERT_FALSE(delegate->progress.empty());
        for (const float progress : delegate->progress) {
            EXPECT_GE(progress, 0.0F);
            EXPECT_LE(progress, 1.0F);
        }
        EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "tmp"));
        // Clearing the current task keeps 42 from leaking into the nullopt case.
        AppManager::shared().setCurrentTask(std::nullopt);
    }
}

TEST_F(DownloadManagerTest, ProgressIsTheSumOverRunningTasksAndSilentWithoutASize) {
    auto stalled = [](std::uint64_t length, std::uint64_t stallAfter,
                      ContentService::Framing framing) {
        auto response = ContentService::Response::generated(length, framing);
        response.stallAfter = stallAfter;
        return response;
    };
    using Framing = ContentService::Framing;
    // a stalls at 768 of 1024 KiB (0.75) and b at 512 of 1024 KiB (0.5); c is chunked, so its size
    // is unknown until the end.
    service.serve("/a.mp4", stalled(1024 * KiB, 768 * KiB, Framing::contentLength));
    service.serve("/b.mp4", stalled(1024 * KiB, 512 * KiB, Framing::contentLength));
    service.serve("/c.mp4", stalled(512 * KiB, 256 * KiB, Framing::chunked));
    const auto a = makeTask(1, "a.mp4");
    const auto b = makeTask(2, "b.mp4");
    const auto unsized = makeTask(3, "c.mp4");

    CapturedOutput capture;
    for (const auto* download : {&a, &b, &unsized}) {
        download->task->resume();
    }
    // Both sized transfers at their stall: 0.75 + 0.5, and nothing for the unsized one.
    const bool summed = MainRunLoop::runUntil(
        [&] {
            return std::find(delegate->progress.begin(), delegate->progress.end(), 1.25F) !=
                   delegate->progress.end();
        },
        30);
    // Stalls are let go only for requests that have arrived.
    ASSERT_TRUE(service.waitForRequests(3));
    service.releaseStalls();
    ASSERT_TRUE(waitForTransfersToEnd());
    const std::string output = capture.take();

    EXPECT_TRUE(summed);
    // Each sized transfer prints its own fraction; the unsized one prints nothing.
    EXPECT_FALSE(linesStartingWith(output, "\"Progress " + a.task->description()).empty());
    EXPECT_FALSE(linesStartingWith(output, "\"Progress " + b.task->description()).empty());
    EXPECT_TRUE(linesStartingWith(output, "\"Progress " + unsized.task->description()).empty());
    // Chunked framing leaves the expected size unknown, which is why no fraction is printed for
    // that task.
    EXPECT_EQ(unsized.task->countOfBytesExpectedToReceive(), NSURLSessionTransferSizeUnknown);
}

TEST_F(DownloadManagerTest, ATransferCutOffMidBodyIsReportedAsFinishedWithoutAFile) {
    auto response = ContentService::Response::generated(1024 * KiB);
    // The connection drops after 100 KiB of a 1 MiB body, so the transfer ends with an error
    // instead of a file.
    response.dropAfter = 100 * KiB;
    service.serve("/broken.mp4", response);
    service.serve("/next.mp4", ContentService::Response::generated(16 * KiB));
    const auto current = makeTask(42, "broken.mp4");
    const auto waiting = makeTask(43, "next.mp4");
    // A waiting task shows that ending the current download does not start the next one or change
    // the queue.
    AppManager::shared().appendToQueue(waiting);
    const std::string output = runCurrentDownload(current);

    EXPECT_THAT(output, HasSubstr("\"Task completed: " + current.task->description() +
                                  ", error: Error Domain=NSURLErrorDomain Code=-1005"));
    EXPECT_THAT(output, Not(HasSubstr("Download finished")));
    // The delegate hears of the end, so that the queue can move on; there is no file.
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_FALSE(std::filesystem::exists(documents() / "42.mp4"));
    // The queue itself is the delegate's to move.
    const auto stillCurrent = AppManager::shared().currentTask();
    ASSERT_TRUE(stillCurrent);
    EXPECT_EQ(stillCurrent->task, current.task);
    const auto queue = AppManager::shared().taskQueue();
    ASSERT_EQ(queue.size(), 1U);
    EXPECT_EQ(queue.front().videoId, 43);
    // The waiting download was never resumed.
    EXPECT_EQ(queue.front().task->state(), URLSessionTask::State::suspended);
}

TEST_F(DownloadManagerTest, OnlyTheCurrentDownloadsEndIsReportedAndNotACancellation) {
    service.serve("/video.mp4", ContentService::Response::generated(64 * KiB));
    // A transfer that is not the current download ends: nothing to report.
    const auto current = makeTask(42, "video.mp4");
    AppManager::shared().setCurrentTask(current);
    // Same path, but a different task from the one set as current.
    const auto stray = makeTask(43, "video.mp4");
    {
        // Scoped so that capture ends before the checks; what it took is discarded.
        CapturedOutput output;
        stray.task->resume();
        ASSERT_TRUE(waitForTransfersToEnd());
    }
    EXPECT_EQ(delegate->finished, 0);
    // The current download cancelled, as at termination: not a finish either. Its answer
    // stalls until the end, so the cancel lands while it runs, however busy the machine.
    ContentService::Response stalled = ContentService::Response::generated(64 * KiB);
    // After 1024 bytes the body holds, keeping the transfer open. waitForRequests(2) counts the
    // stray's request and this one, so the cancel comes after the request reached the service.
    stalled.stallAfter = 1024;
    service.serve("/video.mp4", stalled);
    current.task->resume();
    ASSERT_TRUE(service.waitForRequests(2));
    current.task->cancel();
    {
        CapturedOutput output;
        ASSERT_TRUE(waitForTransfersToEnd());
    }
    EXPECT_EQ(delegate->finished, 0);
    // Lets the held response finish before teardown.
    service.releaseStalls();
}

TEST_F(DownloadManagerTest, AnExistingFileIsKeptAndTheDownloadStillCountsAsFinished) {
    std::filesystem::create_directories(documents());
    // A file that is already at the destination keeps its contents: the move does not overwrite
    // it.
    std::ofstream(documents() / "42.mp4") << "the earlier download";
    service.serve("/video.mp4", ContentService::Response::generated(64 * KiB));
    const auto download = makeTask(42, "video.mp4");
    const std::string output = runCurrentDownload(download);

    EXPECT_EQ(contents(documents() / "42.mp4"), "the earlier download");
    // The error itself is printed, in full.
    EXPECT_THAT(output, HasSubstr("Error Domain=NSCocoaErrorDomain Code=516 \""));
    EXPECT_THAT(output, HasSubstr("NSUnderlyingError={Error Domain=NSPOSIXErrorDomain Code=17"));
    // The failed move still counts as a finish, so the queue can move on.
    EXPECT_EQ(delegate->finished, 1);
}

TEST_F(DownloadManagerTest, AFileThatCouldNotBePutInPlaceIsReportedAsFinishedWithoutAFile) {
    // Documents cannot hold files: the move fails and nothing is at the destination.
    std::ofstream(documents()) << "not a folder";
    service.serve("/video.mp4", ContentService::Response::generated(64 * KiB));
    const auto download = makeTask(42, "video.mp4");
    const std::string output = runCurrentDownload(download);

    EXPECT_THAT(output, HasSubstr("Error Domain=NSCocoaErrorDomain Code="));
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_FALSE(std::filesystem::is_regular_file(documents() / "42.mp4"));
    // The manager leaves the current task as it was.
    EXPECT_EQ(AppManager::shared().currentTask()->task, download.task);
}

TEST_F(DownloadManagerTest, FinishedBackgroundEventsCallTheStoredHandlerOnTheMainQueue) {
    auto& application = UIApplication::shared();
    int replaced = 0;
    int calls = 0;
    bool onMain = false;
    // Registering a second handler replaces the first, which therefore never runs.
    appDelegate->handleEventsForBackgroundURLSession(application, identifier, [&] { ++replaced; });
    appDelegate->handleEventsForBackgroundURLSession(application, identifier, [&] {
        ++calls;
        onMain = MainRunLoop::isMainThread();
    });

    URLSession::handleEventsForBackgroundSession(identifier);
    // The idle run afterwards would expose a second call, so a count of 1 means exactly one.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return calls > 0; }, 10));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(replaced, 0);
    EXPECT_TRUE(onMain);

    // The handler is kept: the next round of events calls it again.
    URLSession::handleEventsForBackgroundSession(identifier);
    // The second announcement reaches the same stored handler.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return calls == 2; }, 10));

    // Without a handler, or without the application's own delegate, nothing happens.
    for (const bool withDelegate : {true, false}) {
        // The handler is cleared in both rounds; in the second, a plain UIApplicationDelegate
        // replaces the AppDelegate, so there is no AppDelegate left to reach.
        appDelegate->backgroundCompletionHandler = nullptr;
        if (!withDelegate) {
            application.setDelegate(std::make_shared<UIApplicationDelegate>());
        }
        URLSession::handleEventsForBackgroundSession(identifier);
        // An empty sync waits until the work already queued on the delegate queue has run, so the
        // announcement is handled before the main queue drains.
        manager->urlSession()->delegateQueue().sync([] {});
        EXPECT_NO_FATAL_FAILURE(MainRunLoop::runUntilIdle());
    }
    // Neither round reached the handler.
    EXPECT_EQ(calls, 2);
}

TEST_F(DownloadManagerTest, EachBackgroundTaskIsEndedByItsOwnExpiryHandler) {
    auto& application = UIApplication::shared();
    CapturedOutput capture;
    // Two starts without an end give two live tasks with different identifiers; backgroundTask()
    // holds the latest.
    manager->startBackgroundTask();
    const auto first = manager->backgroundTask();
    manager->startBackgroundTask();
    const auto second = manager->backgroundTask();
    EXPECT_NE(first, UIBackgroundTaskInvalid);
    EXPECT_NE(second, first);
    EXPECT_EQ(application.backgroundTaskCount(), 2U);

    // Expiry runs each task's handler, which prints one line and ends that task: two lines here, a
    // third after the next expiry.
    application.expireBackgroundTasks();
    MainRunLoop::runUntilIdle();
    // A task started after an expiry is live, unaffected by the ones that ended.
    manager->startBackgroundTask();
    const auto third = manager->backgroundTask();
    EXPECT_TRUE(application.isBackgroundTaskLive(third));
    application.expireBackgroundTasks();
    MainRunLoop::runUntilIdle();

    EXPECT_EQ(capture.take(),
              "Background task ended.\nBackground task ended.\nBackground task ended.\n");
    EXPECT_EQ(application.backgroundTaskCount(), 0U);
    // A handler that ended another task than its own would leave its own overdue.
    EXPECT_EQ(application.overdueBackgroundTaskCount(), 0U);
    // Once every task has ended, the stored identifier is back to invalid.
    EXPECT_EQ(manager->backgroundTask(), UIBackgroundTaskInvalid);
}

}  // namespace

namespace {

TEST(SharedDownloadManagerTest, IsOneManagerWithTheApplicationsBackgroundSession) {
    DownloadManager& shared = DownloadManager::shared();
    // The same instance comes back on every call.
    EXPECT_EQ(&shared, &DownloadManager::shared());
    // The session identifier is the bundle identifier plus ".background".
    EXPECT_EQ(shared.urlSession()->configuration().identifier,
              Bundle::main().bundleIdentifier() + ".background");
    // The session's delegate is the manager itself. The test thread is not running on the delegate
    // queue, and at start there is no delegate and no background task.
    EXPECT_EQ(shared.urlSession()->delegate().get(), &shared);
    EXPECT_FALSE(shared.urlSession()->delegateQueue().isCurrent());
    EXPECT_EQ(shared.delegate(), nullptr);
    EXPECT_EQ(shared.backgroundTask(), UIBackgroundTaskInvalid);
}

}  // namespace

TEST_F(DownloadManagerTest, AnErrorPageNeverBecomesTheChaptersFile) {
    for (const int status : {404, 500, 503}) {
        SCOPED_TRACE(status);
        // An HTML body with an error status; 404, 500 and 503 are all handled alike.
        auto page = ContentService::Response::json("<html>gone</html>", status);
        page.contentType = "text/html";
        service.serve("/page.mp4", page);
        delegate->finished = 0;
        const auto download = makeTask(42, "page.mp4");
        const std::string output = runCurrentDownload(download);

        EXPECT_THAT(output, HasSubstr("\"Task completed: " + download.task->description() +
                                      ", error: Error Domain=NSURLErrorDomain Code=-1011"));
        // The status number itself appears in what is printed.
        EXPECT_THAT(output, HasSubstr(std::to_string(status)));
        EXPECT_THAT(output, Not(HasSubstr("Download finished")));
        // The end is reported, without a file, so that the queue can move on.
        EXPECT_EQ(delegate->finished, 1);
        EXPECT_FALSE(std::filesystem::exists(documents() / "42.mp4"));
    }
}

TEST_F(DownloadManagerTest, LaunchRemovesTheFilesOfDownloadsThatAKilledProcessLeft) {
    const auto tmp = temp.path() / "tmp";
    std::filesystem::create_directories(tmp);
    // A leftover file in tmp from a transfer that never finished; launch removes it.
    std::ofstream(tmp / "download-x1Y2z3.tmp") << "half a chapter";
    // A fresh AppDelegate, apart from the fixture's, runs the launch.
    AppDelegate appDelegate;
    CapturedOutput capture;
    EXPECT_TRUE(appDelegate.didFinishLaunchingWithOptions(UIApplication::shared(), std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(tmp / "download-x1Y2z3.tmp"));
}

namespace {

// What a process killed between moving a download into Documents and recording it leaves: a
// file that no record names. The next launch removes it, and only it.
TEST_F(DownloadManagerTest, LaunchRemovesDownloadedFilesThatNoRecordNames) {
    AppDelegate appDelegate;
    CapturedOutput capture;
    Chapter recordedChapter;
    recordedChapter.id = 41;
    recordedChapter.name = "Guard";
    // Records 41.mp4 in the store of the view context, so it is named and must stay.
    CoreDatabaseHelper(appDelegate.persistentContainer()->viewContext())
        .updateOrSave(recordedChapter, VideoModel("41.mp4", "720p"));
    std::filesystem::create_directories(documents());
    // Orphans are "<id>.mp4" names with no record, negative ids included. A leading zero
    // (042.mp4), another suffix (42.mp4.part) or an unrelated name (notes.txt) is not taken for an
    // orphan and is kept.
    const std::vector<std::string> orphans = {"42.mp4", "-7.mp4"};
    const std::vector<std::string> kept = {"41.mp4", "042.mp4", "42.mp4.part", "notes.txt"};
    for (const auto& name : orphans) {
        std::ofstream(documents() / name) << "a whole chapter";
    }
    for (const auto& name : kept) {
        std::ofstream(documents() / name) << "not an orphan";
    }

    EXPECT_TRUE(appDelegate.didFinishLaunchingWithOptions(UIApplication::shared(), std::nullopt));
    for (const auto& name : orphans) {
        EXPECT_FALSE(std::filesystem::exists(documents() / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(documents() / name)) << name;
    }
}

TEST_F(DownloadManagerTest, AStoreThatCannotBeReadRemovesNothingAtLaunch) {
    // A folder where the store file should be, so the store cannot be read; launch still succeeds
    // and keeps 42.mp4 even though no record names it.
    std::filesystem::create_directories(temp.path() / "Library/Application Support/Quillet.sqlite");
    std::filesystem::create_directories(documents());
    std::ofstream(documents() / "42.mp4") << "a whole chapter";
    AppDelegate appDelegate;
    CapturedOutput capture;
    EXPECT_TRUE(appDelegate.didFinishLaunchingWithOptions(UIApplication::shared(), std::nullopt));
    EXPECT_TRUE(std::filesystem::exists(documents() / "42.mp4"));
}

}  // namespace

namespace {

// Finished files checked by the FFmpeg engine, as the application checks them.
class MediaDownloadTest : public DownloadFixture {
  protected:
    // The fixture's member initializer runs first and this body then replaces the scripted engine;
    // SetUp later passes mediaEngine to DownloadManager::make, so the default engine is the one
    // used.
    MediaDownloadTest() { mediaEngine = AVMediaEngine::makeDefault(); }
    MediaFixtures media;
};

// A body sent without a size ends where its connection closes, which is also how one cut short
// ends: only whole media is put in place. The end is reported either way, so the queue moves on.
TEST_F(MediaDownloadTest, OnlyWholeMediaIsPutInPlace) {
    const auto video = media.tenSecondVideo();
    const std::uint64_t size = std::filesystem::file_size(video);
    struct Case {
        const char* name;
        ContentService::Response response;
        bool kept;
    };
    ContentService::Response whole;
    whole.file = video;
    // Close-delimited framing sends no size: the body ends where the connection closes.
    whole.framing = ContentService::Framing::closeDelimited;
    ContentService::Response cut = whole;
    // The copy is cut after half the file's bytes.
    cut.dropAfter = size / 2;
    const std::vector<Case> cases = {
        {"whole, without a size", whole, true},
        {"cut short half way, without a size", cut, false},
        {"no media at all", ContentService::Response::generated(64 * KiB), false},
    };
    // The ids run 41, 42, 43. finished accumulates over the cases, so id - 40 gives the expected
    // 1, 2, 3.
    std::int64_t id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        service.serve("/" + std::to_string(id) + ".mp4", c.response);
        const std::string output = runCurrentDownload(makeTask(id, std::to_string(id) + ".mp4"));
        // Even the half-cut body ends the transfer without error, because without a size a close
        // looks like a normal end; only the media check rejects it.
        EXPECT_THAT(output, HasSubstr("error: nil"));  // the transfer itself ended well
        EXPECT_EQ(delegate->finished, id - 40);
        const auto file = documents() / videoFileName(id);
        EXPECT_EQ(std::filesystem::exists(file), c.kept);
        if (c.kept) {
            EXPECT_EQ(std::filesystem::file_size(file), size);
        } else {
            // A rejected file prints the media engine's error.
            EXPECT_THAT(output, HasSubstr("Error Domain=AVFoundationErrorDomain"));
        }
    }
}

}  // namespace
