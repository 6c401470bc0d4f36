#include <gtest/gtest.h>

#include "App/DeviceIdiom.h"
#include "Dispatch/Dispatch.h"
#include "Rendering/Compositor.h"
#include "Screens/VideoPreviewCell.h"
#include "StreamingFixture.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"

// Run once per idiom: the layouts differ between a phone and a tablet.
namespace {

class LayoutTest : public StreamingFixture {
  protected:
    static bool phone() { return deviceIdiom() == UIUserInterfaceIdiom::phone; }
    static UIInterfaceOrientationMask lock() {
        return std::dynamic_pointer_cast<AppDelegate>(UIApplication::shared().delegate())
            ->orientationLock;
    }
    // Turns the device and lets the rotation end.
    static void turn(UIDeviceOrientation orientation) {
        UIDevice::current().setOrientation(orientation);
        settle();
        settle();
    }
    std::shared_ptr<VideoPlayerVC> openStreaming() {
        serveRenditions(1, {{"720p", "http://127.0.0.1:9/one.mp4"}});
        return openPlaying({chapter(1, "One", 10), chapter(2, "Two", 20), chapter(3, "Three", 30)});
    }
    // Expects the stacked layout: the player block over the chapter list, full width.
    void expectStacked(const VideoPlayerVC& screen) {
        const auto stack = screen.mainStackView.lock();
        const auto player = screen.videoPlayerStack.lock();
        const auto menu = screen.menuView.lock();
        EXPECT_EQ(stack->axis(), UILayoutConstraintAxis::vertical);
        EXPECT_EQ(player->frame().height(), phone() ? 320 : 530);
        EXPECT_EQ(menu->frame().origin.y, player->frame().maxY());
        EXPECT_EQ(menu->frame().width(), stack->bounds().width());
    }
};

TEST_F(LayoutTest, PortraitStacksThePlayerBlockOverRowsSizedForTheDevice) {
    auto screen = openStreaming();
    EXPECT_EQ(lock(), UIInterfaceOrientationMask::all);
    expectStacked(*screen);
    const auto table = screen->tableView.lock();
    ASSERT_EQ(table->numberOfRows(0), 3);
    for (long row = 0; row < 3; ++row) {
        const auto cell = std::dynamic_pointer_cast<VideoPreviewCell>(table->cellForRow({row, 0}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->chapter, screen->chapters[static_cast<std::size_t>(row)]);
        EXPECT_EQ(table->rectForRow({row, 0}).height(), phone() ? 90 : 150);
    }
    // The picture fills the video area.
    EXPECT_EQ(screen->playerLayer->frame, screen->videoPlayerView.lock()->bounds());
}

TEST_F(LayoutTest, TurningToLandscapeOpensTheFullScreenPlayerOnAPhoneAndSideBySideOnATablet) {
    auto screen = openStreaming();
    turn(UIDeviceOrientation::landscapeLeft);
    if (phone()) {
        const auto fullScreen =
            std::dynamic_pointer_cast<AVPlayerViewController>(screen->presentedViewController());
        ASSERT_NE(fullScreen, nullptr);
        EXPECT_EQ(fullScreen->player(), screen->avPlayer);
        EXPECT_EQ(screen->mainStackView.lock()->axis(), UILayoutConstraintAxis::vertical);
        // Turned back, the player that turning opened ends as its Done would: the screen
        // counts the video as paused and offers to play it.
        turn(UIDeviceOrientation::portrait);
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_FALSE(screen->isPlaying);
        EXPECT_FALSE(screen->playButton.lock()->isHidden());
        return;
    }
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    const auto stack = screen->mainStackView.lock();
    const auto player = screen->videoPlayerStack.lock();
    const auto menu = screen->menuView.lock();
    EXPECT_EQ(stack->axis(), UILayoutConstraintAxis::horizontal);
    EXPECT_EQ(stack->semanticContentAttribute(), UISemanticContentAttribute::forceRightToLeft);
    const CGFloat screenWidth = UIScreen::main().bounds().width();
    EXPECT_GT(screenWidth, UIScreen::main().bounds().height());
    EXPECT_EQ(menu->frame().width(), screenWidth / 3);
    // Right to left: the player block on the right, the list on its left.
    EXPECT_LT(menu->frame().maxX(), player->frame().origin.x + 1);
    EXPECT_EQ(player->frame().width(), screenWidth - menu->frame().width());
    // The player block keeps the height the stacked layout fixed, at the top; the list
    // beside it runs the whole height.
    EXPECT_EQ(player->frame().height(), 530);
    EXPECT_EQ(player->frame().minY(), 0);
    EXPECT_EQ(menu->frame().height(), stack->bounds().height());
    // The picture follows the video area's new size.
    EXPECT_EQ(screen->playerLayer->frame, screen->videoPlayerView.lock()->bounds());

    // Back to portrait: stacked again, the list as wide as the screen.
    turn(UIDeviceOrientation::portrait);
    expectStacked(*screen);
    EXPECT_EQ(screen->playerLayer->frame, screen->videoPlayerView.lock()->bounds());
}

// Full screen entered in portrait turns with the device; Done ends it as the platform's own
// end of full screen, and the screen behind takes touches again.
TEST_F(LayoutTest, TheFullScreenPlayerTurnsWithTheDeviceAndDoneGivesTheScreenBack) {
    auto screen = openStreaming();
    ASSERT_EQ(tap(*find<UIButton>("fullScreenPressed")), find<UIButton>("fullScreenPressed"));
    settle();
    const auto fullScreen = screen->presentedViewController();
    ASSERT_NE(fullScreen, nullptr);
    turn(UIDeviceOrientation::landscapeLeft);
    EXPECT_GT(window->bounds().width(), window->bounds().height());
    EXPECT_EQ(screen->presentedViewController(), fullScreen) << "no second player opens";
    turn(UIDeviceOrientation::portrait);
    EXPECT_EQ(screen->presentedViewController(), fullScreen) << "opened by its button, it stays";
    EXPECT_TRUE(screen->isPlaying);

    const auto done = find<UIButton>("doneButton");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(tap(*done), done);
    settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(screen->isPlaying);
    const auto play = screen->playButton.lock();
    EXPECT_EQ(tap(*play), play);
    EXPECT_TRUE(screen->isPlaying);
}

// Whatever the stack's axis, a chapter row shows its name and its time inside the row.
TEST_F(LayoutTest, EveryChapterRowShowsItsNameAndTimeInsideIt) {
    auto screen = openStreaming();
    for (const auto orientation :
         {UIDeviceOrientation::portrait, UIDeviceOrientation::landscapeLeft}) {
        if (phone() && orientation != UIDeviceOrientation::portrait) {
            break;  // a phone on its side shows the full-screen player instead
        }
        turn(orientation);
        const auto table = screen->tableView.lock();
        ASSERT_FALSE(table->visibleCells().empty());
        for (const auto& row : table->visibleCells()) {
            const auto cell = std::dynamic_pointer_cast<VideoPreviewCell>(row);
            ASSERT_NE(cell, nullptr);
            for (const auto& label : {cell->tilteLabel.lock(), cell->timeLabel.lock()}) {
                SCOPED_TRACE(label->text());
                const CGRect frame = label->convertRectTo(label->bounds(), cell.get());
                EXPECT_GE(frame.height(), label->font().lineHeight() - 0.5);
                EXPECT_GE(frame.minY(), 0);
                EXPECT_LE(frame.maxY(), cell->bounds().height());
            }
        }
    }
}

TEST_F(LayoutTest, AScreenOpenedInLandscapeIsSideBySideOnlyOnATablet) {
    UIDevice::current().setOrientation(UIDeviceOrientation::landscapeRight);
    settle();
    auto screen = openStreaming();
    EXPECT_EQ(screen->presentedViewController(), nullptr);  // nothing opens by itself
    if (phone()) {
        EXPECT_EQ(screen->mainStackView.lock()->axis(), UILayoutConstraintAxis::vertical);
    } else {
        EXPECT_EQ(screen->mainStackView.lock()->axis(), UILayoutConstraintAxis::horizontal);
        EXPECT_EQ(screen->menuView.lock()->frame().width(), UIScreen::main().bounds().width() / 3);
    }
}

// Laid out to their glyphs, as the application draws them, "Full" and "Download" are wider
// than the stand-in measure and than the download button.
TEST_F(LayoutTest, TheFullAndDownloadTitlesStayInsideTheirButtons) {
    useGlyphTextMetrics();
    struct Restore {
        ~Restore() { TextMetrics::setWidthMeasure(nullptr); }
    } restore;
    auto screen = openStreaming();
    auto check = [this] {
        std::vector<CGRect> titles;
        for (const char* identifier : {"fullScreenPressed", "downloadButton"}) {
            SCOPED_TRACE(identifier);
            const auto button = find<UIButton>(identifier);
            ASSERT_NE(button, nullptr);
            const auto& label = *button->titleLabel();
            const CGRect title = label.convertRectTo(label.bounds(), window.get());
            const CGRect area = button->convertRectTo(button->bounds(), window.get());
            EXPECT_GT(title.width(), 0);
            EXPECT_TRUE(title.minX() >= area.minX() && title.maxX() <= area.maxX() &&
                        title.minY() >= area.minY() && title.maxY() <= area.maxY())
                << label.text() << " at x " << title.minX() << " to " << title.maxX()
                << " in a button from " << area.minX() << " to " << area.maxX();
            titles.push_back(title);
        }
        ASSERT_EQ(titles.size(), 2U);
        EXPECT_FALSE(titles[0].intersects(titles[1]));
    };
    check();
    if (!phone()) {
        turn(UIDeviceOrientation::landscapeLeft);  // side by side: the controls are narrower
        check();
    }
}

TEST_F(LayoutTest, ClosingLocksAPhoneToPortraitAndLeavesATabletFree) {
    auto screen = openStreaming();
    tap(*find<UIView>("backButtonPressed"));
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(lock(),
              phone() ? UIInterfaceOrientationMask::portrait : UIInterfaceOrientationMask::all);
}

}  // namespace
