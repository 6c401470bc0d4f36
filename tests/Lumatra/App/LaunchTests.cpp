/*
 * Checks the app delegate's launch and its later callbacks: a launch through UIApplicationMain, an
 * audio session refusal, scene configuration and orientation lock, incoming URLs, background
 * session handlers, and termination with downloads under way. The Shell fixture registers the
 * application resources, gives each test a temporary container, and owns a delegate that the tests
 * other than the first call directly. The first test records state from inside the SDK's launch
 * hook to learn the order of the launch steps.
 */
#include <gtest/gtest.h>

#include "AVFoundation/AVAudioSession.h"
#include "App/AppDelegate.h"
#include "App/Edition.h"
#include "App/SceneDelegate.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Downloads/AppManager.h"
#include "Facilities/Analytics.h"
#include "Facilities/SocialNetworkSDK.h"
#include "Resources/ApplicationResources.h"
#include "Screens/SplashVC.h"
#include "TempContainer.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIScene.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

class Shell : public testing::Test {
  protected:
    void SetUp() override { registerApplicationResources(); }
    TempContainer container_;
    AppDelegate delegate_;
};

// The only test in this program that launches through the main loop, so it is the one
// that sees the edition selector before launch.
TEST_F(Shell, LaunchesThroughTheMainLoopAndTerminatesOnRequest) {
    // The defaults are the opposite of the expected values (Ivrel, options present), so a hook
    // that never runs fails the checks below.
    struct Seen {
        bool analyticsConfigured = false;
        AVAudioSessionCategory category;
        Edition edition = Edition::Ivrel;
        bool hadOptions = true;
    } seen;
    // Records, when the delegate calls the SDK, whether analytics is configured, the audio
    // category, the current edition, and whether any launch options were passed.
    SocialNetworkSDK::shared().setLaunchObserver([&seen](const SocialNetworkSDK::LaunchCall& call) {
        seen = {Analytics::isConfigured(), AVAudioSession::sharedInstance().category(),
                currentEdition(), call.launchOptions.has_value()};
    });
    EXPECT_EQ(currentEdition(), Edition::Brisko);
    EXPECT_FALSE(Analytics::isConfigured());

    std::shared_ptr<AppDelegate> appDelegate;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIScene> scene;
    // Queued before UIApplicationMain starts, so it runs once the loop turns. The
    // requestTermination call is what makes UIApplicationMain return.
    DispatchQueue::main().async([&] {
        // The first turn of the running loop: launch and scene connection are done.
        appDelegate = std::dynamic_pointer_cast<AppDelegate>(UIApplication::shared().delegate());
        ASSERT_EQ(UIApplication::shared().connectedScenes().size(), 1u);
        scene = UIApplication::shared().connectedScenes().front();
        window = UIApplication::shared().keyWindow();
        UIApplication::shared().requestTermination();
    });
    // Called with no arguments. The factory makes the delegate that the application keeps.
    const int status =
        UIApplicationMain(0, nullptr, [] { return std::make_shared<AppDelegate>(); });
    EXPECT_EQ(status, 0);

    // Analytics, then the audio session, then the SDK's hook, then the edition.
    EXPECT_TRUE(seen.analyticsConfigured);
    EXPECT_EQ(seen.category, AVAudioSessionCategoryPlayback);
    // Still Brisko inside the hook but Lumatra after launch, so the edition is set after the SDK
    // call.
    EXPECT_EQ(seen.edition, Edition::Brisko);
    EXPECT_FALSE(seen.hadOptions);  // nothing, not an empty dictionary
    EXPECT_EQ(currentEdition(), Edition::Lumatra);
    // The launch configures analytics exactly once.
    EXPECT_EQ(Analytics::configureCount(), 1u);
    ASSERT_NE(appDelegate, nullptr);

    ASSERT_NE(scene, nullptr);
    // The scene takes the configuration named "Default Configuration", whose storyboard gives the
    // splash screen below.
    EXPECT_EQ(scene->session()->configuration().name, "Default Configuration");
    auto sceneDelegate = std::dynamic_pointer_cast<SceneDelegate>(scene->delegate());
    ASSERT_NE(sceneDelegate, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(sceneDelegate->window(), window);
    ASSERT_NE(window->rootViewController(), nullptr);
    // The first screen is the splash screen, from the storyboard the configuration names.
    EXPECT_NE(std::dynamic_pointer_cast<SplashVC>(window->rootViewController()), nullptr);
}

TEST_F(Shell, AnAudioSessionRefusalIsPrintedAndLaunchGoesOn) {
    NSError::UserInfo info;
    info.localizedDescription = "The session is busy.";
    // Only the error's localized description matters here: the delegate prints it to standard
    // output with a newline.
    AVAudioSession::sharedInstance().setRefusal(
        std::make_shared<const NSError>("NSOSStatusErrorDomain", 561017449, info));
    testing::internal::CaptureStdout();
    const UIApplicationLaunchOptions options{
        {UIApplicationLaunchOptionsURLKey, std::string("x:y")}};
    // Launch still returns true after the refusal.
    EXPECT_TRUE(delegate_.didFinishLaunchingWithOptions(UIApplication::shared(), options));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The session is busy.\n");

    const auto launches = SocialNetworkSDK::shared().launchCalls();
    ASSERT_EQ(launches.size(), 1u);
    // Given options reach the SDK as a value, unlike the first test's launch, which had none.
    ASSERT_TRUE(launches[0].launchOptions.has_value());
    EXPECT_EQ(
        std::any_cast<std::string>(launches[0].launchOptions->at(UIApplicationLaunchOptionsURLKey)),
        "x:y");
    EXPECT_EQ(currentEdition(), Edition::Lumatra);
}

TEST_F(Shell, SceneConfigurationAndOrientationLock) {
    // A non-default role: the configuration keeps the session's role but still takes the default
    // name.
    auto session = std::make_shared<UISceneSession>("s", "UIWindowSceneSessionRoleExternalDisplay");
    const UISceneConfiguration configuration =
        delegate_.configurationForConnecting(UIApplication::shared(), session, {});
    EXPECT_EQ(configuration.name, "Default Configuration");
    EXPECT_EQ(configuration.role, "UIWindowSceneSessionRoleExternalDisplay");

    auto window = std::make_shared<UIWindow>();
    // With no lock set, every orientation is allowed. Once orientationLock is set, it is returned
    // for any window, a null one included.
    EXPECT_EQ(delegate_.supportedInterfaceOrientationsFor(UIApplication::shared(), window),
              UIInterfaceOrientationMask::all);
    delegate_.orientationLock = UIInterfaceOrientationMask::portrait;
    EXPECT_EQ(delegate_.supportedInterfaceOrientationsFor(UIApplication::shared(), window),
              UIInterfaceOrientationMask::portrait);
    EXPECT_EQ(delegate_.supportedInterfaceOrientationsFor(UIApplication::shared(), nullptr),
              UIInterfaceOrientationMask::portrait);
}

TEST_F(Shell, IncomingURLsGoToTheSDKWhichAnswers) {
    SocialNetworkSDK::shared().setHandledSchemes({"sn123"});
    UIApplication& application = UIApplication::shared();
    // sn123 is a handled scheme, so open returns true, and the text source application and the
    // annotation are passed on.
    EXPECT_TRUE(delegate_.open(
        application, "sn123://authorize",
        {{UIApplicationOpenURLOptionsSourceApplicationKey, std::string("com.example.browser")},
         {UIApplicationOpenURLOptionsAnnotationKey, 42}}));
    // A source application that is not text is not passed; an unknown URL gets false.
    EXPECT_FALSE(delegate_.open(application, "https://example.invalid/page",
                                {{UIApplicationOpenURLOptionsSourceApplicationKey, 7}}));

    // Both URLs reach the SDK, handled or not. The second one's int source application becomes
    // nullopt.
    const auto calls = SocialNetworkSDK::shared().openURLCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].sourceApplication, "com.example.browser");
    EXPECT_EQ(std::any_cast<int>(calls[0].annotation), 42);
    EXPECT_EQ(calls[1].url, "https://example.invalid/page");
    EXPECT_EQ(calls[1].sourceApplication, std::nullopt);
    EXPECT_FALSE(calls[1].annotation.has_value());
}

