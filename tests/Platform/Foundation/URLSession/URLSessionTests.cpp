#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "ContentService.h"
#include "Foundation/URLSession.h"
#include "TempContainer.h"

namespace {

using Response = ContentService::Response;
using Framing = ContentService::Framing;

struct DataResult {
    std::optional<std::string> data;
    std::shared_ptr<const URLResponse> response;
    std::shared_ptr<const NSError> error;

    const HTTPURLResponse* http() const {
        return dynamic_cast<const HTTPURLResponse*>(response.get());
    }
};

URL url(const std::string& text) {
    return *URL::fromString(text);
}

URLRequest request(const std::string& text, double timeout = 60) {
    return URLRequest(url(text), URLRequest::CachePolicy::useProtocolCachePolicy, timeout);
}

// Runs one data task and waits (real time) for its completion.
DataResult fetch(const std::shared_ptr<URLSession>& session, const URLRequest& request) {
    std::promise<DataResult> promise;
    auto task = session->dataTask(request, [&promise](auto data, auto response, auto error) {
        promise.set_value({std::move(data), std::move(response), std::move(error)});
    });
    task->resume();
    auto future = promise.get_future();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion for " << request.url.absoluteString();
        task->cancel();
        return {};
    }
    return future.get();
}

std::shared_ptr<URLSession> sessionTrusting(const std::filesystem::path& caFile) {
    URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.caBundle = caFile;
    return URLSession::make(configuration);
}

// ---------------------------------------------------------------------------------------------
// Data tasks

TEST(URLSessionData, DeliversBodyAndStatusOfEveryAnswer) {
    ContentService service;
    struct Case {
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {200, R"({"ok":true})"}, {201, "created"}, {204, ""}, {404, "missing"}, {500, "broken"}};
    for (const auto& c : cases) {
        const std::string path = "status/" + std::to_string(c.status);
        auto answer = Response::json(c.body, c.status);
        answer.headers = {{"X-Answer", "yes"}};
        service.serve(path, answer);
        DataResult result = fetch(URLSession::shared(), request(service.url(path)));
        SCOPED_TRACE(c.status);
        ASSERT_EQ(result.error, nullptr);
        ASSERT_NE(result.http(), nullptr);
        EXPECT_EQ(result.http()->statusCode(), c.status);
        EXPECT_EQ(result.data, c.body);
        EXPECT_EQ(result.http()->value("x-answer"), "yes");
        EXPECT_EQ(result.http()->url().absoluteString(), service.url(path));
    }
}

TEST(URLSessionData, SendsTheRequestAsGiven) {
    ContentService service;
    service.serve("items?format=mp4", Response::json("[]"));
    URLRequest get = request(service.url("items?format=mp4"));
    get.setValue("Basic QUJD", "Authorization");
    fetch(URLSession::shared(), get);

    URLRequest post = request(service.url("submit"));
    post.httpMethod = "POST";
    post.httpBody = "payload";
    fetch(URLSession::shared(), post);

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/items?format=mp4");
    EXPECT_EQ(requests[0].headerValues("Authorization"), std::vector<std::string>{"Basic QUJD"});
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "payload");
}

