/*
 * Tests the full-screen player view controller on top of the scripted media engine. They cover
 * presentation and its delegate calls, the touch overlay, leaving full screen when playback ends,
 * and the appearance calls the covered screen gets. Before each test the fixture builds a 390 by
 * 844 window with an empty root controller, shows it, and runs the main queue until idle. Two
 * small recorders turn callbacks into strings so each test can compare whole sequences. Time moves
 * only through MainRunLoop, so a test decides when presentation completions and clock ticks
 * happen.
 */
#include <gtest/gtest.h>

#include "AVFoundation/ScriptedMediaEngine.h"
#include "AVKit/AVPlayerViewController.h"
#include "Dispatch/Dispatch.h"
#include "ScriptedEngineTest.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISlider.h"
#include "UIKit/UIWindow.h"

namespace {

// Records the full-screen delegate calls in order. "ended" is added only from the transition
// coordinator's completion, so it follows "end" only once the dismissal has run.
class FullScreenRecorder : public AVPlayerViewControllerDelegate {
  public:
    void playerViewControllerWillBeginFullScreenPresentation(
        AVPlayerViewController&,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>&) override {
        events.emplace_back("begin");
    }
    void playerViewControllerWillEndFullScreenPresentation(
        AVPlayerViewController&,
        const std::shared_ptr<UIViewControllerTransitionCoordinator>& coordinator) override {
        events.emplace_back("end");
        // No animation block is given, only a completion. The completion captures this, so the
        // recorder must outlive the transition; each test keeps its shared_ptr to the delegate
        // until it ends.
        coordinator->animate(nullptr, [this](const auto&) { events.emplace_back("ended"); });
    }
    std::vector<std::string> events;
};

// A screen that notes its appearance calls.
class CoveredScreen : public UIViewController {
  public:
    void viewWillAppear(bool /*animated*/) override { events.emplace_back("willAppear"); }
    void viewDidAppear(bool /*animated*/) override { events.emplace_back("didAppear"); }
    void viewWillDisappear(bool /*animated*/) override { events.emplace_back("willDisappear"); }
    void viewDidDisappear(bool /*animated*/) override { events.emplace_back("didDisappear"); }
    std::vector<std::string> events;
};

// The root controller lets the tests present; tests that need a recorded presenting screen replace
// it with their own.
class PlayerViewController : public ScriptedEngineTest {
  protected:
    void SetUp() override {
        ScriptedEngineTest::SetUp();
        window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Lets the root's own appearance finish, so a test's first presentation does not overlap
        // it.
        MainRunLoop::runUntilIdle();
    }
    void TearDown() override {
        window.reset();
        ScriptedEngineTest::TearDown();
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
};

TEST_F(PlayerViewController, FullScreenPresentationSharesThePlayerAndTellsTheDelegate) {
    auto item = AVPlayerItem::make("file:///video.mp4");
    auto player = AVPlayer::make(item);
    // The second argument is the item's duration in seconds: in the overlay test 3725 becomes the
    // slider's maximum.
    ScriptedMediaEngine::makeReady(*item, 60);
    auto controller = std::make_shared<AVPlayerViewController>();
    auto delegate = std::make_shared<FullScreenRecorder>();
    controller->setPlayer(player);
    controller->setDelegate(delegate);
    controller->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);

    // The completion starts playback. It runs only when the run loop finishes the transition,
    // while the delegate's "begin" comes during present itself.
    root->present(controller, true, [controller] { controller->player()->play(); });
    EXPECT_EQ(delegate->events, std::vector<std::string>{"begin"});
    EXPECT_EQ(player->rate(), 0.0F) << "playback starts when the presentation has completed";
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(player->rate(), 1.0F);
    EXPECT_TRUE(controller->isInFullScreen());
    // The controller's layer plays the very player that was set, and it sits on the controller
    // view's layer.
    EXPECT_EQ(controller->playerLayer()->player(), player);
    EXPECT_EQ(controller->playerLayer()->superlayer(), controller->view()->layer());

