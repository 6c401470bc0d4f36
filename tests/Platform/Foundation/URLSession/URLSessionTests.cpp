/*
 * End-to-end tests of URLSession against a local ContentService. Data tasks are checked for
 * delivering status and body, sending requests as given, reading bodies of unknown size, keeping
 * transport and certificate error codes, treating time-outs as idle time, staying silent once
 * cancelled, holding data back through a receiver, limiting connections per host and limiting
 * memory. Download tasks run through DownloadFixture and are checked for streaming to a file with
 * progress, removing temporary files, turning error pages into failures, clearing leftovers,
 * cancelling, listing tasks and announcing background events. Several tests use a later request on
 * the same session as proof that the earlier task can deliver nothing more.
 */
#include <fstream>
#include <limits>
#include <thread>

#include "URLSessionTestSupport.h"

namespace {

using namespace urlsessiontests;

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
    // Each status gets its own path, so the service keeps one answer per case.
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
        // A 204 with an empty body still yields data equal to "", not absent data.
        EXPECT_EQ(result.data, c.body);
        EXPECT_EQ(result.http()->value("x-answer"), "yes");
        // With no redirect, the response URL is exactly the address requested.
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
    // Both requests arrive in the order sent: the GET, then the POST.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The request target keeps its query string.
    EXPECT_EQ(requests[0].target, "/items?format=mp4");
    EXPECT_EQ(requests[0].headerValues("Authorization"), std::vector<std::string>{"Basic QUJD"});
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "payload");
}

TEST(URLSessionData, BodiesWithoutSizeArriveWhole) {
    ContentService service;
    // Chunked framing sends no Content-Length, and close-delimited framing ends the body only by
    // closing the connection.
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
        // Neither framing announces a size, so the expected length stays unknown.
        EXPECT_EQ(result.response->expectedContentLength(), NSURLSessionTransferSizeUnknown);
    }
}

// The server's fill is what every generated body, and every check of a download, rests on.
TEST(ContentServicePattern, FillMatchesThePatternAtAnyOffset) {
    // The offsets sit on both sides of 1024, just below 1 MiB, and at 5 GiB, which is beyond any
    // 32-bit offset.
    for (const std::uint64_t offset :
         {0ULL, 1ULL, 1023ULL, 1025ULL, (1ULL << 20) - 3, 5ULL << 30}) {
        SCOPED_TRACE(offset);
        std::string filled(3000, '\0');
        ContentService::fillPattern(offset, filled.data(), filled.size());
        for (std::size_t i = 0; i < filled.size(); ++i) {
            ASSERT_EQ(static_cast<std::uint8_t>(filled[i]), ContentService::patternByte(offset + i))
                << i;
        }
    }
}

TEST(URLSessionData, TransportFailuresKeepTheirCodes) {
    ContentService service;
    Response stalledHead = Response::json("late");
    // A 60 s delay before the head, against the 1 s timeout of its case.
    stalledHead.delay = 60;
    service.serve("silent", stalledHead);
    Response stalledBody = Response::generated(1'000'000);
    // The service sends 10 000 bytes and then nothing while keeping the connection open, so only
    // the idle time-out can end it.
    stalledBody.stallAfter = 10'000;
    service.serve("stalls", stalledBody);
    Response dropped = Response::generated(1'000'000);
    // The connection is closed after 10 000 of the 1 000 000 announced bytes.
    dropped.dropAfter = 10'000;
    service.serve("drops", dropped);
    Response droppedChunked = Response::generated(1'000'000, Framing::chunked);
    droppedChunked.dropAfter = 10'000;
    service.serve("drops-chunked", droppedChunked);

    struct Case {
        std::string address;
        std::int64_t code;
        // Cases without a third value use a 1 s timeout.
        double timeout = 1;
    };
    const std::vector<Case> cases = {
        {service.url("silent"), NSURLErrorTimedOut},
        {service.url("stalls"), NSURLErrorTimedOut},
        // Not a matter of time: a loaded machine must not turn these into time-outs.
        {service.url("drops"), NSURLErrorNetworkConnectionLost, 20},
        {service.url("drops-chunked"), NSURLErrorNetworkConnectionLost, 20},
        {"http://127.0.0.1:" + std::to_string(ContentService::unusedPort()) + "/",
         NSURLErrorCannotConnectToHost},
        // The resolver answers on its own schedule; a loaded machine must not turn it into a
        // time-out.
        {"http://no-such-host.invalid/", NSURLErrorCannotFindHost, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Each case gets a fresh request with its own timeout on the shared session.
        DataResult result = fetch(URLSession::shared(), request(c.address, c.timeout));
        ASSERT_NE(result.error, nullptr);
        EXPECT_EQ(result.error->domain(), NSURLErrorDomain);
        EXPECT_EQ(result.error->code(), c.code);
        // The error names the failing address exactly as it was requested.
        EXPECT_EQ(result.error->userInfo().values.at("NSErrorFailingURLStringKey"), c.address);
        EXPECT_FALSE(result.data);
        EXPECT_EQ(result.response, nullptr);
    }
    // Frees the response the service is still holding at its stall point.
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
    // A 2 s timeout, so only a gap of 2 s with no data may end the transfer.
    DataResult result = fetch(URLSession::shared(), request(service.url("slow"), 2));
    EXPECT_EQ(result.error, nullptr);
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->size(), 12u * 64 * 1024);
}

