/*
 * Drives touches through the same hit testing a finger would meet. The fixture builds a shown 390
 * by 844 window holding a button, a slider and a table. Each test taps, drags or scrolls them,
 * then puts an overlay in front, hides a view or moves it off screen to show that the touch no
 * longer lands. A control's own tap and sendTouch, the window's tapView by accessibility
 * identifier, and its point-based tap and drag all report whether a touch landed, or which view
 * took it. The last test checks that setting a text, image or title to the value it already has
 * leaves layout unmarked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISlider.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIWindow.h"

namespace {

// Twenty rows; notes which ones it was asked for.
struct Rows : UITableViewDataSource {
    // Row indexes in the order cellForRowAt was called. Tests read this through the fixture's
    // asked reference to see which rows the table built.
    std::vector<long> asked;

    long numberOfRowsInSection(UITableView&, long) override { return 20; }
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView,
                                                  const IndexPath& indexPath) override {
        asked.push_back(indexPath.row);
        // Uses the "Row" class that the fixture registers, so the table hands back either a reused
        // cell or a new one.
        auto cell = tableView.dequeueReusableCell("Row", indexPath);
        cell->textLabel()->setText("row " + std::to_string(indexPath.row));
        return cell;
    }
};

// A shown window holding a button "play", a slider "slider" and a table "tableView"
// of 20 rows of 40 points, 200 points high.
class TouchTest : public testing::Test {
  protected:
    void SetUp() override {
        window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
        // The window is shown before any view is added, so every view added afterwards already
        // sits in a visible window, which the taps need.
        window->makeKeyAndVisible();
        play = std::make_shared<UIButton>(CGRect{20, 100, 100, 44});
        play->setAccessibilityIdentifier("play");
        // Each touch-up inside adds one to presses, so a test can tell a tap that landed from one
        // that was refused.
        play->addAction([this](UIControl&, const UIEvent*) { ++presses; },
                        UIControlEvents::touchUpInside);
        window->addSubview(play);
        slider = std::make_shared<UISlider>(CGRect{20, 200, 228, 30});
        slider->setAccessibilityIdentifier("slider");
        slider->setMaximumValue(100);
        window->addSubview(slider);
        table = std::make_shared<UITableView>(CGRect{0, 300, 390, 200});
        table->setAccessibilityIdentifier("tableView");
        // With 40-point rows in 200 points of height, five rows fit: rows 0 to 4 at offset zero.
        table->setRowHeight(40);
        table->registerClass([] { return std::make_shared<UITableViewCell>(); }, "Row");
        window->addSubview(table);
    }
    void TearDown() override {
        window.reset();
        // Runs the main loop after the window is released, so tasks queued during the test run
        // before the next test starts.
        MainRunLoop::runUntilIdle();
    }

    // Everything in front of the screen's views, blocking touches (a progress overlay).
    std::shared_ptr<UIView> cover() {
        // Sized to the window's bounds and added last, so it is front-most and covers every point
        // of the three views.
        auto overlay = std::make_shared<UIView>(window->bounds());
        window->addSubview(overlay);
        return overlay;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIButton> play;
    std::shared_ptr<UISlider> slider;
    std::shared_ptr<UITableView> table;
    int presses = 0;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    // Binds to the Rows object that rows owns; rows is declared just above, so it exists before
    // this reference is initialised.
    std::vector<long>& asked = rows->asked;
};

TEST_F(TouchTest, TapsReachOnlyWhatAFingerCouldTouch) {
    EXPECT_TRUE(play->tap());
    EXPECT_TRUE(window->tapView("play"));
    // (30, 110) lies inside play's frame, which spans x 20 to 120 and y 100 to 144, so the window
    // returns play itself.
    EXPECT_EQ(window->tap({30, 110}), play);
    EXPECT_EQ(presses, 3);

    auto overlay = cover();
    EXPECT_FALSE(play->tap()) << "the overlay takes the touch";
    EXPECT_FALSE(window->tapView("play"));
    // The point-based tap names the view that did take the touch, here the overlay.
    EXPECT_EQ(window->tap({30, 110}), overlay);
    EXPECT_EQ(presses, 3);
    // Taking the overlay away restores the earlier state before the hidden-view checks.
    overlay->removeFromSuperview();

    play->setHidden(true);
    EXPECT_FALSE(play->tap());
    EXPECT_EQ(window->viewWithAccessibilityIdentifier("play"), nullptr) << "lookups skip it";
    EXPECT_FALSE(window->tapView("play"));
    play->setHidden(false);
    auto holder = std::make_shared<UIView>(CGRect{0, 0, 390, 100});
    auto inner = std::make_shared<UIButton>(CGRect{0, 0, 50, 50});
    inner->setAccessibilityIdentifier("play");  // the same name, under a hidden view
    holder->addSubview(inner);
    holder->setHidden(true);
    // Inserted at index 0, behind every other subview. Its inner button shares the identifier but
    // sits under a hidden view, so the lookup still finds play.
    window->insertSubview(holder, 0);
    EXPECT_EQ(window->viewWithAccessibilityIdentifier("play"), play);

    play->setFrame({20, 900, 100, 44});  // below the screen
    // The window is 844 points high, so a frame starting at y 900 has no on-screen point to tap.
    EXPECT_FALSE(play->tap());
    EXPECT_EQ(presses, 3);
}

TEST_F(TouchTest, SliderDragsGoThroughHitTesting) {
    std::vector<UITouchPhase> phases;
    slider->addAction(
        [&phases](UIControl&, const UIEvent* event) {
            // One valueChanged per phase; each one reads its phase from the event's first touch.
            phases.push_back(event->allTouches().front()->phase());
        },
        UIControlEvents::valueChanged);
    EXPECT_TRUE(slider->sendTouch(UITouchPhase::began));
    EXPECT_TRUE(slider->sendTouch(UITouchPhase::moved, 40));
    EXPECT_TRUE(slider->sendTouch(UITouchPhase::ended, 40));
    // The value sent with the moved and ended phases becomes the slider's value: 40 out of its 0
    // to 100 range.
    EXPECT_FLOAT_EQ(slider->value(), 40);
    EXPECT_EQ(phases, (std::vector<UITouchPhase>{UITouchPhase::began, UITouchPhase::moved,
                                                 UITouchPhase::ended}));

    // pointForValue gives a point in slider coordinates; converting it to the window gives the
    // screen point that drag needs.
    const CGPoint thumb = slider->convertPointTo(slider->pointForValue(40), window.get());
    const CGPoint end = slider->convertPointTo(slider->pointForValue(100), window.get());
    EXPECT_EQ(window->drag(thumb, end), slider);
    // Dragging from the thumb at 40 to the point for 100 moves the value to the maximum.
    EXPECT_FLOAT_EQ(slider->value(), 100);

    auto overlay = cover();
    EXPECT_FALSE(slider->sendTouch(UITouchPhase::began));
    EXPECT_FALSE(slider->sendTouch(UITouchPhase::moved, 10));
    EXPECT_FALSE(slider->sendTouch(UITouchPhase::ended, 10));
    // The drag now starts on the overlay, which is returned, and the slider keeps its value of
    // 100.
    EXPECT_EQ(window->drag(end, thumb), overlay);
    EXPECT_FLOAT_EQ(slider->value(), 100);
}

TEST_F(TouchTest, TableAsksOnlyForTheRowsInItsBoundsAndTapsOnlyWhenTouchable) {
    struct Selection : UITableViewDelegate {
        std::vector<long> rows;
        void didSelectRowAt(UITableView&, const IndexPath& p) override { rows.push_back(p.row); }
    };
    auto selection = std::make_shared<Selection>();
    table->setDataSource(rows);
    table->setDelegate(selection);
    // Running the loop lets the table load its rows before asked is checked.
    MainRunLoop::runUntilIdle();
    // 200 / 40 = 5 rows are visible, so only rows 0 to 4 are built. The content height is 20 * 40
    // = 800.
    EXPECT_EQ(asked, (std::vector<long>{0, 1, 2, 3, 4}));
    EXPECT_EQ(table->visibleCells().size(), 5U);
    EXPECT_EQ(table->contentSize().height, 800);
    // Row 10 starts at 10 * 40 = 400 points in content coordinates.
    EXPECT_EQ(table->rectForRow({10, 0}), (CGRect{0, 400, 390, 40})) << "known without a cell";

    asked.clear();
    table->reloadData();  // a screen reloading on every pass asks for the visible rows only
    EXPECT_EQ(asked.size(), 5U);
    asked.clear();
    // At offset 100 the visible span runs from 100 to 300. That covers row 2 (80 to 120) through
    // row 7 (280 to 320), of which rows 5, 6 and 7 are new.
    table->setContentOffset({0, 100});
    EXPECT_EQ(asked, (std::vector<long>{5, 6, 7})) << "rows scrolled into view";
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr) << "rows scrolled out give back their cells";
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (IndexPath{2, 0}));

    // Row 3 is already visible. Row 15, at 600 to 640, is not, so tapRow scrolls it in before
    // selecting it.
    EXPECT_TRUE(table->tapRow({3, 0}));
    EXPECT_TRUE(table->tapRow({15, 0})) << "scrolled into view first, as a person would";
    EXPECT_EQ(selection->rows, (std::vector<long>{3, 15}));
    EXPECT_TRUE(table->cellForRow({15, 0}));

    auto overlay = cover();
    // With the overlay in front the tap is refused, and the delegate hears nothing.
    EXPECT_FALSE(table->tapRow({14, 0}));
    overlay->removeFromSuperview();
    table->setHidden(true);
    EXPECT_FALSE(table->tapRow({14, 0}));
    EXPECT_EQ(selection->rows, (std::vector<long>{3, 15}));
}

TEST_F(TouchTest, UnchangedValuesMarkNothing) {
    auto label = std::make_shared<UILabel>();
    label->setText("0:01");
    auto image = std::make_shared<UIImageView>();
    auto picture = UIImage::fromPixels({0, 0, 0, 255}, 1, 1);
    image->setImage(picture);
    play->setTitle("Play", UIControlState::normal);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{label, image}) {
        window->addSubview(view);
    }
    // Lays out once so needsLayout starts false; the checks below then show which setters mark it
    // again.
    window->layoutIfNeeded();
    ASSERT_FALSE(window->needsLayout());

    // Each of these three calls sets the value the view already has.
    label->setText("0:01");
    image->setImage(picture);
    play->setTitle("Play", UIControlState::normal);
    EXPECT_FALSE(window->needsLayout());
    EXPECT_FALSE(label->needsLayout());
    // A new text marks the label and, through it, the window.
    label->setText("0:02");
    EXPECT_TRUE(window->needsLayout());
}

}  // namespace