    // The dismissal runs through the same delegate path: "end" is recorded at once, and "ended"
    // after the run loop completes the transition.
    controller->exitFullScreen();
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"begin", "end", "ended"}));
    EXPECT_FALSE(controller->isInFullScreen());
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Everything a person does in full screen goes through touches on the overlay.
TEST_F(PlayerViewController, TheOverlayPlaysPausesSeeksShowsTheTimesAndDoneEndsFullScreen) {
    auto item = AVPlayerItem::make("file:///video.mp4");
    auto player = AVPlayer::make(item);
    ScriptedMediaEngine::makeReady(*item, 3725);
    auto controller = std::make_shared<AVPlayerViewController>();
    auto delegate = std::make_shared<FullScreenRecorder>();
    controller->setPlayer(player);
    controller->setDelegate(delegate);
    root->present(controller, true, [controller] { controller->player()->play(); });
    MainRunLoop::runUntilIdle();
    // Returns null when no view carries the identifier; the hidden-controls check relies on this.
    const auto view = [this](const char* identifier) {
        return window->viewWithAccessibilityIdentifier(identifier);
    };
    const auto text = [&](const char* identifier) {
        return std::dynamic_pointer_cast<UILabel>(view(identifier))->text();
    };
    const auto playPause = std::dynamic_pointer_cast<UIButton>(view("playPauseButton"));
    ASSERT_NE(playPause, nullptr);

    // After 65 seconds of a 3725-second item, the elapsed time is 65 s = 1:05. The remaining time
    // is 3660 s, which reads as -1:01:00, so times of an hour or more show hours.
    MainRunLoop::advance(65);
    EXPECT_EQ(text("elapsedTimeLabel"), "1:05");
    EXPECT_EQ(text("remainingTimeLabel"), "-1:01:00");
    EXPECT_EQ(playPause->currentTitle(), "Pause");
    ASSERT_TRUE(window->tapView("playPauseButton"));
    EXPECT_EQ(player->rate(), 0.0F);
    EXPECT_EQ(playPause->currentTitle(), "Play");

    const auto slider = std::dynamic_pointer_cast<UISlider>(view("positionSlider"));
    EXPECT_EQ(slider->maximumValue(), 3725.0F);
    // Both points are converted into window coordinates because the drag is made on the window. It
    // starts at the thumb's current value and ends where 3600 lies on the track.
    window->drag(slider->convertPointTo(slider->pointForValue(slider->value()), window.get()),
                 slider->convertPointTo(slider->pointForValue(3600), window.get()));
    ASSERT_FALSE(engine->seeks().empty());
    // The tolerance is there because a drag maps points to values, so the target lands near 3600
    // rather than on it.
    EXPECT_NEAR(CMTimeGetSeconds(engine->seeks().back().request.target), 3600, 10);
    // A drag can queue several seeks; each one is completed until none is left.
    while (engine->completeSeek()) {
    }
    MainRunLoop::runUntilIdle();
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 3600, 10);
    // Only a prefix is compared, because the exact position depends on where the drag landed.
    EXPECT_EQ(text("elapsedTimeLabel").substr(0, 3), "1:0");

    // A tap on the picture hides the controls, the next one shows them.
    const CGPoint middle{window->bounds().midX(), window->bounds().midY()};
    // The first tap hides the overlay, so the done button can no longer be found.
    window->tap(middle);
    EXPECT_EQ(view("doneButton"), nullptr);
    window->tap(middle);
    ASSERT_TRUE(window->tapView("doneButton"));
    MainRunLoop::runUntilIdle();
    // Done gives the same delegate sequence as exitFullScreen and leaves nothing presented.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"begin", "end", "ended"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PlayerViewController, LeavesFullScreenAtTheEndWhenAskedTo) {
    auto item = AVPlayerItem::make("file:///video.mp4");
    auto player = AVPlayer::make(item);
    // A one-second item, so a two-second advance later plays past its end.
    ScriptedMediaEngine::makeReady(*item, 1);
    auto controller = std::make_shared<AVPlayerViewController>();
    controller->setPlayer(player);
    controller->setExitsFullScreenWhenPlaybackEnds(true);
    root->present(controller, false);
    MainRunLoop::runUntilIdle();
    player->play();
    // Play and pause happen with no clock time passing, so playback never reaches the end here.
    player->pause();  // a pause before the end keeps it up
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), controller);
    player->play();
    // Two seconds pass the one-second end, and the controller dismisses itself because
    // exitsFullScreenWhenPlaybackEnds is set.
    MainRunLoop::advance(2);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PlayerViewController, CoversThePresentingScreenUntilDismissedWithoutAskingForIt) {
    auto screen = std::make_shared<CoveredScreen>();
    window->setRootViewController(screen);
    MainRunLoop::runUntilIdle();
    // Clears the calls from the screen's own appearance as root, so only those caused by the
    // presentation remain.
    screen->events.clear();
    auto controller = std::make_shared<AVPlayerViewController>();
    // fullScreen is the default style, so this test never sets it, unlike the first test.
    EXPECT_EQ(controller->modalPresentationStyle(), UIModalPresentationStyle::fullScreen);

    screen->present(controller, true);
    MainRunLoop::runUntilIdle();
    // A full-screen presentation makes the presenting screen disappear, and it reappears only
    // after exitFullScreen.
    EXPECT_EQ(screen->events, (std::vector<std::string>{"willDisappear", "didDisappear"}));
    EXPECT_FALSE(screen->isVisible());
    controller->exitFullScreen();
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(screen->events, (std::vector<std::string>{"willDisappear", "didDisappear",
                                                        "willAppear", "didAppear"}));
    EXPECT_TRUE(screen->isVisible());
}

}  // namespace
