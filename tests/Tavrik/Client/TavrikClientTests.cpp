/*
 * Runs the Tavrik facade against a local ContentService stub and checks the paths and headers it
 * sends, how answers decode into chapters and renditions, and which errors reach the callback. The
 * fixture points NetworkManager's shared instance at the stub when a test starts and back at
 * TavrikSettings::baseAddress when it ends, so every test leans on that global being restored.
 * Results arrive through Delivery callbacks on the main run loop. Tests spin MainRunLoop until a
 * callback fires, and several read pendingCount to show that delivery waits for the main queue.
 * Other tests check that releasing the facade cancels requests and drops queued results without
 * calling back.
 */
#include <gtest/gtest.h>

#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/Base64.h"
#include "Foundation/URLSession.h"
#include "Tavrik/Models/ContentDecoding.h"
#include "Tavrik/NetworkManager.h"
#include "Tavrik/Tavrik.h"
#include "TavrikSettings.h"

namespace {

using Response = ContentService::Response;

// The first item carries every field the facade reads. The second has empty thumbnail and duration
// objects, so it decodes with those fields absent.
const char* const chaptersAnswer = R"({"_embedded":{"items":[
    {"id":1,"name":"One","thumbnail":{"medium":"https://img.example/1.jpg"},"duration":{"seconds":60}},
    {"id":2,"thumbnail":{},"duration":{}}]}})";
// Two renditions, 720p then 1080p; the tests expect the decoded list to keep this order.
const char* const filesAnswer = R"([
    {"quality":"720p","_links":{"source":{"href":"https://cdn.example/720.mp4"}}},
    {"quality":"1080p","_links":{"source":{"href":"https://cdn.example/1080.mp4"}}}])";

// What one callback received, and where.
template <class T>
struct Delivery {
    // Counts invocations, so a test can insist on exactly one delivery, or on none after
    // cancellation.
    int calls = 0;
    // Overwritten on each call, so it reflects the latest delivery.
    bool onMainThread = false;
    // Filled on success and left empty on failure; error is the reverse.
    std::optional<T> value;
    std::shared_ptr<const NSError> error;

    // The lambda captures this, so the Delivery must outlive any request that could still call it.
    // Tests wait for the call before leaving scope, or release the facade so the call never comes.
    auto callback() {
        return [this](Tavrik::Result<T>&& result) {
            ++calls;
            onMainThread = MainRunLoop::isMainThread();
            if (result) {
                value = std::move(result).value();
            } else {
                error = result.error();
            }
        };
    }
};

// Each test gets a fresh stub and facade; NetworkManager::shared() is process-wide, so the base
// address is swapped in here and restored in the destructor.
struct TavrikClient : testing::Test {
    // Declared before tavrik, so during member destruction the stub outlives the facade.
    ContentService service;
    std::shared_ptr<Tavrik> tavrik = std::make_shared<Tavrik>();

    // The "api/v2/" suffix is why served paths look like /api/v2/collections/abc/items.
    TavrikClient() { NetworkManager::shared().setServiceForTesting(service.url("api/v2/")); }
    ~TavrikClient() override {
        // The facade is released first so its requests are cancelled. The main loop is then
        // drained so no queued result runs during a later test, and only after that is the shared
        // address reset.
        tavrik.reset();
        MainRunLoop::runUntilIdle();
        NetworkManager::shared().setServiceForTesting(TavrikSettings::baseAddress);
    }

    template <class T>
    void waitFor(const Delivery<T>& delivery) {
        // Fails the test if no call arrives within the limit given to runUntil. runUntilIdle then
        // drains whatever else was queued.
        ASSERT_TRUE(MainRunLoop::runUntil([&] { return delivery.calls > 0; }, 30));
        MainRunLoop::runUntilIdle();
    }
};

