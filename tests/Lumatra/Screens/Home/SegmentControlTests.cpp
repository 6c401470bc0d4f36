/*
 * Checks how CustomSegmentControl builds its views, recolours its titles, places its selector bar
 * and reports taps, with the control inside a real window. The fixture puts a 300 by 40 control at
 * x 50, y 100 in a 400 by 300 window and attaches a RecordingDelegate. The delegate records each
 * index it is told and also the bar's frame at that moment, so the tests can check whether the bar
 * moved before or after the call. settle() runs after each setup or setNeedsDisplay and before
 * views are inspected, because the views only exist once the control has drawn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "HomeTestSupport.h"
#include "UI/CustomSegmentControl.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIViewController.h"

namespace {

// Holds a strong pointer back to the control so that it can read the bar's frame while the tap is
// still being handled; SetUp sets this pointer before any tap can reach the delegate.
struct RecordingDelegate : CustomSegmentedControlDelegate {
    std::shared_ptr<CustomSegmentControl> control;
    std::vector<std::int64_t> indexes;
    // Grows in step with indexes, one frame per delegate call, so entry i is the bar's frame when
    // index i was reported.
    std::vector<CGRect> barFramesWhenTold;

    void didSelectSegment(std::int64_t index) override {
        indexes.push_back(index);
        barFramesWhenTold.push_back(control->selectorView->frame());
    }
};

// The selected colour has alpha 0.8 so it can never equal the base colour, which is shown at alpha
// 0.42.
const UIColor selected{0.2, 0.3, 0.4, 0.8};
const UIColor base{0.1, 0.1, 0.1, 1};
const UIColor bar{0.6, 0.45, 0.17, 1};

class SegmentControlTest : public testing::Test {
  protected:
    // The control keeps its delegate only weakly, as the test without a delegate shows, so the
    // fixture's shared pointer is what keeps the RecordingDelegate alive.
    void SetUp() override {
        window = std::make_shared<UIWindow>(CGRect{0, 0, 400, 300});
        window->setRootViewController(std::make_shared<UIViewController>());
        window->makeKeyAndVisible();
        control = std::make_shared<CustomSegmentControl>(CGRect{50, 100, 300, 40});
        window->rootViewController()->view()->addSubview(control);
        delegate->control = control;
        control->delegate = delegate;
    }
    void TearDown() override {
        // Lets any pending work finish while the window and the control still exist.
        settle();
        window.reset();
    }

    void setUpThree() {
        control->setup({"One", "Two", "Three"}, UIFont("OpenSans-SemiBold", 15), selected, base,
                       bar);
        settle();
    }
    // at() throws for an index past the buttons, and value() throws if no colour is set for the
    // normal state, so a missing button or colour fails the test loudly.
    UIColor titleColor(std::size_t index) const {
        return control->buttons.at(index)->titleColor(UIControlState::normal).value();
    }
    // Each title's colour: true where it shows as selected.
    std::vector<bool> selectedTitles() const {
        std::vector<bool> result;
        for (std::size_t i = 0; i < control->buttons.size(); ++i) {
            // Exact equality is used here, so a title drawn in the base colour at alpha 0.42
            // counts as not selected.
            result.push_back(titleColor(i) == selected);
        }
        return result;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<CustomSegmentControl> control;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(SegmentControlTest, SetUpBuildsButtonsBarAndColours) {
    setUpThree();
    ASSERT_EQ(control->buttons.size(), 3u);
    EXPECT_EQ(control->buttons[1]->title(UIControlState::normal), "Two");
    EXPECT_EQ(control->buttons[2]->titleLabel()->font(), UIFont("OpenSans-SemiBold", 15));
    EXPECT_EQ(control->buttons[0]->contentHorizontalAlignment(),
              UIControlContentHorizontalAlignment::left);
    ASSERT_TRUE(control->selectorView);
    // Worked example: 300 points shared by 3 titles gives a bar 100 wide, placed at y 40 (the
    // control's height) and 3 points high.
    EXPECT_EQ(control->selectorView->frame(), (CGRect{0, 40, 100, 3}));
    EXPECT_EQ(control->selectorView->backgroundColor(), bar);
    EXPECT_EQ(selectedTitles(), (std::vector<bool>{true, false, false}));
    // The base colour shows at alpha 0.42; the selected colour keeps its own alpha.
    EXPECT_EQ(titleColor(1), base.withAlphaComponent(0.42));
    EXPECT_EQ(titleColor(0).alphaComponent(), 0.8);
    EXPECT_EQ(control->selectedIndex(), 0);

    // The stack fills the control and centres its buttons evenly, at their own widths.
    const auto& first = control->buttons[0];
    const auto& last = control->buttons[2];
    EXPECT_EQ(first->superview()->frame(), (CGRect{0, 0, 300, 40}));
    EXPECT_EQ(first->frame().height(), 40);
    EXPECT_EQ(first->frame().origin.x, 0);
    EXPECT_DOUBLE_EQ(last->frame().maxX(), 300);
    // Each button is narrower than a third of 300, so the buttons take the widths of their own
    // titles and do not fill equal slots.
    EXPECT_LT(first->frame().width(), 100);
}

TEST_F(SegmentControlTest, TapsTellTheDelegateFirstThenMoveTheBarAndRecolour) {
    setUpThree();
    // The bar's frame is saved before any tap, so the delegate's recorded frame can be compared
    // with it.
    const CGRect built = control->selectorView->frame();
    ASSERT_TRUE(tapOn(control->buttons[0]));
    ASSERT_EQ(delegate->indexes, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(delegate->barFramesWhenTold[0], built);  // told before the bar moves
    // Centred on the control's lower edge: 1.5 points higher than after a rebuild.
    const CGRect moved = control->selectorView->frame();
    // Worked example: after the rebuild y is 40; after the tap it is 38.5, which is 40 minus half
    // of the bar's height of 3.
    EXPECT_DOUBLE_EQ(moved.origin.y, built.origin.y - 1.5);
    EXPECT_EQ(moved.width(), control->buttons[0]->frame().width());
    EXPECT_DOUBLE_EQ(moved.midX(), control->buttons[0]->frame().midX());

    ASSERT_TRUE(tapOn(control->buttons[2]));
    EXPECT_EQ(control->selectedIndex(), 2);
    EXPECT_EQ(selectedTitles(), (std::vector<bool>{false, false, true}));
    EXPECT_DOUBLE_EQ(control->selectorView->frame().midX(), control->buttons[2]->frame().midX());
    // The title that was selected before goes back to the dimmed base colour.
    EXPECT_EQ(titleColor(0), base.withAlphaComponent(0.42));

    // The selected segment again: the delegate hears it again.
    ASSERT_TRUE(tapOn(control->buttons[2]));
    // Nothing filters out repeated taps, so three taps give three calls, and two of them carry
    // index 2.
    EXPECT_EQ(delegate->indexes, (std::vector<std::int64_t>{0, 2, 2}));
}

TEST_F(SegmentControlTest, RedrawRebuildsWithTheFirstSegmentShownButKeepsTheIndex) {
    setUpThree();
    ASSERT_TRUE(tapOn(control->buttons[2]));
    // Copying the shared pointers keeps the old buttons alive, so comparing pointers afterwards
    // really shows that new buttons were made.
    const auto oldButtons = control->buttons;
    control->setNeedsDisplay();
    settle();
    EXPECT_NE(control->buttons[0], oldButtons[0]);
    // The rebuild shows the first title as selected and puts the bar back under the first slot,
    // while selectedIndex() still reports 2.
    EXPECT_EQ(selectedTitles(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(control->selectorView->frame(), (CGRect{0, 40, 100, 3}));
    EXPECT_EQ(control->selectedIndex(), 2);
    // The old views are gone: one stack and one bar.
    EXPECT_EQ(control->subviews().size(), 2u);

    // A rebuild takes the frame the control has then.
    control->setFrame({50, 100, 240, 40});
    control->setNeedsDisplay();
    settle();
    // Worked example: the new width of 240 divided by 3 titles gives a bar 80 wide.
    EXPECT_EQ(control->selectorView->frame(), (CGRect{0, 40, 80, 3}));
}

TEST_F(SegmentControlTest, WithoutADelegateTapsStillRecolourAndMoveTheBar) {
    setUpThree();
    // The fixture held the only strong reference to the delegate, so resetting it leaves the
    // control's weak reference expired.
    delegate.reset();
    EXPECT_TRUE(control->delegate.expired());
    ASSERT_TRUE(tapOn(control->buttons[1]));
    EXPECT_EQ(control->selectedIndex(), 1);
    EXPECT_EQ(selectedTitles(), (std::vector<bool>{false, true, false}));
    EXPECT_DOUBLE_EQ(control->selectorView->frame().midX(), control->buttons[1]->frame().midX());
}

TEST_F(SegmentControlTest, WithoutTitlesNothingIsShownAndTapsDoNothing) {
    // The control draws once before setup has been called, and that draw adds no subviews.
    settle();  // drawn before any set-up
    EXPECT_TRUE(control->subviews().empty());
    // An empty title list with no font still goes through setup without building any buttons or a
    // bar.
    control->setup({}, std::nullopt, selected, base, bar);
    settle();
    EXPECT_TRUE(control->buttons.empty());
    EXPECT_EQ(control->selectorView, nullptr);
    EXPECT_TRUE(control->subviews().empty());
    // The point {200, 120} lies inside the control's frame, which covers x 50 to 350 and y 100 to
    // 140, so the tap lands where segments would be.
    SimulatedTouch::tap(window, {200, 120});
    EXPECT_TRUE(delegate->indexes.empty());
    EXPECT_EQ(control->selectedIndex(), 0);
}

}  // namespace
