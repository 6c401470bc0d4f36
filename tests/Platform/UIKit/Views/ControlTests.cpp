/*
 * Tests for controls and touch handling. They cover target-action on buttons, title and colour
 * resolved from the control state, layout of a button's title and image, slider values driven by
 * touch phases, tap gesture recognizers, page control paging, the activity indicator's visibility,
 * and hit testing. Recorder is the shared action target: its handlers append to plain vectors that
 * the tests compare after each simulated tap or touch. Touches go either through a control's own
 * tap() and sendTouch() or through SimulatedTouch on a root view, which hit-tests down the tree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIPageControl.h"
#include "UIKit/UISlider.h"

namespace {

// Records what its actions received, as a screen's handlers would.
struct Recorder {
    // Names of handlers run, in call order.
    std::vector<std::string> calls;
    // Phase of the first touch for each slider event that carried touches.
    std::vector<UITouchPhase> phases;
    // Slider value at each valueChanged call.
    std::vector<float> values;

    void pressed() { calls.emplace_back("pressed"); }
    void pressedBy(UIButton& sender) {
        // Records the sender's current title, or "by:" alone when the button has none.
        calls.push_back("by:" + sender.currentTitle().value_or(""));
    }
    // The event may be null, or may carry no touches. Such calls still record the value but add no
    // phase, so `values` and `phases` can differ in length.
    void sliderChanged(UISlider& slider, const UIEvent* event) {
        values.push_back(slider.value());
        if (event != nullptr && !event->allTouches().empty()) {
            phases.push_back(event->allTouches().front()->phase());
        }
    }
    void tapped() { calls.emplace_back("tapped"); }
};

TEST(UIButtonTest, ActionsFireForTheirOwnEventsInOrderAdded) {
    auto button = std::make_shared<UIButton>(UIButtonType::system);
    button->setFrame({0, 0, 100, 40});
    button->setTitle("Play", UIControlState::normal);
    auto recorder = std::make_shared<Recorder>();
    std::vector<std::string> closureLog;
    button->addTarget(recorder, &Recorder::pressed, UIControlEvents::touchUpInside);
    button->addTarget(recorder, &Recorder::pressedBy, UIControlEvents::touchUpInside);
    button->addAction([&](UIControl&, const UIEvent*) { closureLog.emplace_back("down"); },
                      UIControlEvents::touchDown);

    // tap() sends both touchDown and touchUpInside. The closure runs on the first, and the two
    // targets run on the second, in the order they were added.
    button->tap();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pressed", "by:Play"}));
    EXPECT_EQ(closureLog, (std::vector<std::string>{"down"}));
    // The highlight set while the finger is down is cleared when the tap ends.
    EXPECT_FALSE(button->isHighlighted());

    recorder->calls.clear();
    // No action was registered for valueChanged, so nothing runs.
    button->sendActions(UIControlEvents::valueChanged);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST(UIButtonTest, SamePairAddedTwiceFiresOnceAndTargetIsHeldWeakly) {
    auto button = std::make_shared<UIButton>(CGRect{0, 0, 80, 44});
    auto recorder = std::make_shared<Recorder>();
    for (int i = 0; i < 3; ++i) {
        // Adding the same target, action and event three times leaves one entry: the tap below
        // records one call.
        button->addTarget(recorder, &Recorder::pressed, UIControlEvents::touchUpInside);
    }
    button->tap();
    EXPECT_EQ(recorder->calls.size(), 1U);

    std::weak_ptr<Recorder> weak = recorder;
    // The button held the recorder weakly, so dropping the only shared pointer destroys it.
    recorder.reset();
    EXPECT_TRUE(weak.expired());
    button->tap();  // the gone target is skipped, nothing crashes
    // The expired entry is no longer counted for touchUpInside.
    EXPECT_EQ(button->actionCount(UIControlEvents::touchUpInside), 0U);
}

TEST(UIButtonTest, DisabledButtonIgnoresTapsAndRemovedTargetStopsHearing) {
    auto button = std::make_shared<UIButton>();
    auto recorder = std::make_shared<Recorder>();
    button->addTarget(recorder, &Recorder::pressed, UIControlEvents::touchUpInside);
    button->setEnabled(false);
    // A disabled button sends no actions for a tap.
    button->tap();
    EXPECT_TRUE(recorder->calls.empty());
    button->setEnabled(true);
    // Removal is keyed by the target's address and the event.
    button->removeTarget(recorder.get(), UIControlEvents::touchUpInside);
    button->tap();
    EXPECT_TRUE(recorder->calls.empty());
}

TEST(UIButtonTest, TitleAndColourResolveForTheCurrentState) {
    auto button = std::make_shared<UIButton>(UIButtonType::custom);
    button->setTitle("Normal", UIControlState::normal);
    button->setTitle("Selected", UIControlState::selected);
    button->setTitle("Off", UIControlState::disabled);
    button->setTitleColor(UIColor::red(), UIControlState::normal);
    button->setTitleColor(UIColor::blue(), UIControlState::selected);

    struct Case {
        bool selected, enabled, highlighted;
        const char* title;
        UIColor colour;
    };
    // Rows give selected, enabled, highlighted, then the expected title and colour. A disabled
    // button uses its own "Off" title, but the normal colour because no disabled colour was set.
    // Selected plus highlighted falls back to normal, not to selected.
    const Case cases[] = {
        {false, true, false, "Normal", UIColor::red()},
        {true, true, false, "Selected", UIColor::blue()},
        {false, false, false, "Off", UIColor::red()},
        // Combined states without values of their own fall back to normal.
        {true, true, true, "Normal", UIColor::red()},
        {false, true, true, "Normal", UIColor::red()},
    };
    for (const auto& c : cases) {
        button->setSelected(c.selected);
        button->setEnabled(c.enabled);
        button->setHighlighted(c.highlighted);
        // The trace is set after the state changes, but it still labels every expectation below it
        // in this iteration.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(button->currentTitle(), c.title);
        EXPECT_EQ(button->currentTitleColor(), c.colour);
        // The title label mirrors the resolved title and colour.
        EXPECT_EQ(button->titleLabel()->text(), c.title);
        EXPECT_EQ(button->titleLabel()->textColor(), c.colour);
    }
}

TEST(UIButtonTest, SystemButtonWithoutColoursUsesInheritedTint) {
    auto parent = std::make_shared<UIView>();
    auto button = std::make_shared<UIButton>(UIButtonType::system);
    parent->setTintColor(UIColor::green());
    parent->addSubview(button);
    // No title colour was set, so a system button takes the tint it inherits from its parent.
    EXPECT_EQ(button->currentTitleColor(), UIColor::green());
}

std::string describe(CGRect r) {
    char text[96];
    std::snprintf(text, sizeof text, "{%g, %g, %g, %g}", r.origin.x, r.origin.y, r.size.width,
                  r.size.height);
    return text;
}

// Edges may touch: a frame equal to the bounds counts as enclosed.
bool encloses(CGRect outer, CGRect inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() &&
           inner.minY() >= outer.minY() && inner.maxY() <= outer.maxY();
}

// Titles measure 7.5 points a character and 18 high (15-point system font); the symbol image
// is 24 by 24.
TEST(UIButtonTest, TitleAndImageAreLaidOutInsideTheContentRect) {
    struct Case {
        const char* name;
        CGSize size;
        const char* title;
        bool image;
        UIEdgeInsets insets;
        UIControlContentHorizontalAlignment alignment;
        CGRect titleFrame;
        CGRect imageFrame;
    };
    using H = UIControlContentHorizontalAlignment;
    // Worked examples. "Play" is 4 × 7.5 = 30 wide, so it sits at (100 − 30) / 2 = 35 and (40 −
    // 18) / 2 = 11. Insets are top, left, bottom, right, so {4, 6, 4, 6} leaves a 32 by 36 content
    // rect at x 6, and the title's y is 4 + (36 − 18) / 2 = 13. Image and "Play" together span 54,
    // starting at (100 − 54) / 2 = 23. In a 60-wide button the 24-point image keeps its width and
    // "Download" (60) is cut to 36.
    const Case cases[] = {
        {"short title, centred", {100, 40}, "Play", false, {}, H::center, {35, 11, 30, 18}, {}},
        {"long title in a narrow button",
         {30, 30},
         "Download",
         false,
         {},
         H::center,
         {0, 6, 30, 18},
         {}},
        {"long title within the insets",
         {44, 44},
         "Download",
         false,
         {4, 6, 4, 6},
         H::center,
         {6, 13, 32, 18},
         {}},
        {"long title from the left",
         {50, 20},
         "Downloaded",
         false,
         {},
         H::left,
         {0, 1, 50, 18},
         {}},
        {"title taller than the button",
         {100, 10},
         "Play",
         false,
         {},
         H::center,
         {35, 0, 30, 10},
         {}},
        {"image and short title, centred together",
         {100, 40},
         "Play",
         true,
         {},
         H::center,
         {47, 11, 30, 18},
         {23, 8, 24, 24}},
        {"image keeps its size, the title the rest",
         {60, 30},
         "Download",
         true,
         {},
         H::center,
         {24, 6, 36, 18},
         {0, 3, 24, 24}},
        {"image wider than the button",
         {16, 16},
         "Play",
         true,
         {},
         H::center,
         {16, 0, 0, 16},
         {0, 0, 16, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = std::make_shared<UIButton>(UIButtonType::system);
        // The frame's origin does not move the label, because its frame is in the button's own
        // coordinates.
        button->setFrame({200, 100, c.size.width, c.size.height});
        button->contentEdgeInsets = c.insets;
        button->setContentHorizontalAlignment(c.alignment);
        button->setTitle(c.title, UIControlState::normal);
        if (c.image) {
            button->setImage(UIImage::systemName("arrow.down.circle"), UIControlState::normal);
        }
        button->layoutIfNeeded();
        const auto& label = *button->titleLabel();
        EXPECT_EQ(describe(label.frame()), describe(c.titleFrame));
        // However long the title, its frame never extends past the button's bounds.
        EXPECT_TRUE(encloses(button->bounds(), label.frame())) << describe(label.frame());
        if (c.image) {
            EXPECT_EQ(describe(button->imageView()->frame()), describe(c.imageFrame));
        }
    }
}

TEST(UIButtonTest, ANewTitleIsLaidOutAgainInsideTheButton) {
    auto button = std::make_shared<UIButton>(CGRect{0, 0, 30, 30});
    button->setTitle("Get", UIControlState::normal);
    button->setTitle("Downloaded", UIControlState::selected);
    button->layoutIfNeeded();
    // "Get" is 3 × 7.5 = 22.5 wide, centred at (30 − 22.5) / 2 = 3.75.
    EXPECT_EQ(describe(button->titleLabel()->frame()), describe({3.75, 6, 22.5, 18}));
    button->setSelected(true);
    button->layoutIfNeeded();
    // "Downloaded" wants 75 but is cut to the button's 30.
    EXPECT_EQ(describe(button->titleLabel()->frame()), describe({0, 6, 30, 18}));
    // Cut short, it loses its middle, as the platform's titles do.
    EXPECT_EQ(button->titleLabel()->lineBreakMode(), NSLineBreakMode::byTruncatingMiddle);
    // The button still asks for room for the whole title.
    EXPECT_EQ(button->intrinsicContentSize().width, 75);
}

// The slider's range is 0 to 100.
TEST(UISliderTest, TouchPhasesArriveWithValueChangedEvents) {
    auto slider = std::make_shared<UISlider>(CGRect{0, 0, 228, 30});
    slider->setMaximumValue(100);
    auto recorder = std::make_shared<Recorder>();
    slider->addTarget(recorder, &Recorder::sliderChanged, UIControlEvents::valueChanged);

    slider->sendTouch(UITouchPhase::began);
    EXPECT_TRUE(slider->isTracking());
    // sendTouch with a value moves the slider there directly. The began and ended touches also
    // send valueChanged, which gives four recorded phases.
    slider->sendTouch(UITouchPhase::moved, 12.7F);
    slider->sendTouch(UITouchPhase::moved, 250.0F);  // past the end: clamped
    slider->sendTouch(UITouchPhase::ended);
    EXPECT_FALSE(slider->isTracking());

    EXPECT_EQ(recorder->phases,
              (std::vector<UITouchPhase>{UITouchPhase::began, UITouchPhase::moved,
                                         UITouchPhase::moved, UITouchPhase::ended}));
    EXPECT_FLOAT_EQ(recorder->values[1], 12.7F);
    // 250 lies beyond the maximum of 100, so the value is clamped to 100.
    EXPECT_FLOAT_EQ(recorder->values[2], 100.0F);
    EXPECT_FLOAT_EQ(slider->value(), 100.0F);
}

TEST(UISliderTest, TouchThroughTheViewTreeMovesTheValueByLocation) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 300, 100});
    auto slider = std::make_shared<UISlider>(CGRect{50, 10, 128, 30});  // track 100 wide
    root->addSubview(slider);
    auto recorder = std::make_shared<Recorder>();
    slider->addTarget(recorder, &Recorder::sliderChanged, UIControlEvents::valueChanged);

    // The touch lands 14 points into the slider. The minimum end of the track is there, so the
    // track runs from 14 to 114 in the slider.
    SimulatedTouch touch(root, {64, 20});  // the slider's minimum end
    EXPECT_EQ(touch.target(), slider);
    // The touch moves to x 89 in the slider, and (89 − 14) / 100 = 0.75 with the default maximum
    // of 1.
    touch.moveTo({64 + 75, 20});
    EXPECT_FLOAT_EQ(slider->value(), 0.75F);
    touch.cancel();
    // Cancelling still sends valueChanged, with the cancelled phase.
    EXPECT_EQ(recorder->phases.back(), UITouchPhase::cancelled);
}

TEST(UISliderTest, ValueStaysWithinItsBounds) {
    UISlider slider;
    slider.setMaximumValue(10);
    slider.setValue(20);
    EXPECT_FLOAT_EQ(slider.value(), 10);
    // Lowering the maximum below the value pulls the value down with it.
    slider.setMaximumValue(5);
    EXPECT_FLOAT_EQ(slider.value(), 5);
    // Raising the minimum above the maximum also raises the maximum, and the value is clamped to
    // 8.
    slider.setMinimumValue(8);  // the maximum follows
    EXPECT_FLOAT_EQ(slider.maximumValue(), 8);
    EXPECT_FLOAT_EQ(slider.value(), 8);
}

TEST(UITapGestureRecognizerTest, TapOnViewFiresAndCancelsTheViewsTouch) {
    // A view that records what touches reach it.
    struct TouchLog : UIView {
        using UIView::UIView;
        std::vector<std::string> log;
        // Each override logs the touch callback it received, so the test can see whether the
        // recognizer cancelled the view's touch.
        void touchesBegan(const UITouchSet&, const UIEvent&) override { log.emplace_back("began"); }
        void touchesEnded(const UITouchSet&, const UIEvent&) override { log.emplace_back("ended"); }
        void touchesCancelled(const UITouchSet&, const UIEvent&) override {
            log.emplace_back("cancelled");
        }
    };
    auto root = std::make_shared<UIView>(CGRect{0, 0, 200, 200});
    auto area = std::make_shared<TouchLog>(CGRect{0, 0, 100, 100});
    root->addSubview(area);
    auto recorder = std::make_shared<Recorder>();
    auto tap = std::make_shared<UITapGestureRecognizer>(recorder, &Recorder::tapped);
    area->addGestureRecognizer(tap);

    // By default a recognized tap cancels the touch in its view, so the view sees began and then
    // cancelled, never ended.
    SimulatedTouch::tap(root, {50, 50});
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"tapped"}));
    EXPECT_EQ(area->log, (std::vector<std::string>{"began", "cancelled"}));

    tap->setCancelsTouchesInView(false);
    area->log.clear();
    // With cancelling off, the view receives its touch through to ended, and the recognizer still
    // fires (the second call).
    SimulatedTouch::tap(root, {50, 50});
    EXPECT_EQ(area->log, (std::vector<std::string>{"began", "ended"}));

    // A finger that wanders off is no tap.
    SimulatedTouch drag(root, {10, 10});
    // A move from (10, 10) to (80, 80) stays inside the area but is not recognized as a tap.
    drag.moveTo({80, 80});
    drag.end();
    EXPECT_EQ(recorder->calls.size(), 2U);

    // Double taps need two taps.
    tap->setNumberOfTapsRequired(2);
    SimulatedTouch::tap(root, {50, 50});
    // After the first of two required taps, nothing fires yet.
    EXPECT_EQ(recorder->calls.size(), 2U);
    SimulatedTouch::tap(root, {50, 50});
    EXPECT_EQ(recorder->calls.size(), 3U);
}

TEST(UITapGestureRecognizerTest, ButtonKeepsItsTapFromAnAncestorsRecognizer) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 200, 200});
    auto button = std::make_shared<UIButton>(CGRect{0, 0, 80, 40});
    root->addSubview(button);
    // The action below is a method of the base class Recorder, called on a Screen target.
    struct Screen : Recorder {};  // actions may be methods of the target's base class
    auto recorder = std::make_shared<Screen>();
    root->addGestureRecognizer(
        std::make_shared<UITapGestureRecognizer>(recorder, &Recorder::tapped));
    button->addTarget(recorder, &Recorder::pressed, UIControlEvents::touchUpInside);

    // The touch at (20, 20) hits the button, which takes it, so the root's recognizer does not
    // fire. The touch at (150, 150) hits only the root, which fires the recognizer.
    SimulatedTouch::tap(root, {20, 20});
    SimulatedTouch::tap(root, {150, 150});
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pressed", "tapped"}));
}

TEST(UITapGestureRecognizerTest, FireRunsTargetsAndClosuresUnlessDisabled) {
    auto view = std::make_shared<UIView>(CGRect{0, 0, 40, 20});
    auto tap = std::make_shared<UITapGestureRecognizer>();
    auto recorder = std::make_shared<Recorder>();
    CGPoint where{-1, -1};
    tap->addTarget(recorder, &Recorder::tapped);
    tap->addAction([&](UIGestureRecognizer& g) { where = g.location(g.view().get()); });
    view->addGestureRecognizer(tap);
    // fire() runs actions without any touch. The location it reports is the view's centre, (20,
    // 10) for a 40 by 20 view.
    tap->fire();
    EXPECT_EQ(recorder->calls.size(), 1U);
    EXPECT_EQ(where, (CGPoint{20, 10}));
    tap->setEnabled(false);
    // A disabled recognizer's fire() runs nothing.
    tap->fire();
    EXPECT_EQ(recorder->calls.size(), 1U);
}

TEST(UIPageControlTest, TapsOnEitherHalfTurnOnePageWithinTheRange) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 100, 30});
    auto dots = std::make_shared<UIPageControl>(CGRect{0, 0, 100, 30});
    root->addSubview(dots);
    dots->setNumberOfPages(3);
    int changes = 0;
    dots->addAction([&](UIControl&, const UIEvent*) { ++changes; }, UIControlEvents::valueChanged);

    // A tap in the right half turns forward: 0 to 1, then 1 to 2. A tap in the left half turns
    // back.
    SimulatedTouch::tap(root, {80, 15});
    SimulatedTouch::tap(root, {80, 15});
    SimulatedTouch::tap(root, {80, 15});  // already on the last page: no change
    EXPECT_EQ(dots->currentPage(), 2);
    SimulatedTouch::tap(root, {10, 15});
    EXPECT_EQ(dots->currentPage(), 1);
    // Only real page changes send valueChanged: two forward and one back. The tap on the last page
    // sent nothing.
    EXPECT_EQ(changes, 3);

    // Out-of-range pages clamp to the last page, numberOfPages − 1. Reducing the number of pages
    // clamps the current page too.
    dots->setCurrentPage(7);
    EXPECT_EQ(dots->currentPage(), 2);
    dots->setNumberOfPages(1);
    EXPECT_EQ(dots->currentPage(), 0);
}

TEST(UIActivityIndicatorViewTest, HiddenWhileStoppedUnlessToldOtherwise) {
    UIActivityIndicatorView spinner;
    // Hides when stopped by default. Turning that off shows the stopped spinner at once.
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_TRUE(spinner.isAnimating());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    spinner.setHidesWhenStopped(false);
    EXPECT_FALSE(spinner.isHidden());
    spinner.startAnimating();
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isHidden());
}

TEST(HitTestTest, HiddenAndNonInteractiveViewsAreSkipped) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 100, 100});
    auto back = std::make_shared<UIView>(CGRect{0, 0, 100, 100});
    auto front = std::make_shared<UIView>(CGRect{0, 0, 100, 100});
    root->addSubview(back);
    root->addSubview(front);
    // The subview added last is in front and is hit first.
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), front);
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), back);
    back->setUserInteractionEnabled(false);
    // A subview with interaction disabled is skipped, and the root itself is the answer. A point
    // outside the root hits nothing.
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), root);
    EXPECT_EQ(root->hitTest({150, 5}, nullptr), nullptr);
}

}  // namespace