// Three fetches are in flight at once; the -5 id checks that a negative number goes into the path
// as written.
TEST_F(TavrikClient, RequestsTheDocumentedPathsWithBasicAuthentication) {
    service.serve("/api/v2/collections/abc/items", Response::json(chaptersAnswer));
    service.serve("/api/v2/videos/123/files?format=mp4", Response::json(filesAnswer));
    service.serve("/api/v2/videos/-5/files?format=mp4", Response::json(filesAnswer));

    Delivery<std::vector<Chapter>> chapters;
    Delivery<std::vector<VideoModel>> positive, negative;
    tavrik->fetchChapters("abc", chapters.callback());
    tavrik->fetchVideoURL(123, positive.callback());
    tavrik->fetchVideoURL(-5, negative.callback());
    // A plain wait on all three counts, since any of them may finish first.
    ASSERT_TRUE(MainRunLoop::runUntil(
        [&] { return chapters.calls + positive.calls + negative.calls == 3; }, 30));

    const std::string key = TavrikSettings::apiKey;
    // Basic credentials are "user:password" in base64; here the API key is the user and the
    // password is empty, hence the trailing colon.
    const std::string expected = "Basic " + base64EncodedString(key + ":");
    // 6 is the length of the "Basic " prefix; the rest is the encoded key and colon, so a changed
    // key or encoding breaks this first.
    ASSERT_EQ(expected.size(), 6u + 44u);
    std::vector<std::string> targets;
    // Requests are listed in arrival order, which concurrent fetches leave open; that is why the
    // targets are sorted below before comparing.
    for (const auto& request : service.requests()) {
        targets.push_back(request.target);
        SCOPED_TRACE(request.target);
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.body.empty());
        // A vector with one element also rules out a duplicated Authorization header.
        EXPECT_EQ(request.headerValues("Authorization"), std::vector<std::string>{expected});
        // A GET with no body must not claim a content type.
        EXPECT_FALSE(request.header("Content-Type"));
    }
    // After sorting, "/api/v2/videos/-5" comes before "/api/v2/videos/123" because '-' sorts below
    // '1'.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/v2/collections/abc/items",
                                                 "/api/v2/videos/-5/files?format=mp4",
                                                 "/api/v2/videos/123/files?format=mp4"}));
    // Tokens stay with the facade after their requests finish rather than being removed, so the
    // count equals the number of fetches made.
    EXPECT_EQ(tavrik->cancellableCount(), 3u);  // one token per request, kept
}

TEST_F(TavrikClient, DeliversDecodedChaptersAndRenditions) {
    service.serve("/api/v2/collections/abc/items", Response::json(chaptersAnswer));
    service.serve("/api/v2/videos/7/files?format=mp4", Response::json(filesAnswer));
    Delivery<std::vector<Chapter>> chapters;
    Delivery<std::vector<VideoModel>> files;
    tavrik->fetchChapters("abc", chapters.callback());
    tavrik->fetchVideoURL(7, files.callback());
    waitFor(chapters);
    waitFor(files);

    ASSERT_TRUE(chapters.value);
    ASSERT_EQ(chapters.value->size(), 2u);
    EXPECT_EQ((*chapters.value)[0].name, "One");
    EXPECT_EQ((*chapters.value)[0].thumbnail, "https://img.example/1.jpg");
    EXPECT_EQ((*chapters.value)[0].duration, 60);
    EXPECT_EQ((*chapters.value)[1].id, 2);
    // The empty thumbnail object in the second item leaves its thumbnail absent rather than
    // failing.
    EXPECT_FALSE((*chapters.value)[1].thumbnail);
    ASSERT_TRUE(files.value);
    EXPECT_EQ(*files.value, (std::vector<VideoModel>{{"https://cdn.example/720.mp4", "720p"},
                                                     {"https://cdn.example/1080.mp4", "1080p"}}));
}