TEST_F(Shell, OnlyTheLastBackgroundCompletionHandlerIsKept) {
    int first = 0;
    int second = 0;
    delegate_.handleEventsForBackgroundURLSession(UIApplication::shared(), "a.background",
                                                  [&first] { ++first; });
    delegate_.handleEventsForBackgroundURLSession(UIApplication::shared(), "b.background",
                                                  [&second] { ++second; });
    // Each call replaces the stored handler, so only the second one runs.
    ASSERT_TRUE(delegate_.backgroundCompletionHandler);
    delegate_.backgroundCompletionHandler();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(Shell, TerminationCancelsOnlyTheCurrentDownload) {
    // No current task is set yet, and the call must change nothing.
    delegate_.applicationWillTerminate(UIApplication::shared());  // nothing current: nothing

    ContentService service;
    // A 1 MiB body that stalls after 1024 bytes, so the current download stays running until
    // releaseStalls.
    ContentService::Response stalled = ContentService::Response::generated(1 << 20);
    stalled.stallAfter = 1024;
    service.serve("current.mp4", stalled);
    service.serve("queued.mp4", stalled);
    auto session = URLSession::shared();
    const auto currentURL = *URL::fromString(service.url("current.mp4"));
    const auto queuedURL = *URL::fromString(service.url("queued.mp4"));
    DownloadTask current{1, "1080p", currentURL, session->downloadTask(currentURL)};
    DownloadTask queued{2, "720p", queuedURL, session->downloadTask(queuedURL)};
    current.task->resume();
    // Waits until the service has seen the current request, so the task is under way when
    // termination comes.
    ASSERT_TRUE(service.waitForRequests(1));
    AppManager::shared().setCurrentTask(current);
    AppManager::shared().appendToQueue(queued);

    // Only the current task is stopped. The queued one was never resumed and stays suspended, and
    // AppManager keeps both records.
    delegate_.applicationWillTerminate(UIApplication::shared());
    EXPECT_NE(current.task->state(), URLSessionTask::State::running);
    EXPECT_EQ(queued.task->state(), URLSessionTask::State::suspended);
    ASSERT_TRUE(AppManager::shared().currentTask().has_value());  // not cleared
    EXPECT_EQ(AppManager::shared().currentTask()->videoId, 1);
    ASSERT_EQ(AppManager::shared().taskQueue().size(), 1u);
    EXPECT_EQ(AppManager::shared().taskQueue()[0].videoId, 2);
    // Lets the stalled responses go before service is destroyed at the end of the scope.
    service.releaseStalls();
}

}  // namespace
