/*
 * Tests how a ProgressHUD behaves when its host view leaves the window. The fixture's window holds
 * `host`, which holds the HUD while it is shown. The HUD must then report itself hidden and drop
 * its superview, whether it was fully shown or still animating in, and a later show must work
 * normally. A host that never joined a window leaves the HUD shown.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Dispatch/Dispatch.h"
#include "Facilities/ProgressHUD.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"

namespace {

class ProgressHUDTest : public testing::Test {
  protected:
    void SetUp() override {
        window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
        window->makeKeyAndVisible();
        window->addSubview(host);
    }
    void TearDown() override {
        window.reset();
        // Drains the main run loop after the window goes, so work queued by this test, such as a
        // pending animation end, runs before the next test.
        MainRunLoop::runUntilIdle();
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> host = std::make_shared<UIView>(CGRect{0, 0, 390, 844});
    std::shared_ptr<ProgressHUD> hud = std::make_shared<ProgressHUD>(ProgressHUD::Style::light);
};

TEST_F(ProgressHUDTest, AnOverlayWhoseHostLeavesTheWindowCountsAsDismissed) {
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "leaving while it animates in" : "leaving while shown");
        // The previous pass removed `host`, so it is added again; on the first pass SetUp has
        // already added it.
        window->addSubview(host);
        hud->show(host, animated);
        EXPECT_TRUE(hud->isVisible());
        // (195, 400) is near the centre of the 390×844 window, which the HUD covers through its
        // host.
        const auto hit = window->tap({195, 400});
        EXPECT_TRUE(hit && hit->isDescendant(hud.get())) << "it blocks the touches under it";
        host->removeFromSuperview();  // the screen under it closes
        EXPECT_EQ(hud->state(), ProgressHUD::State::hidden);
        EXPECT_EQ(hud->superview(), nullptr);
        MainRunLoop::advance(1);  // a show animation's end changes nothing now
        EXPECT_EQ(hud->state(), ProgressHUD::State::hidden);
    }
    // The next show shows it, over the screen on top now.
    auto next = std::make_shared<UIView>(window->bounds());
    // A fresh view, because `host` was removed from the window in the last pass.
    window->addSubview(next);
    hud->show(next, false);
    EXPECT_EQ(hud->state(), ProgressHUD::State::shown);
    EXPECT_EQ(hud->superview(), next);
    hud->dismiss(false);
    EXPECT_EQ(hud->state(), ProgressHUD::State::hidden);
}

TEST_F(ProgressHUDTest, AnOverlayInAViewOutsideAnyWindowStaysShown) {
    auto loose = std::make_shared<UIView>(CGRect{0, 0, 100, 100});
    hud->show(loose, false);
    EXPECT_EQ(hud->state(), ProgressHUD::State::shown);
    EXPECT_EQ(hud->superview(), loose);
}

}  // namespace
