#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "StoreKit/SKStoreReviewController.h"
#include "TempContainer.h"
#include "UI/ReviewPrompt.h"

namespace {

class ReviewPrompt : public testing::Test {
  protected:
    static void setBuildVersion(std::any version) {
        Bundle::main().setInfoDictionaryValue(kCFBundleVersionKey, std::move(version));
    }

    // What a fresh process would read from the store's file.
    static UserDefaults storedDefaults() { return UserDefaults(UserDefaults::standardFile()); }

    TempContainer container_;
};

TEST_F(ReviewPrompt, TenthOpeningRequestsOncePerBuild) {
    setBuildVersion(std::string("7"));
    UserDefaults& defaults = UserDefaults::standard();
    for (int opening = 1; opening <= 9; ++opening) {
        requestReviewIfNeeded();
        EXPECT_EQ(defaults.integer(appOpenedCountKey), opening);
    }
    EXPECT_EQ(SKStoreReviewController::requestCount(), 0u);

    requestReviewIfNeeded();
    EXPECT_EQ(SKStoreReviewController::requestCount(), 1u);
    EXPECT_EQ(defaults.integer(appOpenedCountKey), 0);
    EXPECT_EQ(defaults.string(lastReviewRequestVersionKey), "7");

    // Same build: the counter climbs past ten without another request.
    for (int opening = 1; opening <= 11; ++opening) {
        requestReviewIfNeeded();
        EXPECT_EQ(defaults.integer(appOpenedCountKey), opening);
    }
    EXPECT_EQ(SKStoreReviewController::requestCount(), 1u);

    // A build number differing only in case is another build: it asks at once.
    defaults.set("7a", lastReviewRequestVersionKey);
    setBuildVersion(std::string("7A"));
    requestReviewIfNeeded();
    EXPECT_EQ(SKStoreReviewController::requestCount(), 2u);
    EXPECT_EQ(defaults.string(lastReviewRequestVersionKey), "7A");
}

TEST_F(ReviewPrompt, WithoutATextBuildVersionEveryTenthOpeningAsksAndForgetsTheVersion) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("3", lastReviewRequestVersionKey);
    setBuildVersion(std::int64_t{3});  // not a text: treated as absent
    for (int opening = 0; opening < 20; ++opening) {
        requestReviewIfNeeded();
    }
    EXPECT_EQ(SKStoreReviewController::requestCount(), 2u);
    EXPECT_EQ(defaults.string(lastReviewRequestVersionKey), std::nullopt);
    EXPECT_EQ(defaults.integer(appOpenedCountKey), 0);
}

// Each launch runs in a child process that starts from the store's file alone; its
// exit status is the number of review requests it made.
int launchAndOpen(int openings) {
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < openings; ++i) {
            requestReviewIfNeeded();
        }
        _exit(static_cast<int>(SKStoreReviewController::requestCount()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ReviewPrompt, CountAndVersionSurviveRestarts) {
    setBuildVersion(std::string("12"));
    EXPECT_EQ(launchAndOpen(9), 0);
    EXPECT_EQ(storedDefaults().integer(appOpenedCountKey), 9);

    EXPECT_EQ(launchAndOpen(1), 1);
    EXPECT_EQ(storedDefaults().integer(appOpenedCountKey), 0);
    EXPECT_EQ(storedDefaults().string(lastReviewRequestVersionKey), "12");

    EXPECT_EQ(launchAndOpen(12), 0);
    EXPECT_EQ(storedDefaults().integer(appOpenedCountKey), 12);

    setBuildVersion(std::string("13"));  // an update
    EXPECT_EQ(launchAndOpen(1), 1);
    EXPECT_EQ(storedDefaults().string(lastReviewRequestVersionKey), "13");
}

}  // namespace