TEST(URLSessionData, CancelledTaskCallsNothing) {
    ContentService service;
    Response stalled = Response::generated(100'000);
    // The body stalls after 1000 bytes, so the task is mid-body when cancelled.
    stalled.stallAfter = 1000;
    service.serve("stalls", stalled);
    service.serve("next", Response::json("{}"));
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());

    std::atomic<int> calls{0};
    auto task =
        session->dataTask(request(service.url("stalls")), [&calls](auto, auto, auto) { ++calls; });
    task->resume();
    // Waits until the service has seen the request, so the cancel reaches a transfer that has
    // started.
    ASSERT_TRUE(service.waitForRequests(1));
    task->cancel();
    // Right after cancel the worker may or may not have finished, so either state is accepted.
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
    // Cancelling before resuming makes the later resume send nothing: the 3 requests counted are
    // "stalls" and the two fetches of "next".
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
    // Blocks the serial delegate queue, so the completion handler can only queue up behind this
    // block.
    queue->async([held] { held.wait(); });  // the delegate queue is busy

    std::atomic<int> calls{0};
    auto task =
        session->dataTask(request(service.url("quick")), [&calls](auto, auto, auto) { ++calls; });
    task->resume();
    // Polls every 10 ms, up to 3000 times (30 s), until the transfer itself has completed.
    for (int i = 0; i < 3000 && task->state() != URLSessionTask::State::completed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // waits for the transfer
    }
    ASSERT_EQ(task->state(), URLSessionTask::State::completed);
    // The cancel comes after completion but before the queued handler runs, and that handler must
    // then be dropped.
    task->cancel();
    release.set_value();
    // The empty sync runs only after the released block and anything queued behind it, so a
    // handler would have run by now.
    queue->sync([] {});
    EXPECT_EQ(calls.load(), 0);
}

// Hears a data task on the worker: keeps the body, and holds a piece back once the body reached
// `holdAt` bytes, until let go.
class HoldingReceiver final : public URLSessionDataReceiver {
  public:
    explicit HoldingReceiver(std::size_t holdAt) : holdAt_(holdAt) {}

    void didReceiveResponse(URLSessionDataTask& /*task*/,
                            const std::shared_ptr<const URLResponse>& response) override {
        const std::lock_guard lock(mutex_);
        // "late head" shows a response that arrived after body bytes, so the events string also
        // records the order.
        events_ += body_.empty() ? "head " : "late head ";
        status_ = dynamic_cast<const HTTPURLResponse&>(*response).statusCode();
    }
    bool didReceiveData(URLSessionDataTask& /*task*/, std::string_view data) override {
        const std::lock_guard lock(mutex_);
        // Once the body has reached holdAt and letGo has not been called, the piece is declined
        // (false) and counted, not appended. The final byte-for-byte comparison needs that piece
        // offered again after continueReceiving.
        if (!letGo_ && body_.size() >= holdAt_) {
            ++heldPieces_;
            return false;
        }
        body_.append(data);
        return true;
    }
    void didComplete(URLSessionDataTask& /*task*/,
                     const std::shared_ptr<const NSError>& error) override {
        const std::lock_guard lock(mutex_);
        events_ += error ? "failed" : "end";
        ended_.set_value();
    }