TEST_F(TavrikClient, EmptyAnswersGiveEmptyLists) {
    // Empty items, missing items and null items must all reach the callback as an empty list, not
    // as an error.
    const std::vector<std::string> chapterBodies = {
        R"({"_embedded":{"items":[]}})", R"({"_embedded":{}})", R"({"_embedded":{"items":null}})"};
    for (std::size_t i = 0; i < chapterBodies.size(); ++i) {
        service.serve("/api/v2/collections/c" + std::to_string(i) + "/items",
                      Response::json(chapterBodies[i]));
        Delivery<std::vector<Chapter>> chapters;
        // Builds "c0", "c1" and "c2" to match the paths served just above.
        tavrik->fetchChapters('c' + std::to_string(i), chapters.callback());
        waitFor(chapters);
        SCOPED_TRACE(chapterBodies[i]);
        // Comparing the optional with a vector requires a value to be present and empty.
        EXPECT_EQ(chapters.value, std::vector<Chapter>{});
        EXPECT_EQ(chapters.calls, 1);
    }
    service.serve("/api/v2/videos/1/files?format=mp4", Response::json("[]"));
    Delivery<std::vector<VideoModel>> files;
    tavrik->fetchVideoURL(1, files.callback());
    waitFor(files);
    EXPECT_EQ(files.value, std::vector<VideoModel>{});
}

// Other 2xx codes such as 201 and 204 are rejected too, even with a valid body.
TEST_F(TavrikClient, OnlyStatus200IsAccepted) {
    for (int status : {201, 204, 301, 404, 500}) {
        const std::string id = 's' + std::to_string(status);
        service.serve("/api/v2/collections/" + id + "/items",
                      Response::json(chaptersAnswer, status));
        Delivery<std::vector<Chapter>> chapters;
        tavrik->fetchChapters(id, chapters.callback());
        waitFor(chapters);
        SCOPED_TRACE(status);
        ASSERT_TRUE(chapters.error);
        // The error has domain "Tavrik.NetworkManager.HTTPError", code 0 and no localized
        // description of its own, so the generic description falls back to text containing the
        // domain.
        EXPECT_EQ(*chapters.error, NetworkManager::HTTPError::statusCode());
        EXPECT_EQ(chapters.error->domain(), "Tavrik.NetworkManager.HTTPError");
        EXPECT_EQ(chapters.error->code(), 0);
        EXPECT_FALSE(chapters.error->userInfo().localizedDescription);
        EXPECT_NE(chapters.error->localizedDescription().find("Tavrik.NetworkManager.HTTPError"),
                  std::string::npos);
    }
}

// The facade must not wrap decoding failures: each error must equal what decodeChapterBase gives
// for the same body called directly.
TEST_F(TavrikClient, DecodingErrorsPassThroughUnchanged) {
    // Covers an empty body, non-JSON, a missing _embedded and an id sent as text.
    const std::vector<std::string> bodies = {"", "not json", R"({"items":[]})",
                                             R"({"_embedded":{"items":[{"id":"7"}]}})"};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string id = 'd' + std::to_string(i);
        service.serve("/api/v2/collections/" + id + "/items", Response::json(bodies[i]));
        Delivery<std::vector<Chapter>> chapters;
        tavrik->fetchChapters(id, chapters.callback());
        waitFor(chapters);
        SCOPED_TRACE(bodies[i]);
        ASSERT_TRUE(chapters.error);
        EXPECT_EQ(*chapters.error, *decodeChapterBase(bodies[i]).error());
    }
    // An object where an array of renditions is expected.
    service.serve("/api/v2/videos/9/files?format=mp4", Response::json(R"({"quality":"720p"})"));
    Delivery<std::vector<VideoModel>> files;
    tavrik->fetchVideoURL(9, files.callback());
    waitFor(files);
    ASSERT_TRUE(files.error);
    EXPECT_EQ(*files.error, *decodeVideoModels(R"({"quality":"720p"})").error());
}