TEST(URLSessionData, BodiesWithoutSizeArriveWhole) {
    ContentService service;
    service.serve("chunked", Response::generated(300'000, Framing::chunked));
    service.serve("close", Response::generated(300'000, Framing::closeDelimited));
    for (const char* path : {"chunked", "close"}) {
        SCOPED_TRACE(path);
        DataResult result = fetch(URLSession::shared(), request(service.url(path)));
        ASSERT_EQ(result.error, nullptr);
        ASSERT_TRUE(result.data);
        ASSERT_EQ(result.data->size(), 300'000u);
        std::string expected(300'000, '\0');
        ContentService::fillPattern(0, expected.data(), expected.size());
        EXPECT_EQ(*result.data, expected);
        EXPECT_EQ(result.response->expectedContentLength(), NSURLSessionTransferSizeUnknown);
    }
}

TEST(URLSessionData, TransportFailuresKeepTheirCodes) {
    ContentService service;
    Response stalledHead = Response::json("late");
    stalledHead.delay = 60;
    service.serve("silent", stalledHead);
    Response stalledBody = Response::generated(1'000'000);
    stalledBody.stallAfter = 10'000;
    service.serve("stalls", stalledBody);
    Response dropped = Response::generated(1'000'000);
    dropped.dropAfter = 10'000;
    service.serve("drops", dropped);
    Response droppedChunked = Response::generated(1'000'000, Framing::chunked);
    droppedChunked.dropAfter = 10'000;
    service.serve("drops-chunked", droppedChunked);

    struct Case {
        std::string address;
        std::int64_t code;
        double timeout = 1;
    };
    const std::vector<Case> cases = {
        {service.url("silent"), NSURLErrorTimedOut},
        {service.url("stalls"), NSURLErrorTimedOut},
        {service.url("drops"), NSURLErrorNetworkConnectionLost},
        {service.url("drops-chunked"), NSURLErrorNetworkConnectionLost},
        {"http://127.0.0.1:" + std::to_string(ContentService::unusedPort()) + "/",
         NSURLErrorCannotConnectToHost},
        // The resolver answers on its own schedule; a loaded machine must not turn it into a
        // time-out.
        {"http://no-such-host.invalid/", NSURLErrorCannotFindHost, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        DataResult result = fetch(URLSession::shared(), request(c.address, c.timeout));
        ASSERT_NE(result.error, nullptr);
        EXPECT_EQ(result.error->domain(), NSURLErrorDomain);
        EXPECT_EQ(result.error->code(), c.code);
        EXPECT_EQ(result.error->userInfo().values.at("NSErrorFailingURLStringKey"), c.address);
        EXPECT_FALSE(result.data);
        EXPECT_EQ(result.response, nullptr);
    }
    service.releaseStalls();
}

TEST(URLSessionData, ErrorsReadClearly) {
    DataResult result =
        fetch(URLSession::shared(),
              request("http://127.0.0.1:" + std::to_string(ContentService::unusedPort()) + "/", 1));
    ASSERT_NE(result.error, nullptr);
    EXPECT_EQ(result.error->localizedDescription(), "Could not connect to the server.");
}

TEST(URLSessionData, TimeOutIsIdleTimeNotTotalTime) {
    // A body that keeps flowing for longer than the interval is not cut off.
    ContentService service;
    // Gaps of 0.3 s against a 2 s interval leave room for a loaded machine; the whole body
    // takes well over 2 s.
    Response slow = Response::generated(12ull * 64 * 1024);
    slow.pause = 0.3;
    service.serve("slow", slow);
    DataResult result = fetch(URLSession::shared(), request(service.url("slow"), 2));
    EXPECT_EQ(result.error, nullptr);
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->size(), 12u * 64 * 1024);
}

TEST(URLSessionData, CancelledTaskCallsNothing) {
    ContentService service;
    Response stalled = Response::generated(100'000);
    stalled.stallAfter = 1000;
    service.serve("stalls", stalled);
    service.serve("next", Response::json("{}"));
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());

    std::atomic<int> calls{0};
    auto task =
        session->dataTask(request(service.url("stalls")), [&calls](auto, auto, auto) { ++calls; });
    task->resume();
    ASSERT_TRUE(service.waitForRequests(1));
    task->cancel();
    EXPECT_EQ(task->state() == URLSessionTask::State::canceling ||
                  task->state() == URLSessionTask::State::completed,
              true);
    service.releaseStalls();
    // A later request on the same session completes after anything the first could deliver.
    fetch(session, request(service.url("next")));
    EXPECT_EQ(calls.load(), 0);

    // A task cancelled before it was resumed never sends anything.
    auto never =
        session->dataTask(request(service.url("next")), [&calls](auto, auto, auto) { ++calls; });
    never->cancel();
    never->resume();
    fetch(session, request(service.url("next")));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(service.requestCount(), 3u);
}

TEST(URLSessionData, CancelledTaskCallsNothingEvenWithItsAnswerQueued) {
    ContentService service;
    service.serve("quick", Response::json("{}"));
    auto queue = DispatchQueue::serial("held delegate queue");
    auto session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), nullptr, queue);

    std::promise<void> release;
    auto held = release.get_future().share();
    queue->async([held] { held.wait(); });  // the delegate queue is busy

    std::atomic<int> calls{0};
    auto task =
        session->dataTask(request(service.url("quick")), [&calls](auto, auto, auto) { ++calls; });
    task->resume();
    for (int i = 0; i < 3000 && task->state() != URLSessionTask::State::completed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // waits for the transfer
    }
    ASSERT_EQ(task->state(), URLSessionTask::State::completed);
    task->cancel();
    release.set_value();
    queue->sync([] {});
    EXPECT_EQ(calls.load(), 0);
}

TEST(URLSessionData, VerifiesServersAgainstTheTrustedAuthorities) {
    ContentService service(ContentService::Scheme::https);
    service.serve("secure", Response::json("secret"));

    DataResult trusted =
        fetch(sessionTrusting(ContentService::caFile()), request(service.url("secure")));
    ASSERT_EQ(trusted.error, nullptr);
    EXPECT_EQ(trusted.data, "secret");

    for (const auto& session :
         {sessionTrusting(ContentService::untrustedCAFile()), URLSession::shared()}) {
        DataResult refused = fetch(session, request(service.url("secure")));
        ASSERT_NE(refused.error, nullptr);
        EXPECT_EQ(refused.error->code(), NSURLErrorSecureConnectionFailed);
        EXPECT_FALSE(refused.data);
    }
    EXPECT_EQ(service.requestCount(), 1u);  // nothing was sent over the refused connections
}

TEST(URLSessionData, TestAuthorityHookAppliesToSessionsWithoutTheirOwn) {
    ContentService service(ContentService::Scheme::https);
    service.serve("secure", Response::json("secret"));
    URLSession::setTestCABundle(ContentService::caFile());
    DataResult result = fetch(URLSession::shared(), request(service.url("secure")));
    URLSession::setTestCABundle(std::nullopt);
    EXPECT_EQ(result.error, nullptr);
    EXPECT_EQ(result.data, "secret");
}

// ---------------------------------------------------------------------------------------------
// Download tasks

// Records every callback; checks the temporary file while it is handed over.
class RecordingDelegate : public URLSessionDownloadDelegate {
  public:
    struct Progress {
        std::int64_t written, total, expected;
    };

    void didWriteData(URLSession&, URLSessionDownloadTask& task, std::int64_t written,
                      std::int64_t total, std::int64_t expected) override {
        {
            std::lock_guard lock(mutex);
            checkQueue();
            progress.push_back({written, total, expected});
            EXPECT_LE(total, task.countOfBytesReceived());
            EXPECT_EQ(completed.count(task.taskIdentifier()), 0u) << "progress after completion";
        }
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
        finishedFile = location.path();
        if (expectedLength) {
            fileWasComplete = ContentService::fileMatchesPattern(*finishedFile, *expectedLength);
        }
        if (moveTo) {
            std::filesystem::rename(*finishedFile, *moveTo);
        }
    }

    void didCompleteWithError(URLSession&, URLSessionTask& task,
                              const std::shared_ptr<const NSError>& error) override {
        std::lock_guard lock(mutex);
        checkQueue();
        completed.insert(task.taskIdentifier());
        events.push_back(error ? "error " + std::to_string(error->code()) : "complete");
        done.notify_all();
    }

    void urlSessionDidFinishEvents(URLSession&) override {
        std::lock_guard lock(mutex);
        checkQueue();
        events.emplace_back("events done");
        done.notify_all();
    }

    bool waitForEvents(std::size_t count) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(120),
                             [&] { return events.size() >= count; });
    }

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

struct DownloadFixture : testing::Test {
    TempContainer container;
    ContentService service;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<URLSession> session = URLSession::make(
        URLSessionConfiguration::background("org.lumatra.tests.background"), delegate);

    ~DownloadFixture() override {
        session->invalidateAndCancel();
        session->delegateQueue().sync([] {});
    }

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

TEST_F(DownloadFixture, StreamsTheBodyToAFileWithProgress) {
    constexpr std::uint64_t size = 48ull * 1024 * 1024 + 123;
    service.serve("video.mp4", Response::generated(size));
    delegate->expectedLength = size;
    auto task = session->downloadTask(url(service.url("video.mp4")));
    EXPECT_EQ(task->state(), URLSessionTask::State::suspended);
    EXPECT_EQ(service.requestCount(), 0u);  // created suspended
    task->resume();
    ASSERT_TRUE(delegate->waitForEvents(2));

    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish", "complete"}));
    EXPECT_TRUE(delegate->fileWasComplete);
    ASSERT_TRUE(delegate->finishedFile);
    EXPECT_EQ(std::filesystem::path(*delegate->finishedFile).parent_path(),
              container.path() / "tmp");
    EXPECT_FALSE(std::filesystem::exists(*delegate->finishedFile));  // removed after the call
    ASSERT_FALSE(delegate->progress.empty());
    std::int64_t sum = 0;
    std::int64_t previous = 0;
    for (const auto& p : delegate->progress) {
        sum += p.written;
        EXPECT_EQ(p.total, sum);
        EXPECT_GT(p.total, previous);
        EXPECT_EQ(p.expected, static_cast<std::int64_t>(size));
        previous = p.total;
    }
    EXPECT_EQ(sum, static_cast<std::int64_t>(size));
    EXPECT_EQ(task->countOfBytesReceived(), static_cast<std::int64_t>(size));
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), static_cast<std::int64_t>(size));
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
}

TEST_F(DownloadFixture, AMovedFileStaysWhereTheDelegatePutIt) {
    service.serve("a.mp4", Response::generated(5000));
    delegate->moveTo = container.path() / "kept.mp4";
    session->downloadTask(url(service.url("a.mp4")))->resume();
    ASSERT_TRUE(delegate->waitForEvents(2));
    EXPECT_TRUE(ContentService::fileMatchesPattern(container.path() / "kept.mp4", 5000));
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadFixture, UnknownSizeIsReportedAsBelowOne) {
    service.serve("chunked.mp4", Response::generated(200'000, Framing::chunked));
    delegate->expectedLength = 200'000;
    auto task = session->downloadTask(url(service.url("chunked.mp4")));
    EXPECT_LT(task->countOfBytesExpectedToReceive(), 1);
    task->resume();
    ASSERT_TRUE(delegate->waitForEvents(2));
    std::lock_guard lock(delegate->mutex);
    EXPECT_TRUE(delegate->fileWasComplete);
    ASSERT_FALSE(delegate->progress.empty());
    for (const auto& p : delegate->progress) {
        EXPECT_EQ(p.expected, NSURLSessionTransferSizeUnknown);
    }
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), NSURLSessionTransferSizeUnknown);
}

TEST_F(DownloadFixture, FailedTransferCompletesWithItsErrorAndLeavesNoFile) {
    Response dropped = Response::generated(1'000'000);
    dropped.dropAfter = 300'000;
    service.serve("broken.mp4", dropped);
    session->downloadTask(url(service.url("broken.mp4")))->resume();
    ASSERT_TRUE(delegate->waitForEvents(1));
    session->delegateQueue().sync([] {});
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events,
              std::vector<std::string>{"error " + std::to_string(NSURLErrorNetworkConnectionLost)});
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadFixture, CancelCompletesWithCancelled) {
    Response stalled = Response::generated(1'000'000);
    stalled.stallAfter = 100'000;
    service.serve("stalls.mp4", stalled);
    auto running = session->downloadTask(url(service.url("stalls.mp4")));
    running->resume();
    ASSERT_TRUE(service.waitForRequests(1));
    running->cancel();
    running->cancel();  // once is enough
    auto suspended = session->downloadTask(url(service.url("stalls.mp4")));
    suspended->cancel();
    ASSERT_TRUE(delegate->waitForEvents(2));
    session->delegateQueue().sync([] {});
    std::lock_guard lock(delegate->mutex);
    const std::string cancelled = "error " + std::to_string(NSURLErrorCancelled);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{cancelled, cancelled}));
    EXPECT_EQ(running->state(), URLSessionTask::State::completed);
    service.releaseStalls();
}

