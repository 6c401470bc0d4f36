/*
 * Draws the application's screens with the compositor and checks single pixels against what the
 * user should see. The first test relies on `HomeFixture` to launch the home screen and tap
 * segments: the segment control's selector bar must sit under the selected segment before and
 * after a tap. The second test shows the splash screen from the launch storyboard and checks the
 * screen's centre against the centre of the splash image.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "HomeFixture.h"
#include "Rendering/Compositor.h"
#include "Resources/Storyboards.h"
#include "Screens/SplashVC.h"
#include "UI/CustomSegmentControl.h"
#include "UI/Theme.h"
#include "UIKit/UIImageView.h"

namespace {

using ScreenSnapshot = HomeFixture;

// 0xRRGGBBAA of an opaque colour, as Compositor::pixelAt reports it.
std::uint32_t rgba(const UIColor& c) {
    // Each component, running from 0 to 1, is rounded to a byte, so 0.5 becomes 128. The alpha
    // byte is always 0xff, so translucent colours are not represented.
    auto channel = [](CGFloat v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return (channel(c.redComponent()) << 24) | (channel(c.greenComponent()) << 16) |
           (channel(c.blueComponent()) << 8) | 0xffU;
}

CGPoint centreInWindow(const UIView& view, const UIWindow& window) {
    return view.convertPointTo({view.bounds().midX(), view.bounds().midY()}, &window);
}

TEST_F(ScreenSnapshot, TheSelectorBarIsDrawnUnderTheSelectedSegment) {
    launchWithChapters();
    Compositor compositor(2);
    // The first `composeIfNeeded` draws the initial frame. Scale 2 is why the points below are
    // doubled into pixel coordinates.
    compositor.composeIfNeeded(*window);
    auto control = home->segmentControl.lock();
    const auto selected = rgba(UIColorFromHex("#9B732C"));
    const CGPoint first = centreInWindow(*control->selectorView, *window);
    EXPECT_EQ(compositor.pixelAt(static_cast<int>(first.x * 2), static_cast<int>(first.y * 2)),
              selected);

    // Index 2 is the third segment; the tap must produce a new frame.
    tapSegment(2);
    EXPECT_TRUE(compositor.composeIfNeeded(*window));
    const CGPoint third = centreInWindow(*control->selectorView, *window);
    ASSERT_GT(third.x, first.x + 100) << "the bar slid under the third segment";
    EXPECT_EQ(compositor.pixelAt(static_cast<int>(third.x * 2), static_cast<int>(third.y * 2)),
              selected);
    // The old position must no longer show the selected colour, so the bar moved rather than being
    // drawn a second time.
    EXPECT_NE(compositor.pixelAt(static_cast<int>(first.x * 2), static_cast<int>(first.y * 2)),
              selected);
}

TEST_F(ScreenSnapshot, TheSplashImageFillsTheScreen) {
    auto splash = std::dynamic_pointer_cast<SplashVC>(
        UIStoryboard::named(launchStoryboardName)->instantiateInitialViewController());
    ASSERT_NE(splash, nullptr);
    window = std::make_shared<UIWindow>();
    window->setRootViewController(splash);
    window->makeKeyAndVisible();
    MainRunLoop::runUntilIdle();
    auto image = splash->splashIV->image();
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(image->pixels().empty());

    Compositor compositor(1);
    compositor.compose(*window);
    // Aspect-fill keeps the image's centre at the screen's centre.
    const auto width = static_cast<std::size_t>(image->pixelSize().width);
    const auto height = static_cast<std::size_t>(image->pixelSize().height);
    // Image pixels are 4 bytes each in row-major order: for a 100 by 80 image the centre pixel
    // starts at byte (40 * 100 + 50) * 4 = 16200.
    const auto* centre = &image->pixels()[((height / 2) * width + width / 2) * 4];
    const auto shown = compositor.pixelAt(static_cast<int>(window->bounds().midX()),
                                          static_cast<int>(window->bounds().midY()));
    for (int channel = 0; channel < 3; ++channel) {
        // Channel 0 is the top byte of the composed pixel; each of the first three must be within
        // 12 of the matching image byte.
        const int drawn = static_cast<int>((shown >> (24 - 8 * channel)) & 0xff);
        EXPECT_NEAR(drawn, centre[channel], 12) << "channel " << channel;
    }
}

}  // namespace