TEST_F(TavrikClient, TransportErrorsPassThroughUnchanged) {
    // A 100000-byte answer cut off after 1000 makes the client report a lost connection rather
    // than a decoding error.
    Response dropped = Response::generated(100'000);
    dropped.dropAfter = 1000;
    service.serve("/api/v2/collections/dropped/items", dropped);
    Delivery<std::vector<Chapter>> lost;
    tavrik->fetchChapters("dropped", lost.callback());
    waitFor(lost);
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(lost.error->code(), NSURLErrorNetworkConnectionLost);

    // A port with nothing listening gives a refused connection; the fixture destructor puts the
    // address back.
    NetworkManager::shared().setServiceForTesting(
        "http://127.0.0.1:" + std::to_string(ContentService::unusedPort()) + "/");
    Delivery<std::vector<VideoModel>> refused;
    tavrik->fetchVideoURL(1, refused.callback());
    waitFor(refused);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), NSURLErrorCannotConnectToHost);
}

TEST_F(TavrikClient, VerifiesTheServiceCertificate) {
    // A second, HTTPS stub; its baseURL has no api/v2 prefix, which is why the served path starts
    // at /collections.
    ContentService secure(ContentService::Scheme::https);
    secure.serve("/collections/abc/items", Response::json(chaptersAnswer));

    // Passing the stub's CA file makes its certificate verify, so the fetch succeeds.
    NetworkManager::shared().setServiceForTesting(secure.baseURL(), ContentService::caFile());
    Delivery<std::vector<Chapter>> trusted;
    tavrik->fetchChapters("abc", trusted.callback());
    waitFor(trusted);
    ASSERT_TRUE(trusted.value);
    EXPECT_EQ(trusted.value->size(), 2u);

    // Without the CA file only the system authorities apply, and the stub's certificate is
    // rejected as having an unknown root.
    NetworkManager::shared().setServiceForTesting(secure.baseURL());  // the system's authorities
    Delivery<std::vector<Chapter>> untrusted;
    tavrik->fetchChapters("abc", untrusted.callback());
    waitFor(untrusted);
    ASSERT_TRUE(untrusted.error);
    EXPECT_EQ(untrusted.error->code(), NSURLErrorServerCertificateHasUnknownRoot);
}