    void letGo() {
        const std::lock_guard lock(mutex_);
        letGo_ = true;
    }
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return body_.size();
    }
    int heldPieces() const {
        const std::lock_guard lock(mutex_);
        return heldPieces_;
    }
    // Calls get_future, which a promise allows only once, so this may be called a single time per
    // receiver.
    bool waitForEnd() {
        return ended_.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    std::string events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    std::string body() const {
        const std::lock_guard lock(mutex_);
        return body_;
    }
    int status() const {
        const std::lock_guard lock(mutex_);
        return status_;
    }

  private:
    const std::size_t holdAt_;
    mutable std::mutex mutex_;
    std::string body_;
    std::string events_;
    int status_ = 0;
    int heldPieces_ = 0;
    bool letGo_ = false;
    std::promise<void> ended_;
};

TEST(URLSessionData, ReceiverHearsTheAnswerOnTheWorkerAndHoldsItBackUntilItAsksForMore) {
    ContentService service;
    // A 64 MiB body.
    constexpr std::size_t kSize = 64 << 20;
    service.serve("large", Response::generated(kSize));
    // The session's delegate queue is busy throughout: the receiver needs none of it.
    auto queue = DispatchQueue::serial("busy delegate queue");
    auto session =
        URLSession::make(URLSessionConfiguration::defaultConfiguration(), nullptr, queue);
    std::promise<void> release;
    // The delegate queue is blocked until the end of the test.
    queue->async([held = release.get_future().share()] { held.wait(); });

    // Holding starts at 1 MiB.
    constexpr std::size_t kHoldAt = 1 << 20;
    auto receiver = std::make_shared<HoldingReceiver>(kHoldAt);
    // Time held back is no time without data: a short time-out does not end the transfer.
    auto task = session->dataTask(request(service.url("large"), 0.5), receiver);
    task->resume();
    // Polls for up to 30 s for the first declined piece.
    for (int i = 0; i < 3000 && receiver->heldPieces() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // waits for the transfer
    }
    ASSERT_GT(receiver->heldPieces(), 0);
    // The sender stops once the connection's buffers are full, far before the end.
    std::uint64_t sent = 0;
    // Polls every 100 ms, at most 200 times, until two reads of bodyBytesSent agree, that is until
    // the sender has stopped.
    for (int i = 0; i < 200 && service.bodyBytesSent() != sent; ++i) {
        sent = service.bodyBytesSent();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The extra 600 ms is longer than the 0.5 s timeout, so a timeout counted from held time would
    // have ended the task.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The sender must have stopped below 32 MiB.
    EXPECT_LT(service.bodyBytesSent(), kSize / 2);
    // The receiver stops appending at the first piece at or past 1 MiB, so the body stays under 1
    // MiB + 1 MiB = 2 MiB.
    EXPECT_LT(receiver->size(), kHoldAt + (1 << 20));
    EXPECT_EQ(task->state(), URLSessionTask::State::running);

    // letGo comes before continueReceiving, so the piece offered again is accepted instead of
    // being held once more.
    receiver->letGo();
    task->continueReceiving();
    ASSERT_TRUE(receiver->waitForEnd());
    EXPECT_EQ(receiver->events(), "head end");
    EXPECT_EQ(receiver->status(), 200);
    std::string expected(kSize, '\0');
    ContentService::fillPattern(0, expected.data(), expected.size());
    // The == inside EXPECT_TRUE keeps a failure from printing two 64 MiB strings.
    EXPECT_TRUE(receiver->body() == expected) << "the body differs from what was sent";
    // Unblocks the delegate queue held since the start.
    release.set_value();
}

TEST(URLSessionData, VerifiesServersAgainstTheTrustedAuthorities) {
    // This https service presents a certificate issued by the CA in ContentService::caFile().
    ContentService service(ContentService::Scheme::https);
    service.serve("secure", Response::json("secret"));

    DataResult trusted =
        fetch(sessionTrusting(ContentService::caFile()), request(service.url("secure")));
    ASSERT_EQ(trusted.error, nullptr);
    EXPECT_EQ(trusted.data, "secret");

    // A session with another CA, and the shared session with its default trust, must both refuse
    // the server.
    for (const auto& session :
         {sessionTrusting(ContentService::untrustedCAFile()), URLSession::shared()}) {
        DataResult refused = fetch(session, request(service.url("secure")));
        ASSERT_NE(refused.error, nullptr);
        EXPECT_EQ(refused.error->code(), NSURLErrorServerCertificateHasUnknownRoot);
        EXPECT_FALSE(refused.data);
    }
    // Only the trusted fetch reached the service.
    EXPECT_EQ(service.requestCount(), 1u);  // nothing was sent over the refused connections
}

TEST(URLSessionData, TestAuthorityHookAppliesToSessionsWithoutTheirOwn) {
    ContentService service(ContentService::Scheme::https);
    service.serve("secure", Response::json("secret"));
    // The hook gives the shared session this CA and is reset right after the fetch, so later tests
    // see the shared session without it.
    URLSession::setTestCABundle(ContentService::caFile());
    DataResult result = fetch(URLSession::shared(), request(service.url("secure")));
    URLSession::setTestCABundle(std::nullopt);
    EXPECT_EQ(result.error, nullptr);
    EXPECT_EQ(result.data, "secret");
}

TEST(URLSessionData, CertificateFaultsHaveTheirOwnCodes) {
    using Certificate = ContentService::Certificate;
    struct Case {
        Certificate certificate;
        std::int64_t code;
        std::string description;
    };
    const std::vector<Case> cases = {
        {Certificate::expired, NSURLErrorServerCertificateHasBadDate,
         "The certificate for this server has expired."},
        {Certificate::notYetValid, NSURLErrorServerCertificateNotYetValid,
         "The certificate for this server is not yet valid."},
        {Certificate::otherHost, NSURLErrorServerCertificateUntrusted,
         "The certificate for this server is invalid: it may belong to a server pretending to "
         "be this one."},
        {Certificate::selfSigned, NSURLErrorServerCertificateHasUnknownRoot,
         "The certificate for this server was issued by an authority that is not trusted."},
    };
    // One trusting session serves all cases, and each case starts its own service with the faulty
    // certificate.
    const auto session = sessionTrusting(ContentService::caFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ContentService service(ContentService::Scheme::https, c.certificate);
        service.serve("secure", Response::json("secret"));
        DataResult refused = fetch(session, request(service.url("secure")));
        ASSERT_NE(refused.error, nullptr);
        EXPECT_EQ(refused.error->domain(), NSURLErrorDomain);
        EXPECT_EQ(refused.error->code(), c.code);
        EXPECT_EQ(refused.error->localizedDescription(), c.description);
        EXPECT_FALSE(refused.data);
        // The handshake fails before any request is sent.
        EXPECT_EQ(service.requestCount(), 0u);
    }
}

TEST(URLSessionData, RedirectFromSecureToCleartextIsRefused) {
    ContentService cleartext;
    cleartext.serve("answer", Response::json("in the clear"));
    ContentService secure(ContentService::Scheme::https);
    secure.serve("answer", Response::json("secret"));
    // A 302 from the secure service points to the http service.
    Response downgrade = Response::json("", 302);
    downgrade.headers = {{"Location", cleartext.url("answer")}};
    secure.serve("downgrade", downgrade);
    Response sameOrigin = Response::json("", 301);
    // A relative Location stays on the same secure origin.
    sameOrigin.headers = {{"Location", "/answer"}};
    secure.serve("moved", sameOrigin);
    const auto session = sessionTrusting(ContentService::caFile());

    DataResult refused = fetch(session, request(secure.url("downgrade")));
    ASSERT_NE(refused.error, nullptr);
    EXPECT_EQ(refused.error->code(), NSURLErrorSecureConnectionFailed);
    EXPECT_FALSE(refused.data);
    // The cleartext service was never contacted.
    EXPECT_EQ(cleartext.requestCount(), 0u);

    DataResult followed = fetch(session, request(secure.url("moved")));
    EXPECT_EQ(followed.error, nullptr);
    EXPECT_EQ(followed.data, "secret");
    ASSERT_NE(followed.http(), nullptr);
    // The response URL is the final target of the redirect, not the address requested.
    EXPECT_EQ(followed.http()->url().absoluteString(), secure.url("answer"));
}

TEST(URLSessionData, HugeTimeOutsNeverExpire) {
    ContentService service;
    Response late = Response::json("late");
    late.delay = 0.2;
    service.serve("late", late);
    // These timeouts range up to infinity, and each must still let the answer, delayed 0.2 s,
    // arrive with no error.
    for (double timeout : {std::numeric_limits<double>::infinity(), 1e300, 1e12, 1e9}) {
        SCOPED_TRACE(timeout);
        DataResult result = fetch(URLSession::shared(), request(service.url("late"), timeout));
        EXPECT_EQ(result.error, nullptr);
        EXPECT_EQ(result.data, "late");
    }
}

TEST(URLSessionData, ConnectionsPerHostStayWithinTheSessionsLimit) {
    // A burst far larger than the service's listen queue.
    Response answer = Response::json("ok");
    // Each answer is delayed 20 ms, so the requests of a burst overlap on the server.
    answer.delay = 0.02;
    for (int limit : {6, 2}) {
        SCOPED_TRACE(limit);
        ContentService service;
        service.serve("item", answer);
        URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration();
        // 6 is the default, so that case checks the configuration instead of setting it.
        if (limit != 6) {
            configuration.httpMaximumConnectionsPerHost = limit;
        } else {
            EXPECT_EQ(configuration.httpMaximumConnectionsPerHost, 6);  // the default
        }
        const auto session = URLSession::make(configuration);
        constexpr int burst = 100;
        std::vector<std::future<DataResult>> results;
        std::vector<std::shared_ptr<URLSessionDataTask>> tasks;
        // All 100 tasks are created first and resumed together afterwards, so they all compete for
        // connections at once.
        for (int i = 0; i < burst; ++i) {
            auto promise = std::make_shared<std::promise<DataResult>>();
            results.push_back(promise->get_future());
            tasks.push_back(session->dataTask(
                request(service.url("item"), 20), [promise](auto data, auto response, auto error) {
                    promise->set_value({std::move(data), std::move(response), std::move(error)});
                }));
        }
        for (const auto& task : tasks) {
            task->resume();
        }
        int succeeded = 0;
        for (auto& result : results) {
            ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            DataResult done = result.get();
            succeeded += done.error == nullptr && done.data == "ok" ? 1 : 0;
        }
        EXPECT_EQ(succeeded, burst);
        // The service counts the most requests it held at once, which must not exceed the
        // session's limit.
        EXPECT_LE(service.mostConcurrentRequests(), static_cast<std::size_t>(limit));
    }
}

TEST(URLSessionData, MemoryRunningOutEndsOnlyThatTransfer) {
    ContentService service;
    service.serve("huge", Response::generated(8ull * 1024 * 1024));
    service.serve("small", Response::json("small"));
    // A 1 MiB limit on bodies held in memory against an 8 MiB body. It is reset before the
    // assertions.
    URLSession::setTestMemoryLimit(1024 * 1024);
    DataResult huge = fetch(URLSession::shared(), request(service.url("huge")));
    // The small fetch afterwards shows that the limit ended only the huge transfer.
    DataResult small = fetch(URLSession::shared(), request(service.url("small")));
    URLSession::setTestMemoryLimit(std::nullopt);

    ASSERT_NE(huge.error, nullptr);
    EXPECT_EQ(huge.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(huge.error->code(), NSURLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(huge.error->localizedDescription(), "The answer is too large to be held in memory.");
    EXPECT_FALSE(huge.data);
    EXPECT_EQ(small.error, nullptr);
    EXPECT_EQ(small.data, "small");
}

// ---------------------------------------------------------------------------------------------
// Download tasks

TEST_F(DownloadFixture, StreamsTheBodyToAFileWithProgress) {
    // 48 MiB plus 123 bytes, which is 50 331 771 bytes.
    constexpr std::uint64_t size = 48ull * 1024 * 1024 + 123;
    service.serve("video.mp4", Response::generated(size));
    delegate->expectedLength = size;
    auto task = session->downloadTask(url(service.url("video.mp4")));
    // A new task starts suspended and sends nothing until resume.
    EXPECT_EQ(task->state(), URLSessionTask::State::suspended);
    EXPECT_EQ(service.requestCount(), 0u);  // created suspended
    task->resume();
    ASSERT_TRUE(delegate->waitForEvents(2));

    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish", "complete"}));
    EXPECT_TRUE(delegate->fileWasComplete);
    ASSERT_TRUE(delegate->finishedFile);
    // The temporary file lives in the container's tmp folder.
    EXPECT_EQ(std::filesystem::path(*delegate->finishedFile).parent_path(),
              container.path() / "tmp");
    // The file is gone once didFinishDownloadingTo has returned. Its content was checked during
    // the call.
    EXPECT_FALSE(std::filesystem::exists(*delegate->finishedFile));  // removed after the call
    ASSERT_FALSE(delegate->progress.empty());
    std::int64_t sum = 0;
    std::int64_t previous = 0;
    // Each step's total must equal the running sum of written bytes, rise strictly, and announce
    // the full size.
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
    // The delegate renames the file inside the finish callback.
    delegate->moveTo = container.path() / "kept.mp4";
    session->downloadTask(url(service.url("a.mp4")))->resume();
    ASSERT_TRUE(delegate->waitForEvents(2));
    EXPECT_TRUE(ContentService::fileMatchesPattern(container.path() / "kept.mp4", 5000));
    // Nothing is left in tmp once the file has been moved.
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadFixture, UnknownSizeIsReportedAsBelowOne) {
    service.serve("chunked.mp4", Response::generated(200'000, Framing::chunked));
    delegate->expectedLength = 200'000;
    auto task = session->downloadTask(url(service.url("chunked.mp4")));
    // Before any response, the expected size is unknown and below 1.
    EXPECT_LT(task->countOfBytesExpectedToReceive(), 1);
    task->resume();
    ASSERT_TRUE(delegate->waitForEvents(2));
    std::lock_guard lock(delegate->mutex);
    EXPECT_TRUE(delegate->fileWasComplete);
    ASSERT_FALSE(delegate->progress.empty());
    for (const auto& p : delegate->progress) {
        // Chunked framing gives NSURLSessionTransferSizeUnknown in every progress call.
        EXPECT_EQ(p.expected, NSURLSessionTransferSizeUnknown);
    }
    EXPECT_EQ(task->countOfBytesExpectedToReceive(), NSURLSessionTransferSizeUnknown);
}

TEST_F(DownloadFixture, FailedTransferCompletesWithItsErrorAndLeavesNoFile) {
    Response dropped = Response::generated(1'000'000);
    // The connection is dropped at 300 000 of 1 000 000 bytes.
    dropped.dropAfter = 300'000;
    service.serve("broken.mp4", dropped);
    session->downloadTask(url(service.url("broken.mp4")))->resume();
    ASSERT_TRUE(delegate->waitForEvents(1));
    // Draining the delegate queue makes sure no later callback, such as a finish, could still be
    // added.
    session->delegateQueue().sync([] {});
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events,
              std::vector<std::string>{"error " + std::to_string(NSURLErrorNetworkConnectionLost)});
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadFixture, ErrorPagesAreFailedTransfersNamingTheStatus) {
    int finished = 0;
    for (int status : {404, 500, 503}) {
        SCOPED_TRACE(status);
        Response page = Response::json("<html>no such video</html>", status);
        page.contentType = "text/html";
        const std::string path = "page-" + std::to_string(status);
        service.serve(path, page);
        auto task = session->downloadTask(url(service.url(path)));
        task->resume();
        // finished counts events across the loop, because each status adds exactly one error
        // event.
        ASSERT_TRUE(delegate->waitForEvents(++finished));
        std::lock_guard lock(delegate->mutex);
        EXPECT_EQ(delegate->events.back(), "error " + std::to_string(NSURLErrorBadServerResponse));
        EXPECT_FALSE(delegate->finishedFile);
        ASSERT_NE(task->error(), nullptr);
        // The error's description contains the status number.
        EXPECT_NE(task->error()->localizedDescription().find(std::to_string(status)),
                  std::string::npos);
        // The task keeps the HTTP response of the error page.
        const auto* http = dynamic_cast<const HTTPURLResponse*>(task->response().get());
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->statusCode(), status);
    }
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(DownloadFixture, LeftoverFilesOfAKilledProcessAreRemoved) {
    // What a process killed mid-transfer leaves: its download file, never handed over.
    std::filesystem::create_directories(container.path() / "tmp");
    // A file named like a download's temporary file is removed, while any other file in tmp is
    // kept.
    const auto leftover = container.path() / "tmp" / "download-Ab12Cd.tmp";
    const auto other = container.path() / "tmp" / "notes.txt";
    std::ofstream(leftover) << "half a video";
    std::ofstream(other) << "not a download";
    URLSession::removeLeftoverDownloadFiles();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// A second session on the same container (as a second process at its launch) clears leftovers
// while a download runs: the running download's file is not a leftover.
TEST_F(DownloadFixture, ClearingLeftoversLeavesTheFilesOfRunningDownloads) {
    constexpr std::uint64_t size = 1'000'000;
    Response stalled = Response::generated(size);
    // The body stalls after 300 000 bytes, so the download's file stays open and partly written.
    stalled.stallAfter = 300'000;
    service.serve("video.mp4", stalled);
    delegate->expectedLength = size;
    session->downloadTask(url(service.url("video.mp4")))->resume();
    const auto writing = [this] {
        std::error_code ignored;
        for (const auto& file : temporaryFiles()) {
            // The 200 000-byte threshold sits below the 300 000 sent, because part of what arrived
            // may still be buffered.
            if (std::filesystem::file_size(file, ignored) >= 200'000) {  // some is buffered
                return true;
            }
        }
        return false;
    };
    // Polls every 5 ms, up to 2000 times (10 s).
    for (int tries = 0; tries < 2000 && !writing(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writing());
    const auto leftover = container.path() / "tmp" / "download-Ab12Cd.tmp";
    std::ofstream(leftover) << "half a video";

    URLSession::removeLeftoverDownloadFiles();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // The running download's file is still there after the clearing.
    EXPECT_TRUE(writing());

    service.releaseStalls();
    ASSERT_TRUE(delegate->waitForEvents(2));
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish", "complete"}));
    EXPECT_TRUE(delegate->fileWasComplete);
}

TEST_F(DownloadFixture, CancelCompletesWithCancelled) {
    Response stalled = Response::generated(1'000'000);
    // The body stalls at 100 000 bytes, so the first task is still running when cancelled.
    stalled.stallAfter = 100'000;
    service.serve("stalls.mp4", stalled);
    auto running = session->downloadTask(url(service.url("stalls.mp4")));
    running->resume();
    ASSERT_TRUE(service.waitForRequests(1));
    running->cancel();
    // The second cancel adds no second completion.
    running->cancel();  // once is enough
    auto suspended = session->downloadTask(url(service.url("stalls.mp4")));
    // A task cancelled without ever being resumed still completes with NSURLErrorCancelled, so
    // there are two events, one per task.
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
    // The first progress call of each round cancels the task. Any later progress call in that
    // round would fail RecordingDelegate's check.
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
        // Each round adds exactly one event, so round n waits for n events.
        ASSERT_TRUE(delegate->waitForEvents(round));
        // A later transfer on the same session completes after anything the first could report.
        fetch(session, request(service.url("next")));
    }
    std::lock_guard lock(delegate->mutex);
    // One cancelled event per round, and no finish or complete.
    EXPECT_EQ(delegate->events,
              std::vector<std::string>(rounds, "error " + std::to_string(NSURLErrorCancelled)));
}

TEST_F(DownloadFixture, ListsTasksThatHaveNotCompleted) {
    Response stalled = Response::generated(1'000'000);
    // With stallAfter 0 the service stops before any body byte, so both tasks stay incomplete.
    stalled.stallAfter = 0;
    service.serve("stalls.mp4", stalled);
    auto first = session->downloadTask(url(service.url("stalls.mp4")));
    auto second = session->downloadTask(url(service.url("stalls.mp4")));
    first->resume();

    std::promise<std::vector<std::shared_ptr<URLSessionDownloadTask>>> listed;
    // The listing runs on the delegate queue and holds the running task and the still-suspended
    // one, in creation order.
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
    // The description names the task's kind.
    EXPECT_TRUE(first->description().starts_with("BackgroundDownloadTask <"));
    service.releaseStalls();
}

TEST_F(DownloadFixture, AnnouncesFinishedEventsOnceNothingRuns) {
    Response stalled = Response::generated(1000);
    stalled.stallAfter = 0;
    service.serve("a.mp4", stalled);
    session->downloadTask(url(service.url("a.mp4")))->resume();
    ASSERT_TRUE(service.waitForRequests(1));
    // The identifier matches the fixture's background configuration. Called while a download runs,
    // it must report "events done" only after that download has finished and completed.
    URLSession::handleEventsForBackgroundSession("org.lumatra.tests.background");
    service.releaseStalls();
    // finish, complete and events done.
    ASSERT_TRUE(delegate->waitForEvents(3));
    session->delegateQueue().sync([] {});
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finish", "complete", "events done"}));
}

TEST(URLSessionDelegate, IsHeldUntilInvalidated) {
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> watched = delegate;
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
    // The session keeps the delegate alive after the test drops its own reference. The delegate is
    // released only after invalidation and a drained delegate queue.
    delegate.reset();
    EXPECT_FALSE(watched.expired());
    session->finishTasksAndInvalidate();
    session->delegateQueue().sync([] {});
    EXPECT_TRUE(watched.expired());
}

}  // namespace
