/*
 * Checks core view rules one per test. A view keeps a single superview and never goes inside its
 * own subview. Points convert through ancestors whose bounds are scrolled. Animation and
 * transition completions run later on the main loop. Drawing happens on the next turn, once per
 * batch of requests and only for shown views in a window. Further tests cover the shared device's
 * orientation observers and screen rotation, the idiom fixed on first read, named images built
 * once from a registered factory, and the one-line-per-view text of dumpHierarchy.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UISlider.h"
#include "UIKit/UIStackView.h"
#include "UIKit/UIWindow.h"

namespace {

TEST(UIViewHierarchyTest, MovingViewsKeepsOneParentAndRefusesCycles) {
    auto a = std::make_shared<UIView>();
    auto b = std::make_shared<UIView>();
    auto child = std::make_shared<UIView>();
    auto other = std::make_shared<UIView>();
    a->addSubview(child);
    a->addSubview(other);
    // Adding child to b takes it out of a, leaving only other there.
    b->addSubview(child);
    EXPECT_EQ(child->superview(), b);
    EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<UIView>>{other}));

    child->addSubview(b);  // b holds child: it cannot go inside it
    // The refused add leaves b where it was, still with no superview.
    EXPECT_EQ(b->superview(), nullptr);

    // Inserting child into a again moves it back out of b.
    a->insertSubview(child, 0);
    // bringSubviewToFront puts child last in subviews, which is the front-most place.
    a->bringSubviewToFront(child);
    EXPECT_EQ(a->subviews().back(), child);
    EXPECT_TRUE(b->subviews().empty());
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    // A view with no superview is in no window.
    EXPECT_EQ(child->window(), nullptr);
}

TEST(UIViewHierarchyTest, CoordinatesConvertThroughScrolledAncestors) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 300, 300});
    auto scroller = std::make_shared<UIView>(CGRect{10, 20, 100, 100});
    auto inner = std::make_shared<UIView>(CGRect{5, 5, 10, 10});
    root->addSubview(scroller);
    scroller->addSubview(inner);
    scroller->setBounds({0, 50, 100, 100});  // scrolled down by 50
    // inner's origin (5, 5) in scroller, less the bounds origin (0, 50), gives (5, -45). Adding
    // scroller's frame origin (10, 20) gives (15, -25) in root.
    EXPECT_EQ(inner->convertPointTo({0, 0}, root.get()), (CGPoint{15, -25}));
    // The reverse conversion undoes the same steps.
    EXPECT_EQ(root->convertPointTo({15, -25}, inner.get()), (CGPoint{0, 0}));
    // Changing the bounds leaves the frame as it was.
    EXPECT_EQ(scroller->frame(), (CGRect{10, 20, 100, 100}));
}

TEST(UIViewAnimationTest, CompletionRunsOnTheMainQueueAfterTheDuration) {
    auto view = std::make_shared<UIView>();
    std::vector<std::string> log;
    UIView::animate(
        0.3, [&] { view->setAlpha(0); },
        [&](bool finished) { log.emplace_back(finished ? "finished" : "stopped"); });
    EXPECT_EQ(view->alpha(), 0);  // applied at once
    MainRunLoop::runUntilIdle();
    // Time is advanced by hand. After 0.29 seconds the completion is still waiting; the further
    // 0.01 reaches the 0.3-second duration.
    MainRunLoop::advance(0.29);
    EXPECT_TRUE(log.empty());
    MainRunLoop::advance(0.01);
    // Reported as finished, because nothing stopped the animation.
    EXPECT_EQ(log, (std::vector<std::string>{"finished"}));

    // Even without a duration the completion never runs inside the call.
    UIView::transition(view, 0, UIViewAnimationOptions::transitionCrossDissolve, nullptr,
                       [&](bool) { log.emplace_back("transition"); });
    EXPECT_EQ(log.size(), 1U);
    // The view keeps the options of its last transition, so tests read them instead of watching
    // frames.
    EXPECT_EQ(view->lastTransitionOptions(), UIViewAnimationOptions::transitionCrossDissolve);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(log.back(), "transition");
}

TEST(UIViewDisplayTest, ViewsInAWindowAreDrawnOnTheNextTurnOnceForAllRequests) {
    struct Canvas : UIView {
        using UIView::UIView;
        std::vector<CGRect> draws;
        void draw(CGRect rect) override { draws.push_back(rect); }
    };
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 100, 100});
    window->setHidden(false);  // a new window is hidden, and hidden views are not drawn
    auto canvas = std::make_shared<Canvas>(CGRect{0, 0, 40, 30});
    auto loose = std::make_shared<Canvas>(CGRect{0, 0, 10, 10});
    window->addSubview(canvas);
    EXPECT_TRUE(canvas->draws.empty());  // not inside the call
    MainRunLoop::runUntilIdle();
    // The first draw covers the whole 40 by 30 bounds.
    EXPECT_EQ(canvas->draws, (std::vector<CGRect>{{0, 0, 40, 30}}));

    canvas->setNeedsDisplay();
    canvas->setNeedsDisplay();
    loose->setNeedsDisplay();  // in no window: nothing is scheduled for it
    MainRunLoop::runUntilIdle();
    // Two requests made before the loop runs give only one more draw, two in all.
    EXPECT_EQ(canvas->draws.size(), 2U);
    EXPECT_TRUE(loose->draws.empty());

    // A hidden view is not drawn even when marked. Once it is shown again, the next turn draws it.
    canvas->setHidden(true);
    canvas->setNeedsDisplay();
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(canvas->draws.size(), 2U);
    canvas->setHidden(false);
    MainRunLoop::runUntilIdle();
    EXPECT_EQ(canvas->draws.size(), 3U);
}

TEST(UIViewDisplayTest, ViewsBuiltWhileDrawingAreLaidOutInTheSamePass) {
    // Like a control that rebuilds its parts whenever it is drawn.
    struct Builder : UIView {
        using UIView::UIView;
        std::shared_ptr<UIStackView> row;
        // Each draw replaces the previous row with a new stack view pinned to all four edges.
        // Layout therefore has to run after drawing within the same pass.
        void draw(CGRect) override {
            if (row) {
                row->removeFromSuperview();
            }
            row = std::make_shared<UIStackView>();
            row->setTranslatesAutoresizingMaskIntoConstraints(false);
            auto label = std::make_shared<UILabel>();
            label->setText("ab");
            row->addArrangedSubview(label);
            addSubview(row);
            NSLayoutConstraint::activate({row->leftAnchor().constraint(leftAnchor()),
                                          row->topAnchor().constraint(topAnchor()),
                                          row->rightAnchor().constraint(rightAnchor()),
                                          row->bottomAnchor().constraint(bottomAnchor())});
        }
    };
    auto window = std::make_shared<UIWindow>(CGRect{0, 0, 100, 100});
    window->setHidden(false);
    auto builder = std::make_shared<Builder>(CGRect{0, 0, 80, 40});
    window->addSubview(builder);
    MainRunLoop::runUntilIdle();
    ASSERT_NE(builder->row, nullptr);
    // The row fills the 80 by 40 builder, and its single label fills the row. A pendingCount of 0
    // shows that no further pass was left queued.
    EXPECT_EQ(builder->row->frame(), (CGRect{0, 0, 80, 40}));
    EXPECT_EQ(builder->row->arrangedSubviews().front()->frame(), (CGRect{0, 0, 80, 40}));
    EXPECT_EQ(MainRunLoop::pendingCount(), 0U);
}

TEST(UIDeviceTest, OrientationObserversHearChangesAndTheScreenTurns) {
    auto& device = UIDevice::current();
    auto& screen = UIScreen::main();
    // UIDevice::current and UIScreen::main are shared by every test. This test therefore sets a
    // known start here and returns to portrait at the end.
    device.setOrientation(UIDeviceOrientation::portrait);
    screen.setBounds({0, 0, 390, 844});
    std::vector<UIDeviceOrientation> heard;
    // The observer is called only while token is held; resetting token stops the calls.
    auto token = device.addOrientationObserver([&](UIDeviceOrientation o) { heard.push_back(o); });

    device.setOrientation(UIDeviceOrientation::landscapeLeft);
    // Landscape swaps width and height: 390 by 844 becomes 844 by 390.
    EXPECT_EQ(screen.bounds(), (CGRect{0, 0, 844, 390}));
    device.setOrientation(UIDeviceOrientation::landscapeLeft);  // no change, no call
    device.setOrientation(UIDeviceOrientation::faceUp);         // not an interface orientation
    EXPECT_EQ(screen.bounds(), (CGRect{0, 0, 844, 390}));
    device.setOrientation(UIDeviceOrientation::portrait);
    EXPECT_EQ(screen.bounds(), (CGRect{0, 0, 390, 844}));
    // faceUp is heard even though the screen keeps its bounds; the repeated landscapeLeft is not
    // heard.
    EXPECT_EQ(heard, (std::vector<UIDeviceOrientation>{UIDeviceOrientation::landscapeLeft,
                                                       UIDeviceOrientation::faceUp,
                                                       UIDeviceOrientation::portrait}));
    token.reset();
    device.setOrientation(UIDeviceOrientation::landscapeRight);
    EXPECT_EQ(heard.size(), 3U);
    // Restores portrait for later tests that read the shared device.
    device.setOrientation(UIDeviceOrientation::portrait);
}

TEST(UIDeviceTest, IdiomIsFixedOnFirstRead) {
    auto& device = UIDevice::current();
    // This first read fixes the idiom for the rest of the process.
    auto first = device.userInterfaceIdiom();
    // CTest runs this executable once per idiom, naming it in the environment.
    const char* named = std::getenv("LUMATRA_IDIOM");  // NOLINT(concurrency-mt-unsafe)
    EXPECT_EQ(first, UIUserInterfaceIdiomFromName(named != nullptr ? named : "phone").value());
    // Once the idiom has been read, setUserInterfaceIdiom refuses any change and returns false.
    EXPECT_FALSE(device.setUserInterfaceIdiom(UIUserInterfaceIdiom::tv));
    EXPECT_EQ(device.userInterfaceIdiom(), first);
    EXPECT_EQ(UIUserInterfaceIdiomFromName("pad"), UIUserInterfaceIdiom::pad);
    // An unknown name gives no idiom rather than a default.
    EXPECT_EQ(UIUserInterfaceIdiomFromName("tablet"), std::nullopt);
}

TEST(UIImageNamedTest, AssetMadeOnFirstUseIsMadeOnceAndANoneLeavesNoImage) {
    int made = 0;
    // The factory counts its calls in made, so the test sees when and how often the asset is
    // built.
    UIImage::registerNamed("badge", [&made]() -> std::optional<UIImage::Asset> {
        ++made;
        // A 2 by 1 pixel asset at scale 1, holding eight bytes that are each 7.
        return UIImage::Asset{{2, 1}, 1, std::vector<std::uint8_t>(8, 7)};
    });
    EXPECT_EQ(made, 0) << "nothing is made before it is asked for";
    const std::uint8_t* first = nullptr;
    for (int lookup = 0; lookup < 2; ++lookup) {
        auto image = UIImage::named("badge");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelSize().width, 2);
        EXPECT_EQ(image->pixels().size(), 8U);
        // Each lookup is an image of its own, over the asset's one copy of the pixels.
        first = first != nullptr ? first : image->pixels().data();
        EXPECT_EQ(image->pixels().data(), first);
    }
    // Two lookups but one build: the asset is kept after the first lookup.
    EXPECT_EQ(made, 1);

    UIImage::registerNamed("broken", [] { return std::optional<UIImage::Asset>(); });
    // A factory that returns no asset makes named return null.
    EXPECT_EQ(UIImage::named("broken"), nullptr);
    // A later registration replaces the earlier one, whichever its kind.
    UIImage::registerNamed("badge", UIImage::Asset{{5, 5}, 1, {}});
    EXPECT_EQ(UIImage::named("badge")->pixelSize().width, 5);
    UIImage::registerNamed("badge", [] { return std::optional(UIImage::Asset{{3, 3}, 1, {}}); });
    EXPECT_EQ(UIImage::named("badge")->pixelSize().width, 3);
    // The named-image registry is shared, so it is emptied for later tests.
    UIImage::removeAllNamed();
}

TEST(DumpHierarchyTest, ShowsVisibleViewsWithTheirStateOnePerLine) {
    // A 40 by 20 pixel asset at scale 2, which shows below as a 20 by 10 point image view.
    UIImage::registerNamed("logo", {{40, 20}, 2, {}});
    auto root = std::make_shared<UIView>(CGRect{0, 0, 200, 100});
    root->setBackgroundColor(UIColor::white());
    auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 200, 50});
    root->addSubview(stack);
    auto title = std::make_shared<UILabel>();
    title->setText("Chapter \"1\"");
    title->setAccessibilityIdentifier("title");
    title->setTextColor(UIColor::red());
    auto play = std::make_shared<UIButton>(UIButtonType::system);
    play->setTitle("Play", UIControlState::normal);
    play->setSelected(true);
    play->setTitleColor(UIColor::blue(), UIControlState::normal);
    play->titleLabel()->setFont(UIFont::boldSystemFont(15));
    stack->setArrangedSubviews({title, play});
    auto logo = std::make_shared<UIImageView>(UIImage::named("logo"));
    logo->setContentMode(UIViewContentMode::scaleAspectFit);
    root->addSubview(logo);
    auto slider = std::make_shared<UISlider>(CGRect{0, 60, 200, 30});
    slider->setMaximumValue(90);
    slider->setValue(30);
    root->addSubview(slider);
    root->addSubview(std::make_shared<UIActivityIndicatorView>());  // stopped: hidden
    auto hidden = std::make_shared<UILabel>();
    hidden->setText("never shown");
    hidden->setHidden(true);
    root->addSubview(hidden);
    // Layout runs before the dump so the stack has placed its arranged views.
    root->layoutIfNeeded();

    // Each level of depth adds two spaces, and the hidden label and the stopped indicator get no
    // line. The label and the button split the stack's 200 points as 93.5 plus 106.5. The quotes
    // in the label's text appear escaped.
    EXPECT_EQ(dumpHierarchy(*root),
              "UIView (0,0,200,100) bg=#FFFFFFFF\n"
              "  UIStackView (0,0,200,50) axis=horizontal\n"
              "    UILabel #title (0,0,93.5,50) text=\"Chapter \\\"1\\\"\" color=#FF0000FF\n"
              "    UIButton (93.5,0,106.5,50) title=\"Play\" color=#0000FFFF "
              "font=.SFUI-Bold/15 selected\n"
              "  UIImageView (0,0,20,10) image=logo mode=scaleAspectFit\n"
              "  UISlider (0,60,200,30) value=30 range=0...90\n");
    // The label can also be found through the stack by its identifier.
    EXPECT_EQ(root->viewWithAccessibilityIdentifier("title"), title);
    UIImage::removeAllNamed();
}

}  // namespace
