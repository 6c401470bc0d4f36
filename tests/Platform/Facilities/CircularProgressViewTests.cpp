/*
 * Tests the circular progress view. Its line width defaults to 2 and the color set on it is kept.
 * Progress is clamped to 0 through 1 and reported at once, and an animated change stays in
 * progress until its duration has passed on the manual clock and the main queue has run.
 */
#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Facilities/CircularProgressView.h"

namespace {

TEST(CircularProgressView, ClampsAndAnimatesEachChange) {
    auto ring = std::make_shared<CircularProgressView>(CGRect{0, 0, 30, 30});
    EXPECT_EQ(ring->lineWidth(), 2);
    ring->setProgressColor(UIColor::red());
    EXPECT_EQ(ring->progressColor(), UIColor::red());

    ring->setProgress(0.25, true);
    // The new value is readable at once, while the animation is still running.
    EXPECT_EQ(ring->progress(), 0.25);
    EXPECT_TRUE(ring->isAnimatingProgress());
    ring->setProgress(1.7, true);  // a newer change: the older animation's end is ignored
    // Moves the clock past the newer animation's end; runUntilIdle then runs what that end queued.
    MainRunLoop::advance(CircularProgressView::animationDuration);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(ring->progress(), 1.0);
    EXPECT_FALSE(ring->isAnimatingProgress());

    // -3 is clamped to 0, and an unanimated change starts no animation.
    ring->setProgress(-3, false);
    EXPECT_EQ(ring->progress(), 0.0);
    EXPECT_FALSE(ring->isAnimatingProgress());
}

}  // namespace
