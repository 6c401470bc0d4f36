/*
 * Checks how the offline player screen lays itself out in portrait and landscape, and when
 * rotation or the full-screen button brings up the system player. The fixture installs the
 * scripted engine and makes a 60-second record. `show` presents that record and marks its item
 * ready with the same duration, so the layout runs with a known length. `rotate` sets the device
 * orientation and runs the loop to idle, so layout and any presentation are done before checks.
 * Expectations branch on the idiom: phones expect a player area of 320 and other idioms 530.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/ScriptedMediaEngine.h"
#include "AVKit/AVPlayerViewController.h"
#include "App/DeviceIdiom.h"
#include "Dispatch/Dispatch.h"
#include "OfflinePlayerTestSupport.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"

// The layouts follow the device idiom, which is fixed for the process: each run of this
// executable checks the idiom it runs as.
namespace {

class OfflinePlayerLayout : public OfflinePlayerTest {
  protected:
    void SetUp() override {
        OfflinePlayerTest::SetUp();
        AVMediaEngine::install(std::make_shared<ScriptedMediaEngine>());
        // The record's 60 matches the duration `show` gives the item.
        chapter = record(3, "Throws", 60, "3.mp4");
    }

    std::shared_ptr<DownloadedVideoPlayerVC> show() {
        auto screen = present({chapter}, chapter);
        // The item exists only once `present` has run, so it is made ready afterwards.
        ScriptedMediaEngine::makeReady(*screen->player->avPlayer()->currentItem(), 60);
        MainRunLoop::runUntilIdle();
        return screen;
    }
    static void rotate(UIDeviceOrientation orientation) {
        UIDevice::current().setOrientation(orientation);
        MainRunLoop::runUntilIdle();
    }

    static bool phone() { return deviceIdiom() == UIUserInterfaceIdiom::phone; }
    static bool pad() { return deviceIdiom() == UIUserInterfaceIdiom::pad; }

    static void expectPortrait(const DownloadedVideoPlayerVC& screen) {
        EXPECT_EQ(screen.mainStackView.lock()->axis(), UILayoutConstraintAxis::vertical);
        EXPECT_EQ(screen.videoPlayerStack.lock()->fixedDimension(NSLayoutAttribute::height),
                  phone() ? 320 : 530);
        // In portrait the menu has no fixed width.
        EXPECT_EQ(screen.menuView.lock()->fixedDimension(NSLayoutAttribute::width), std::nullopt);
    }
    static void expectLandscape(const DownloadedVideoPlayerVC& screen) {
        const auto stack = screen.mainStackView.lock();
        EXPECT_EQ(stack->axis(), UILayoutConstraintAxis::horizontal);
        EXPECT_EQ(stack->semanticContentAttribute(), UISemanticContentAttribute::forceRightToLeft);
        EXPECT_FALSE(screen.videoPlayerStack.lock()->translatesAutoresizingMaskIntoConstraints());
        // The menu takes a third of the main screen's width; for a 1024-wide screen that is about
        // 341.3.
        EXPECT_EQ(screen.menuView.lock()->fixedDimension(NSLayoutAttribute::width),
                  UIScreen::main().bounds().width() / 3);
    }

    std::shared_ptr<Video> chapter;
};

TEST_F(OfflinePlayerLayout, PortraitGivesThePlayerAreaTheIdiomsHeight) {
    auto screen = show();
    expectPortrait(*screen);
    // The area and the menu share the screen as the layout says.
    EXPECT_EQ(screen->videoPlayerStack.lock()->frame().height(), phone() ? 320 : 530);
    EXPECT_GT(screen->menuView.lock()->frame().height(), 0);
}

TEST_F(OfflinePlayerLayout, RotationFollowsTheIdiom) {
    auto screen = show();
    rotate(UIDeviceOrientation::landscapeLeft);
    auto fullScreen =
        std::dynamic_pointer_cast<AVPlayerViewController>(screen->presentedViewController());
    // On a phone, landscape presents the system player on the screen's own player and keeps
    // playing, while the screen underneath keeps its portrait layout.
    if (phone()) {
        ASSERT_NE(fullScreen, nullptr) << "a phone turned to landscape gets the system player";
        EXPECT_EQ(fullScreen->player(), screen->player->avPlayer());
        EXPECT_TRUE(screen->player->playing());
        expectPortrait(*screen);
        // Turned back, the player that turning opened ends and the screen shows again.
        rotate(UIDeviceOrientation::portrait);
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_TRUE(screen->isVisible());
        // The phone path is complete here; the checks below are for other idioms.
        return;
    }
    EXPECT_EQ(fullScreen, nullptr);
    // Only a pad switches to the landscape layout; any other non-phone idiom stays in portrait.
    if (pad()) {
        expectLandscape(*screen);
    } else {
        expectPortrait(*screen);
    }
    rotate(UIDeviceOrientation::portrait);
    expectPortrait(*screen);
    // Face up is not a landscape orientation, so the portrait layout stays.
    rotate(UIDeviceOrientation::faceUp);
    expectPortrait(*screen);
}

// The full-screen button's player turns with the device, and Done gives the screen back.
TEST_F(OfflinePlayerLayout, TheFullScreenPlayerTurnsWithTheDeviceAndDoneLeavesIt) {
    auto screen = show();
    ASSERT_TRUE(screen->view()->window()->tapView("fullScreenButtonPressed"));
    MainRunLoop::runUntilIdle();
    const auto fullScreen = screen->presentedViewController();
    ASSERT_NE(fullScreen, nullptr);
    const auto window = fullScreen->view()->window();
    rotate(UIDeviceOrientation::landscapeLeft);
    // The full-screen window turns to match: wider than tall.
    EXPECT_GT(window->bounds().width(), window->bounds().height());
    EXPECT_EQ(screen->presentedViewController(), fullScreen) << "no second player opens";
    rotate(UIDeviceOrientation::portrait);
    // Unlike the player that landscape opens on a phone, the one opened by the button stays when
    // the device turns back.
    EXPECT_EQ(screen->presentedViewController(), fullScreen) << "opened by its button, it stays";

    ASSERT_TRUE(window->tapView("doneButton"));
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_TRUE(window->tapView("playButton")) << "the screen takes touches again";
}

TEST_F(OfflinePlayerLayout, LoadingInLandscapeAppliesTheLayoutAndPresentsNothing) {
    // Turned before the screen exists, so loading must apply the layout directly and must not
    // present the phone's system player.
    rotate(UIDeviceOrientation::landscapeRight);
    auto screen = show();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    if (pad()) {
        expectLandscape(*screen);
    } else {
        expectPortrait(*screen);
    }
}

}  // namespace
