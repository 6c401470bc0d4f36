#include <gtest/gtest.h>

#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIApplication.h"

namespace {

class ApplicationTest : public testing::Test {
  protected:
    void SetUp() override {
        MainRunLoop::reset();
        UIApplication::shared().reset();
    }
    void TearDown() override {
        MainRunLoop::reset();
        UIApplication::shared().reset();
    }
    UIApplication& app = UIApplication::shared();
};

TEST_F(ApplicationTest, ExpiryRunsEachLiveHandlerOnTheMainQueueAndTheHandlerEndsItsTask) {
    std::vector<int> expired;
    UIBackgroundTaskIdentifier first = UIBackgroundTaskInvalid;
    UIBackgroundTaskIdentifier second = UIBackgroundTaskInvalid;
    first = app.beginBackgroundTask([&] {
        expired.push_back(1);
        app.endBackgroundTask(first);
    });
    second = app.beginBackgroundTask([&] {
        expired.push_back(2);
        app.endBackgroundTask(second);
    });
    const auto ended = app.beginBackgroundTask([&] { expired.push_back(3); });
    ASSERT_NE(first, UIBackgroundTaskInvalid);
    EXPECT_NE(first, second);
    app.endBackgroundTask(ended);
    EXPECT_EQ(app.backgroundTaskCount(), 2U);

    app.expireBackgroundTasks();
    EXPECT_TRUE(expired.empty()) << "handlers run on a later main-queue turn";
    EXPECT_EQ(MainRunLoop::runUntilIdle(), 2U) << "one block per live task";
    EXPECT_EQ(expired, (std::vector<int>{1, 2}));
    EXPECT_EQ(app.backgroundTaskCount(), 0U);
    EXPECT_EQ(app.overdueBackgroundTaskCount(), 0U);
}

TEST_F(ApplicationTest, TaskEndedBeforeItsExpiryTurnIsNotCalledAndUnendedTaskIsCountedOverdue) {
    int calls = 0;
    const auto a = app.beginBackgroundTask([&] { ++calls; });
    const auto b = app.beginBackgroundTask([&] { ++calls; });
    app.expireBackgroundTasks();
    app.endBackgroundTask(a);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(app.isBackgroundTaskLive(b));
    EXPECT_EQ(app.overdueBackgroundTaskCount(), 1U);
    app.endBackgroundTask(b);  // ending twice is harmless
    app.endBackgroundTask(UIBackgroundTaskInvalid);
}

TEST_F(ApplicationTest, UnavailableBackgroundTimeAnswersTheInvalidIdentifier) {
    app.setBackgroundTasksAvailable(false);
    EXPECT_EQ(app.beginBackgroundTask([] {}), UIBackgroundTaskInvalid);
    EXPECT_EQ(app.backgroundTaskCount(), 0U);
    app.setBackgroundTasksAvailable(true);
    EXPECT_NE(app.beginBackgroundTask([] {}), UIBackgroundTaskInvalid);
}

TEST_F(ApplicationTest, OpensOnlyUrlsOfOpenableSchemesAndRecordsThem) {
    std::vector<bool> results;
    app.open("https://example.org/a", {}, [&](bool ok) { results.push_back(ok); });
    app.open("fbapp://profile", {}, [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(results.empty());
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.org/a"}));
    app.setOpenableSchemes({"fbapp"});
    EXPECT_TRUE(app.canOpenURL("FBAPP://x"));
    EXPECT_FALSE(app.canOpenURL("no-scheme"));
}

TEST(InterfaceOrientationMask, ContainsTheOrientationsOfItsBits) {
    using M = UIInterfaceOrientationMask;
    using O = UIInterfaceOrientation;
    EXPECT_TRUE(UIInterfaceOrientationMaskContains(M::all, O::portraitUpsideDown));
    EXPECT_FALSE(UIInterfaceOrientationMaskContains(M::portrait, O::landscapeLeft));
    EXPECT_TRUE(UIInterfaceOrientationMaskContains(M::landscape, O::landscapeRight));
    EXPECT_FALSE(UIInterfaceOrientationMaskContains(M::allButUpsideDown, O::portraitUpsideDown));
    EXPECT_FALSE(UIInterfaceOrientationMaskContains(M::all, O::unknown));
}

}  // namespace
