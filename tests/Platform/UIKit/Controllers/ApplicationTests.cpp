/*
 * Exercises the shared `UIApplication`: background tasks and their expiry, opening URLs, the list
 * of shown windows, orientation masks, and `UIApplicationMain` driven by a registered storyboard
 * and scene configuration. Every test works on the one singleton, so state left behind by one test
 * is seen by the next. Expiry handlers and open completions run only on a later main-queue turn,
 * which the tests trigger with `MainRunLoop::runUntilIdle`. The `UIApplicationMain` tests record
 * delegate callbacks into a log and check their order, then check what the application still holds
 * after the run returns.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIScene.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

namespace {

class ApplicationTest : public testing::Test {
  protected:
    void SetUp() override {}
    void TearDown() override {}
    // A reference to the process-wide singleton, not a fresh application for each test.
    UIApplication& app = UIApplication::shared();
};

TEST_F(ApplicationTest, ExpiryRunsEachLiveHandlerOnTheMainQueueAndTheHandlerEndsItsTask) {
    std::vector<int> expired;
    UIBackgroundTaskIdentifier first = UIBackgroundTaskInvalid;
    UIBackgroundTaskIdentifier second = UIBackgroundTaskInvalid;
    // The handlers capture the identifiers by reference because the identifiers are assigned only
    // after `beginBackgroundTask` returns; each handler ends its own task.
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
    // The third task is ended before expiry, so its handler must never run and two tasks stay
    // live.
    app.endBackgroundTask(ended);
    EXPECT_EQ(app.backgroundTaskCount(), 2U);

    app.expireBackgroundTasks();
    EXPECT_TRUE(expired.empty()) << "handlers run on a later main-queue turn";
    // `runUntilIdle` reports how many blocks it ran: one expiry block for each live task.
    EXPECT_EQ(MainRunLoop::runUntilIdle(), 2U) << "one block per live task";
    EXPECT_EQ(expired, (std::vector<int>{1, 2}));
    EXPECT_EQ(app.backgroundTaskCount(), 0U);
    // Both handlers ended their tasks, so none is counted overdue.
    EXPECT_EQ(app.overdueBackgroundTaskCount(), 0U);
}

TEST_F(ApplicationTest, TaskEndedBeforeItsExpiryTurnIsNotCalledAndUnendedTaskIsCountedOverdue) {
    int calls = 0;
    const auto a = app.beginBackgroundTask([&] { ++calls; });
    const auto b = app.beginBackgroundTask([&] { ++calls; });
    app.expireBackgroundTasks();
    // `a` is ended after its expiry block was queued but before that block runs, so its handler is
    // skipped and only `b`'s handler runs.
    app.endBackgroundTask(a);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(app.isBackgroundTaskLive(b));
    // `b`'s handler did not end its task, so after expiry `b` is no longer live but is counted
    // overdue.
    EXPECT_EQ(app.overdueBackgroundTaskCount(), 1U);
    app.endBackgroundTask(b);  // ending twice is harmless
    app.endBackgroundTask(UIBackgroundTaskInvalid);
}

TEST_F(ApplicationTest, UnavailableBackgroundTimeAnswersTheInvalidIdentifier) {
    // While background time is unavailable, begin hands back the invalid identifier and registers
    // nothing; availability is switched back on so later tests can begin tasks.
    app.setBackgroundTasksAvailable(false);
    EXPECT_EQ(app.beginBackgroundTask([] {}), UIBackgroundTaskInvalid);
    EXPECT_EQ(app.backgroundTaskCount(), 0U);
    app.setBackgroundTasksAvailable(true);
    EXPECT_NE(app.beginBackgroundTask([] {}), UIBackgroundTaskInvalid);
}

TEST_F(ApplicationTest, OpensOnlyUrlsOfOpenableSchemesAndRecordsThem) {
    std::vector<bool> results;
    // Completions wait for a main-queue turn; only the first address has an openable scheme, and
    // only opened addresses are recorded.
    app.open("https://example.org/a", {}, [&](bool ok) { results.push_back(ok); });
    app.open("fbapp://profile", {}, [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(results.empty());
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.org/a"}));
    app.setOpenableSchemes({"fbapp"});
    // A registered scheme matches regardless of letter case, and a string without a scheme is
    // refused.
    EXPECT_TRUE(app.canOpenURL("FBAPP://x"));
    EXPECT_FALSE(app.canOpenURL("no-scheme"));
}

// Windows join the application's list in the order they are shown; releasing the test's last
// reference removes a window, and the key role is cleared rather than passed to the remaining
// window.
TEST_F(ApplicationTest, WindowsJoinInOrderWhenShownAndLeaveWhenReleased) {
    auto first = std::make_shared<UIWindow>(CGRect{0, 0, 10, 10});
    auto second = std::make_shared<UIWindow>(CGRect{0, 0, 10, 10});
    EXPECT_TRUE(first->isHidden()) << "a new window is hidden";
    EXPECT_TRUE(app.windows().empty());
    first->setHidden(false);
    second->makeKeyAndVisible();
    EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<UIWindow>>{first, second}));
    EXPECT_EQ(app.keyWindow(), second);
    EXPECT_FALSE(first->isKeyWindow());
    EXPECT_TRUE(second->isKeyWindow());
    second.reset();
    EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<UIWindow>>{first}));
    EXPECT_EQ(app.keyWindow(), nullptr);
}

TEST(InterfaceOrientationMask, ContainsTheOrientationsOfItsBits) {
    using M = UIInterfaceOrientationMask;
    using O = UIInterfaceOrientation;
    EXPECT_TRUE(UIInterfaceOrientationMaskContains(M::all, O::portraitUpsideDown));
    EXPECT_FALSE(UIInterfaceOrientationMaskContains(M::portrait, O::landscapeLeft));
    EXPECT_TRUE(UIInterfaceOrientationMaskContains(M::landscape, O::landscapeRight));
    EXPECT_FALSE(UIInterfaceOrientationMaskContains(M::allButUpsideDown, O::portraitUpsideDown));
    // `unknown` is contained in no mask, not even `all`.
    EXPECT_FALSE(UIInterfaceOrientationMaskContains(M::all, O::unknown));
}

}  // namespace

namespace {

class AppMainTest : public ApplicationTest {
  protected:
    // Removes the storyboard and scene configurations that the test registered, so later tests
    // start without them, and then runs the base teardown.
    void TearDown() override {
        UIStoryboard::unregisterStoryboard("Main");
        UIApplicationSceneManifest::removeAll();
        ApplicationTest::TearDown();
    }
};

struct RecordingAppDelegate : UIApplicationDelegate {
    std::vector<std::string>& log;
    explicit RecordingAppDelegate(std::vector<std::string>& log) : log(log) {}

    bool didFinishLaunchingWithOptions(
        UIApplication& /*app*/, const std::optional<UIApplicationLaunchOptions>& options) override {
        // Options that are absent are logged as "launched".
        log.emplace_back(options ? "launched with options" : "launched");
        return true;
    }
    void applicationWillTerminate(UIApplication& app) override {
        log.emplace_back("terminate");
        if (onTerminate) {
            onTerminate(app);
        }
    }
    std::function<void(UIApplication&)> onTerminate;
};

