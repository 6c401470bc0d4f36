// Links only libTavrik.so's public interface and the platform's shared libraries, exactly as the
// application does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/Bundle.h"
#include "Tavrik/Tavrik.h"

namespace {

using Response = ContentService::Response;

// Each test gets its own local content service, and the fixture sets the main bundle's
// TavrikBaseURL to its "api/" URL before any Tavrik object is made.
struct ShippedFramework : testing::Test {
    ContentService service;

    ShippedFramework() {
        Bundle::main().setInfoDictionaryValue("TavrikBaseURL", service.url("api/"));
    }
    ~ShippedFramework() override {
        // An empty std::any clears the entry for the next test. runUntilIdle then drains main-loop
        // work while the service member is still alive, because the destructor body runs before
        // members are destroyed.
        Bundle::main().setInfoDictionaryValue("TavrikBaseURL", std::any());
        MainRunLoop::runUntilIdle();
    }
};

TEST_F(ShippedFramework, DeliversEachResultOnceOnTheMainQueue) {
    service.serve("/api/collections/77/items",
                  Response::json(R"({"_embedded":{"items":[{"id":5,"name":"Stance",
                      "thumbnail":{},"duration":{"seconds":90}},{"id":6,"name":"Guard","thumbnail":{},"duration":{}}]}})"));
    service.serve(
        "/api/videos/5/files?format=mp4",
        Response::json(R"([{"quality":"720p","_links":{"source":{"href":"http://x/5.mp4"}}}])"));
    auto tavrik = std::make_shared<Tavrik>();

    int chapterCalls = 0;
    int renditionCalls = 0;
    bool allOnMain = true;
    std::vector<Chapter> chapters;
    std::vector<VideoModel> renditions;
    // The callbacks capture locals by reference; the test reads them only after the main loop has
    // run them.
    tavrik->fetchChapters("77", [&](Tavrik::Result<std::vector<Chapter>> result) {
        ++chapterCalls;
        allOnMain = allOnMain && MainRunLoop::isMainThread();
        ASSERT_TRUE(result) << result.error()->localizedDescription();
        chapters = result.value();
    });
    tavrik->fetchVideoURL(5, [&](Tavrik::Result<std::vector<VideoModel>> result) {
        ++renditionCalls;
        allOnMain = allOnMain && MainRunLoop::isMainThread();
        ASSERT_TRUE(result);
        renditions = result.value();
    });
    // Waits up to 30 s for both callbacks. The extra idle run lets any second delivery happen, so
    // the counts of 1 below prove each result came only once.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return chapterCalls && renditionCalls; }, 30));
    MainRunLoop::runUntilIdle();

    EXPECT_EQ(chapterCalls, 1);
    EXPECT_EQ(renditionCalls, 1);
    EXPECT_TRUE(allOnMain);
    ASSERT_EQ(chapters.size(), 2U);
    EXPECT_EQ(chapters[0].id, 5);
    EXPECT_EQ(chapters[0].name, "Stance");
    // The first item's duration comes from duration.seconds (90); the second item has an empty
    // duration object.
    EXPECT_EQ(chapters[0].duration, 90);
    ASSERT_EQ(renditions.size(), 1U);
    EXPECT_EQ(renditions[0].quality, "720p");
    EXPECT_EQ(renditions[0].sourceUrl, "http://x/5.mp4");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const auto& request : requests) {
        // rfind with position 0 is a "starts with" test; a missing header gives "", whose npos
        // result fails the check.
        EXPECT_EQ(request.header("Authorization").value_or("").rfind("Basic ", 0), 0U);
    }
}

TEST_F(ShippedFramework, ReportsAStatusErrorAndNothingAfterRelease) {
    // Status 500 with a JSON body must surface as an HTTP error, whatever the body holds.
    service.serve("/api/collections/1/items", Response::json("{}", 500));
    service.serve("/api/collections/2/items", Response::json(R"({"_embedded":{"items":[]}})"));
    auto tavrik = std::make_shared<Tavrik>();
    std::shared_ptr<const NSError> failure;
    tavrik->fetchChapters(
        "1", [&](const Tavrik::Result<std::vector<Chapter>>& result) { failure = result.error(); });
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return failure != nullptr; }, 30));
    EXPECT_EQ(failure->domain(), "Tavrik.NetworkManager.HTTPError");

    int late = 0;
    tavrik->fetchChapters("2", [&](auto) { ++late; });
    // Waiting until the service has seen the second request ensures the fetch is in flight when
    // the Tavrik is released.
    ASSERT_TRUE(service.waitForRequests(2));
    tavrik.reset();
    // A predicate that never holds runs the main loop for the full 0.3 s, giving any late callback
    // its chance to run.
    MainRunLoop::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(late, 0);
}

}  // namespace
