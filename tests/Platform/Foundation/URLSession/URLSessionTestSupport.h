/*
 * Helpers shared by the URL-loading tests. url and request build values from text, fetch runs one
 * data task and waits in real time for its completion through a promise, and sessionTrusting makes
 * a session that verifies servers against a given CA file. RecordingDelegate keeps every download
 * callback under one mutex and checks that callbacks come off the main thread and one at a time.
 * DownloadFixture gives each download test a temporary container, a local ContentService and a
 * background session wired to a RecordingDelegate. It invalidates that session and drains its
 * delegate queue on destruction.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ContentService.h"
#include "Foundation/URLSession.h"
#include "TempContainer.h"

// What the URL-loading tests share: running a data task to its end, and a download delegate
// that records every callback.

namespace urlsessiontests {

using Response = ContentService::Response;
using Framing = ContentService::Framing;

// Holds the completion handler's three arguments. A default-constructed result, as fetch returns
// on timeout, has no data, response or error.
struct DataResult {
    std::optional<std::string> data;
    std::shared_ptr<const URLResponse> response;
    std::shared_ptr<const NSError> error;

    // Returns null when there is no response or the response is not HTTP.
    const HTTPURLResponse* http() const {
        return dynamic_cast<const HTTPURLResponse*>(response.get());
    }
};

inline URL url(const std::string& text) {
    // Precondition: the text must parse, because the optional is dereferenced without a check.
    return *URL::fromString(text);
}

// The 60 s default matches a new URLRequest's timeout.
inline URLRequest request(const std::string& text, double timeout = 60) {
    return URLRequest(url(text), URLRequest::CachePolicy::useProtocolCachePolicy, timeout);
}

// Runs one data task and waits (real time) for its completion.
inline DataResult fetch(const std::shared_ptr<URLSession>& session, const URLRequest& request) {
    std::promise<DataResult> promise;
    auto task = session->dataTask(request, [&promise](auto data, auto response, auto error) {
        promise.set_value({std::move(data), std::move(response), std::move(error)});
    });
    task->resume();
    auto future = promise.get_future();
    // On no completion within 30 s it records a failure, cancels the task and returns an empty
    // result, so the caller's own checks on the fields fail as well.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion for " << request.url.absoluteString();
        task->cancel();
        return {};
    }
    return future.get();
}

inline std::shared_ptr<URLSession> sessionTrusting(const std::filesystem::path& caFile) {
    URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.caBundle = caFile;
    return URLSession::make(configuration);
}

// Records every callback; checks the temporary file while it is handed over.
class RecordingDelegate : public URLSessionDownloadDelegate {
  public:
    struct Progress {
        // written is the bytes of this call, total the running sum, and expected the size
        // announced by the response.
        std::int64_t written, total, expected;
    };

    void didWriteData(URLSession&, URLSessionDownloadTask& task, std::int64_t written,
                      std::int64_t total, std::int64_t expected) override {
        {
            std::lock_guard lock(mutex);
            checkQueue();
            progress.push_back({written, total, expected});
            // The reported total may never be ahead of what the task itself counts as received.
            EXPECT_LE(total, task.countOfBytesReceived());
            // Completion inserts the task's identifier into completed, so any progress after it
            // breaks the required order.
            EXPECT_EQ(completed.count(task.taskIdentifier()), 0u) << "progress after completion";
        }
        // The hook runs after the lock is released, so it can call into the task (cancel, read
        // counters) and spin while other threads read the recorder.
        if (onProgress) {
            onProgress(task);
        }
    }

    void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask&,
                                const URL& location) override {
        std::lock_guard lock(mutex);
        checkQueue();
        events.emplace_back("finish");
        EXPECT_TRUE(location.isFileURL());
        // The path is recorded and checked during the call, because the session removes the file
        // once this callback returns.
        finishedFile = location.path();
        if (expectedLength) {
            fileWasComplete = ContentService::fileMatchesPattern(*finishedFile, *expectedLength);
        }
        // Renaming out of the temporary folder before returning is what lets the file survive.
        if (moveTo) {
            std::filesystem::rename(*finishedFile, *moveTo);
        }
    }

    void didCompleteWithError(URLSession&, URLSessionTask& task,
                              const std::shared_ptr<const NSError>& error) override {
        std::lock_guard lock(mutex);
        checkQueue();
        completed.insert(task.taskIdentifier());
        // Tests match these exact strings: "complete", or "error " followed by the NSError code.
        events.push_back(error ? "error " + std::to_string(error->code()) : "complete");
        done.notify_all();
    }

    void urlSessionDidFinishEvents(URLSession&) override {
        std::lock_guard lock(mutex);
        checkQueue();
        events.emplace_back("events done");
        done.notify_all();
    }

    // Waits up to 120 s for at least count events and returns false on timeout.
    bool waitForEvents(std::size_t count) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(120),
                             [&] { return events.size() >= count; });
    }

    // Every callback must come off the main thread, and the exchange reports a second callback
    // that enters while the flag is still set.
    void checkQueue() {
        EXPECT_FALSE(MainRunLoop::isMainThread());
        EXPECT_FALSE(inCallback.exchange(true)) << "callbacks overlap";
        inCallback = false;
    }

    std::mutex mutex;
    std::condition_variable done;
    std::vector<Progress> progress;
    std::vector<std::string> events;
    std::optional<std::string> finishedFile;
    std::optional<std::uint64_t> expectedLength;
    std::optional<std::filesystem::path> moveTo;
    std::function<void(URLSessionDownloadTask&)> onProgress;  // runs outside the lock
    std::set<std::uint64_t> completed;                        // task identifiers
    bool fileWasComplete = false;
    std::atomic<bool> inCallback{false};
};

// Members are destroyed in reverse order (session, delegate, service, container) after the
// destructor body runs.
struct DownloadFixture : testing::Test {
    TempContainer container;
    ContentService service;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // This identifier is also the one passed to handleEventsForBackgroundSession in the test that
    // waits for "events done".
    std::shared_ptr<URLSession> session = URLSession::make(
        URLSessionConfiguration::background("org.lumatra.tests.background"), delegate);

    // Cancels what still runs, then an empty sync drains the delegate queue, so no callback runs
    // after the service and container are gone.
    ~DownloadFixture() override {
        session->invalidateAndCancel();
        session->delegateQueue().sync([] {});
    }

    // Lists container/tmp, where downloads keep their temporary files. A missing folder yields an
    // empty list through the ignored error_code.
    std::vector<std::filesystem::path> temporaryFiles() const {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(container.path() / "tmp", ignored)) {
            files.push_back(entry.path());
        }
        return files;
    }
};

}  // namespace urlsessiontests