struct RecordingSceneDelegate : UIWindowSceneDelegate {
    std::vector<std::string>& log;
    explicit RecordingSceneDelegate(std::vector<std::string>& log) : log(log) {}

    void willConnectTo(const std::shared_ptr<UIScene>& /*scene*/,
                       const std::shared_ptr<UISceneSession>& session,
                       const UISceneConnectionOptions& /*options*/) override {
        // A configuration without a name is logged as "?"; the suffix records whether the scene
        // delegate already had a window when it was connected.
        log.emplace_back("connect " + session->configuration().name.value_or("?") +
                         (window() ? " with window" : " without window"));
    }
    void sceneDidBecomeActive(const std::shared_ptr<UIScene>& /*scene*/) override {
        log.emplace_back("active");
    }
};

struct FirstScreen : UIViewController {
    std::vector<std::string>* log = nullptr;
    // `log` must be set before the screen appears, because it is dereferenced here.
    void viewDidAppear(bool /*animated*/) override {
        log->push_back("first screen appeared");
        // The application runs until something asks it to stop.
        UIApplication::shared().requestTermination();
    }
};

TEST_F(AppMainTest, BuildsTheWindowFromTheConfiguredStoryboardAndReturnsOnTermination) {
    std::vector<std::string> log;
    std::weak_ptr<UIViewController> first;
    // The storyboard's factory keeps only a weak pointer to the screen, so the test can check at
    // the end that the screen was released.
    UIStoryboard::registerStoryboard(
        "Main", {.initialViewControllerIdentifier = "First",
                 .viewControllers = {{"First", [&] {
                                          auto vc = std::make_shared<FirstScreen>();
                                          vc->log = &log;
                                          first = vc;
                                          return vc;
                                      }}}});
    UISceneConfiguration configuration("Default Configuration",
                                       UIWindowSceneSessionRoleApplication);
    configuration.storyboardName = "Main";
    configuration.delegateClass = [&] { return std::make_shared<RecordingSceneDelegate>(log); };
    UIApplicationSceneManifest::registerConfiguration(configuration);

    // What the run built, as the delegate sees it when told of the end.
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIWindowScene> scene;
    // The delegate is handed over as a factory. Its termination hook copies the key window and the
    // single scene while the application still holds them, because after `UIApplicationMain`
    // returns the application holds neither.
    const auto delegate = [&] {
        auto recording = std::make_shared<RecordingAppDelegate>(log);
        recording->onTerminate = [&](UIApplication& running) {
            window = running.keyWindow();
            // A failed `ASSERT` here returns only from the hook, not from the test.
            ASSERT_EQ(running.connectedScenes().size(), 1U);
            scene = std::dynamic_pointer_cast<UIWindowScene>(running.connectedScenes().front());
        };
        return recording;
    };
    char name[] = "lumatra";
    // `UIApplicationMain` receives a writable, null-terminated argument vector with one entry.
    char* argv[] = {name, nullptr};
    const int status = UIApplicationMain(1, argv, delegate);

    EXPECT_EQ(status, 0);
    // Launch comes first, then the scene connects with a window and becomes active, the first
    // screen appears and requests termination, and the termination callback comes last.
    EXPECT_EQ(log,
              (std::vector<std::string>{"launched", "connect Default Configuration with window",
                                        "active", "first screen appeared", "terminate"}));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->rootViewController(), first.lock());
    ASSERT_TRUE(scene);
    EXPECT_EQ(window->windowScene(), scene);
    auto sceneDelegate = std::dynamic_pointer_cast<UIWindowSceneDelegate>(scene->delegate());
    ASSERT_TRUE(sceneDelegate);
    EXPECT_EQ(sceneDelegate->window(), window) << "the scene delegate keeps the window";

    // The process ends next: the application has let go of all of it, while every library is
    // still whole.
    EXPECT_EQ(app.delegate(), nullptr);
    EXPECT_TRUE(app.connectedScenes().empty());
    EXPECT_EQ(app.keyWindow(), nullptr);
    window.reset();
    scene.reset();
    sceneDelegate.reset();
    // Once the test's own references are dropped the screen must be destroyed, so nothing left
    // after the run still holds it.
    EXPECT_TRUE(first.expired()) << "the first screen outlived the run";
}

TEST_F(AppMainTest, WithoutAStoryboardThereIsNoWindowAndSigtermEndsTheLoop) {
    std::vector<std::string> log;
    // The signal is raised on the first main-queue turn, so the run loop is already going when it
    // arrives.
    DispatchQueue::main().async([] { std::raise(SIGTERM); });
    EXPECT_EQ(
        UIApplicationMain(0, nullptr, [&] { return std::make_shared<RecordingAppDelegate>(log); }),
        0);
    // With no storyboard or scene configuration registered, the delegate sees only launch and
    // termination.
    EXPECT_EQ(log, (std::vector<std::string>{"launched", "terminate"}));
    EXPECT_EQ(app.keyWindow(), nullptr);
}

}  // namespace
