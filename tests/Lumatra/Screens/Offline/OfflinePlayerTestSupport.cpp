/*
 * Prepares the fixture declared in the header. SetUp registers the application's resources,
 * empties the shared image cache, installs a fresh AppDelegate, and puts a plain home controller
 * at the root of a visible key window. record builds Video objects in that delegate's view
 * context, and present loads the player screen from the storyboard, gives it the list and the
 * selection, and presents it from home. tap finds a view by accessibility identifier and sends a
 * simulated touch to its centre in window coordinates. Each step that changes the UI drains the
 * main run loop, so later checks see the settled state.
 */
#include "OfflinePlayerTestSupport.h"

#include "Dispatch/Dispatch.h"
#include "Facilities/ImageLoader.h"
#include "Resources/ApplicationResources.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIStoryboard.h"

void OfflinePlayerTest::SetUp() {
    registerApplicationResources();
    // Emptied so that each test starts with no images cached by an earlier one.
    ImageLoader::shared().cache().removeAll();
    appDelegate = std::make_shared<AppDelegate>();
    // Set before any record call, because record takes its context from
    // appDelegate->persistentContainer().
    UIApplication::shared().setDelegate(appDelegate);
    home = std::make_shared<UIViewController>();
    window = std::make_shared<UIWindow>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    // Drains queued main-loop work so the window is up before a test presents anything.
    MainRunLoop::runUntilIdle();
}

void OfflinePlayerTest::TearDown() {
    // Released in reverse order of creation, the window first, since it holds home as its root.
    window.reset();
    home.reset();
    appDelegate.reset();
}

std::shared_ptr<Video> OfflinePlayerTest::record(std::int32_t id, std::optional<std::string> name,
                                                 std::int16_t duration,
                                                 std::optional<std::string> sourceUrl,
                                                 std::optional<std::string> quality) {
    auto video = Video::create(appDelegate->persistentContainer()->viewContext());
    video->setId(id);
    video->setName(std::move(name));
    video->setDuration(duration);
    video->setSourceUrl(std::move(sourceUrl));
    video->setQuality(std::move(quality));
    return video;
}

std::shared_ptr<DownloadedVideoPlayerVC> OfflinePlayerTest::present(
    std::vector<std::shared_ptr<Video>> list, std::shared_ptr<Video> selected) {
    auto screen = UIStoryboard::named("Main")->instantiateViewController<DownloadedVideoPlayerVC>(
        "DownloadedVideoPlayerVC");
    EXPECT_NE(screen, nullptr);
    screen->setModalTransitionStyle(UIModalTransitionStyle::crossDissolve);
    screen->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    screen->selectedVideo = std::move(selected);
    screen->videos = std::move(list);
    // Presented with animation, and runUntilIdle lets the transition and the screen's first
    // delivery finish before the screen is returned.
    home->present(screen, true);
    MainRunLoop::runUntilIdle();
    return screen;
}

std::shared_ptr<UIView> OfflinePlayerTest::find(const std::string& identifier) const {
    auto view = window->viewWithAccessibilityIdentifier(identifier);
    // The identifier is streamed into the failure message, so the log names the view that was
    // missing.
    EXPECT_NE(view, nullptr) << identifier;
    return view;
}

CGPoint OfflinePlayerTest::centreInWindow(const UIView& view) const {
    const CGRect bounds = view.bounds();
    // The midpoint of the bounds is converted from the view's space to the window's; bounds of
    // 100×40 give (50,20) before conversion.
    return view.convertPointTo({bounds.midX(), bounds.midY()}, window.get());
}

std::shared_ptr<UIView> OfflinePlayerTest::tap(const std::string& identifier) {
    const auto view = find(identifier);
    // find has already failed the test; returning null here sends no touch.
    if (!view) {
        return nullptr;
    }
    // The touch is hit-tested, so the answer may be a view covering the target; callers compare it
    // with the view they meant.
    auto hit = SimulatedTouch::tap(window, centreInWindow(*view));
    MainRunLoop::runUntilIdle();
    return hit;
}