TEST_F(DownloadFixture, NothingIsReportedAfterACancelledTaskCompleted) {
    // The body keeps streaming while the cancellation travels to the worker; whether bytes
    // arrive in between is up to the scheduler, so the race is run a few times.
    service.serve("big.mp4", Response::generated(256ull * 1024 * 1024));
    service.serve("next", Response::json("{}"));
    delegate->onProgress = [](URLSessionDownloadTask& task) {
        const std::int64_t before = task.countOfBytesReceived();
        task.cancel();
        // Gives the worker a moment to take in more of the body before it hears of it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (task.countOfBytesReceived() == before && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    };
    constexpr std::size_t rounds = 5;
    for (std::size_t round = 1; round <= rounds; ++round) {
        session->downloadTask(url(service.url("big.mp4")))->resume();
        ASSERT_TRUE(delegate->waitForEvents(round));
        // A later transfer on the same session completes after anything the first could report.
        fetch(session, request(service.url("next")));
    }
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events,
              std::vector<std::string>(rounds, "error " + std::to_string(NSURLErrorCancelled)));
}

TEST_F(DownloadFixture, ListsTasksThatHaveNotCompleted) {
    Response stalled = Response::generated(1'000'000);
    stalled.stallAfter = 0;
    service.serve("stalls.mp4", stalled);
    auto first = session->downloadTask(url(service.url("stalls.mp4")));
    auto second = session->downloadTask(url(service.url("stalls.mp4")));
    first->resume();

    std::promise<std::vector<std::shared_ptr<URLSessionDownloadTask>>> listed;
    session->getTasks([&](auto dataTasks, auto uploadTasks, auto downloadTasks) {
        EXPECT_TRUE(session->delegateQueue().isCurrent());
        EXPECT_TRUE(dataTasks.empty());
        EXPECT_TRUE(uploadTasks.empty());
        listed.set_value(downloadTasks);
    });
    auto tasks = listed.get_future().get();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0], first);
    EXPECT_EQ(tasks[1], second);
    EXPECT_NE(first->taskIdentifier(), second->taskIdentifier());
    EXPECT_TRUE(first->description().starts_with("BackgroundDownloadTask <"));
    service.releaseStalls();
}

TEST_F(DownloadFixture, AnnouncesFinishedEventsOnceNothingRuns) {
    Response stalled = Response::generated(1000);
    stalled.stallAfter = 0;
    service.serve("a.mp4", stalled);
    session->downloadTask(url(service.url("a.mp4")))->resume();
    ASSERT_TRUE(service.waitForRequests(1));
    URLSession::handleEventsForBackgroundSession("org.lumatra.tests.background");
    service.releaseStalls();
    ASSERT_TRUE(delegate->waitForEvents(3));
    session->delegateQueue().sync([] {});
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish", "complete", "events done"}));
}

TEST(URLSessionDelegate, IsHeldUntilInvalidated) {
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> watched = delegate;
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
    delegate.reset();
    EXPECT_FALSE(watched.expired());
    session->finishTasksAndInvalidate();
    session->delegateQueue().sync([] {});
    EXPECT_TRUE(watched.expired());
}

}  // namespace