TEST_F(TavrikClient, AFinishedRequestsTokenKeepsNothingOfTheRequest) {
    // Neither the request (its Authorization value) nor the answer (its headers) stays with
    // the facade once the result is delivered.
    service.serve("/api/v2/collections/abc/items", Response::json(chaptersAnswer));
    // Baseline count of live URLSessionTask objects, taken before these two fetches.
    const std::int64_t before = URLSessionTask::instanceCount();
    Delivery<std::vector<Chapter>> first, second;
    tavrik->fetchChapters("abc", first.callback());
    tavrik->fetchChapters("abc", second.callback());
    waitFor(first);
    waitFor(second);
    // Tasks can be freed a little after the callback on the delegate queue. The loop syncs with
    // that queue and sleeps 1 ms, up to 3000 rounds, until the count falls back to the baseline.
    for (int i = 0; i < 3000 && URLSessionTask::instanceCount() > before; ++i) {
        URLSession::shared()->delegateQueue().sync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(URLSessionTask::instanceCount(), before);
    // Both tokens remain after the tasks are gone, so a token must not keep its task alive.
    EXPECT_EQ(tavrik->cancellableCount(), 2u);
}

TEST_F(TavrikClient, CallsBackOnceLaterAndOnlyWhenTheMainQueueRuns) {
    service.serve("/api/v2/collections/abc/items", Response::json(chaptersAnswer));
    Delivery<std::vector<Chapter>> first, second;
    tavrik->fetchChapters("abc", first.callback());
    tavrik->fetchChapters("abc", second.callback());
    // The callback must never run inside the fetch call, even when the answer is ready quickly.
    EXPECT_EQ(first.calls + second.calls, 0);  // never inside the fetch call

    // Both results wait on the main queue while the main thread is busy elsewhere.
    ASSERT_TRUE(service.waitForRequests(2));
    // The main loop is deliberately not run here, so finished results pile up. This polls every 10
    // ms, up to 3000 times, until both are queued.
    for (int i = 0; i < 3000 && MainRunLoop::pendingCount() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly two queued entries, one per fetch, and neither has run yet.
    ASSERT_EQ(MainRunLoop::pendingCount(), 2u);
    EXPECT_EQ(first.calls + second.calls, 0);

    // A single drain delivers both, on the main thread, once each.
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(first.onMainThread);
    EXPECT_TRUE(second.onMainThread);
    EXPECT_EQ(tavrik->cancellableCount(), 2u);
}

TEST_F(TavrikClient, ReleasingTheFacadeCancelsWithoutCallback) {
    // The answer stalls partway, so the request stays open until releaseStalls.
    Response stalled = Response::generated(100'000);
    stalled.stallAfter = 10;
    service.serve("/api/v2/collections/slow/items", stalled);
    service.serve("/api/v2/collections/abc/items", Response::json(chaptersAnswer));

    Delivery<std::vector<Chapter>> cancelled;
    // held is captured only by the callback once reset below; watched expiring proves the facade
    // destroyed the callback itself, not merely skipped calling it.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    tavrik->fetchChapters("slow",
                          [&cancelled, held](Tavrik::Result<std::vector<Chapter>>&& result) {
                              cancelled.callback()(std::move(result));
                          });
    held.reset();
    // Waiting until the stub has seen the request makes the release below cancel a request that is
    // in flight.
    ASSERT_TRUE(service.waitForRequests(1));
    tavrik.reset();
    // Expiry has to be immediate, before any loop runs.
    EXPECT_TRUE(watched.expired());  // the callback, and what it holds, is let go at once
    // Letting the stalled answer finish gives a late completion every chance to reach the
    // cancelled callback.
    service.releaseStalls();

    // Another facade's request on the same service runs to the end; the first stays silent.
    auto other = std::make_shared<Tavrik>();
    Delivery<std::vector<Chapter>> later;
    other->fetchChapters("abc", later.callback());
    // Waiting here also runs the main queue, so any stray delivery to the first callback would
    // have happened by the check below.
    waitFor(later);
    EXPECT_EQ(cancelled.calls, 0);
}

TEST_F(TavrikClient, ReleasingTheFacadeDropsAnAlreadyQueuedResult) {
    service.serve("/api/v2/collections/abc/items", Response::json(chaptersAnswer));
    Delivery<std::vector<Chapter>> dropped;
    tavrik->fetchChapters("abc", dropped.callback());
    // Polls every 10 ms, up to 3000 times, until the finished result sits on the main queue.
    for (int i = 0; i < 3000 && MainRunLoop::pendingCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(MainRunLoop::pendingCount(), 1u);  // the result waits for the main queue
    // The result is already queued, so the release has to drop it; the drain that follows must not
    // call back.
    tavrik.reset();
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(dropped.calls, 0);
}

TEST_F(TavrikClient, AnAddressThatCannotBeFormedFailsWithoutSending) {
    Delivery<std::vector<Chapter>> chapters;
    // "two words" contains a space, so no URL can be formed from it and nothing is sent.
    tavrik->fetchChapters("two words", chapters.callback());
    // Even an immediate failure is delivered later, on the main queue.
    EXPECT_EQ(chapters.calls, 0);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(chapters.calls, 1);
    EXPECT_TRUE(chapters.onMainThread);
    ASSERT_TRUE(chapters.error);
    EXPECT_EQ(chapters.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(chapters.error->code(), NSURLErrorBadURL);
    EXPECT_EQ(service.requestCount(), 0u);

    // Also cancelled by releasing the facade before the main queue runs.
    Delivery<std::vector<Chapter>> silent;
    // Another address that cannot be formed. Its queued failure must also disappear when the
    // facade is released before the drain.
    tavrik->fetchChapters("{id}", silent.callback());
    tavrik.reset();
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(silent.calls, 0);
}

}  // namespace
