#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/ScriptedMediaEngine.h"
#include "App/AppDelegate.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Downloads/DownloadManager.h"
#include "TempContainer.h"
#include "UIKit/UIApplication.h"

// Stands where the streaming screen stands: takes the reports on the session's queue and
// hands them to the main queue, where the test reads them.
class RecordingDelegate : public DownloadManagerProtocol,
                          public std::enable_shared_from_this<RecordingDelegate> {
  public:
    void downloadProgress(float progress) override {
        if (MainRunLoop::isMainThread()) {
            onMainQueue = true;
        }
        DispatchQueue::main().async(
            [self = shared_from_this(), progress] { self->progress.push_back(progress); });
    }
    void downloadFinished(const std::optional<DownloadTask>& /*download*/) override {
        if (MainRunLoop::isMainThread()) {
            onMainQueue = true;
        }
        DispatchQueue::main().async([self = shared_from_this()] { ++self->finished; });
    }

    // Main thread only.
    std::vector<float> progress;
    int finished = 0;
    std::atomic<bool> onMainQueue{false};
};

// Captures standard output until taken, and lets go of it when a test stops early.
class CapturedOutput {
  public:
    CapturedOutput() { testing::internal::CaptureStdout(); }
    ~CapturedOutput() {
        if (!taken_) {
            testing::internal::GetCapturedStdout();
        }
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string take() {
        taken_ = true;
        return testing::internal::GetCapturedStdout();
    }

  private:
    bool taken_ = false;
};

// A download manager with a session of its own over a fresh container, with the
// application delegate in place and an empty download queue.
class DownloadFixture : public testing::Test {
  protected:
    void SetUp() override {
        AppManager::shared().setCurrentTask(std::nullopt);
        AppManager::shared().setTaskQueue({});
        UIApplication::shared().setDelegate(appDelegate);
        static int sessions = 0;
        identifier = "org.lumatra.tests.background." + std::to_string(++sessions);
        manager = DownloadManager::make(identifier, mediaEngine);
        manager->setDelegate(delegate);
    }

    void TearDown() override {
        // The session holds the manager until it is invalidated.
        const auto session = manager->urlSession();
        session->invalidateAndCancel();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session->delegate() && std::chrono::steady_clock::now() < giveUp) {
            session->delegateQueue().sync([] {});
        }
        EXPECT_EQ(session->delegate(), nullptr);
        AppManager::shared().setCurrentTask(std::nullopt);
        AppManager::shared().setTaskQueue({});
    }

    // What checks the finished files: the generated bodies are no media, so by default an
    // engine that takes every file for whole.
    std::shared_ptr<AVMediaEngine> mediaEngine = std::make_shared<ScriptedMediaEngine>();

    DownloadTask makeTask(std::int64_t videoId, const std::string& target) {
        const URL url = *URL::fromString(service.url(target));
        return DownloadTask{videoId, "720p", url, manager->urlSession()->downloadTask(url)};
    }

    // Waits until no transfer of the session runs any more, through the platform's
    // background-events announcement (which runs the stored handler on the main queue).
    bool waitForTransfersToEnd() {
        bool ended = false;
        appDelegate->backgroundCompletionHandler = [&ended] { ended = true; };
        URLSession::handleEventsForBackgroundSession(identifier);
        const bool done = MainRunLoop::runUntil([&] { return ended; }, 60);
        appDelegate->backgroundCompletionHandler = nullptr;
        MainRunLoop::runUntilIdle();
        return done;
    }

    // Makes `download` current and runs it to its end; gives back what was printed.
    std::string runCurrentDownload(const DownloadTask& download) {
        AppManager::shared().setCurrentTask(download);
        CapturedOutput output;
        download.task->resume();
        EXPECT_TRUE(waitForTransfersToEnd());
        return output.take();
    }

    std::filesystem::path documents() const { return temp.path() / "Documents"; }

    TempContainer temp;
    ContentService service;
    std::shared_ptr<AppDelegate> appDelegate = std::make_shared<AppDelegate>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::string identifier;
    std::shared_ptr<DownloadManager> manager;
};
