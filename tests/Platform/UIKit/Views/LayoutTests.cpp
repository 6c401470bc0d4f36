/*
 * Tests for layout: constraint solving on small view trees, priorities and activation,
 * autoresizing masks, stack view distributions and alignments, and how the solver resolves and
 * reports conflicting width rules. Placement sets the subject either by constraints or inside a
 * row stack, so every relation and conflict case runs both ways with the same expected widths.
 * Labels use a font whose text size is known per character, so intrinsic widths can be worked out
 * by hand. Conflicts are checked through the text captured from stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIStackView.h"

namespace {

// Autoresizing translation is turned off before the view joins the tree, so only explicit
// constraints place it.
std::shared_ptr<UIView> constrained(const std::shared_ptr<UIView>& parent) {
    auto view = std::make_shared<UIView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(view);
    return view;
}

TEST(ConstraintLayoutTest, SmallTreeResolvesEdgesCentresSizesAndSiblings) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 400, 300});
    auto header = constrained(root);
    auto body = constrained(root);
    auto badge = constrained(body);
    auto label = std::make_shared<UILabel>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Hello");  // 5 characters at 17 points: 42.5 by 20.4
    root->addSubview(label);

    // Worked values. The header is 400 × 0.5 = 200 wide and 44 high. The body's top is 44 + 10 =
    // 54, its right edge is 400 − 20 = 380, so it is 360 wide and 300 − 54 = 246 high. The badge
    // is centred in the body's own coordinates at (180, 123), which puts its origin at 165 and
    // 108.
    NSLayoutConstraint::activate({
        // Declared before the header it depends on: order must not matter.
        body->topAnchor().constraint(header->bottomAnchor(), 10),
        body->leadingAnchor().constraint(root->leadingAnchor(), 20),
        root->trailingAnchor().constraint(body->trailingAnchor(), 20),
        root->bottomAnchor().constraint(body->bottomAnchor()),
        header->topAnchor().constraint(root->topAnchor()),
        header->leftAnchor().constraint(root->leftAnchor()),
        header->widthAnchor().constraint(root->widthAnchor(), 0.5, 0),
        header->heightAnchor().constraintEqualToConstant(44),
        badge->centerXAnchor().constraint(body->centerXAnchor()),
        badge->centerYAnchor().constraint(body->centerYAnchor()),
        badge->widthAnchor().constraintEqualToConstant(30),
        badge->heightAnchor().constraint(badge->widthAnchor()),
        label->centerXAnchor().constraint(root->centerXAnchor()),
        label->topAnchor().constraint(root->topAnchor(), 5),
    });
    root->layoutIfNeeded();

    EXPECT_EQ(header->frame(), (CGRect{0, 0, 200, 44}));
    EXPECT_EQ(body->frame(), (CGRect{20, 54, 360, 246}));
    EXPECT_EQ(badge->frame(), (CGRect{165, 108, 30, 30}));
    EXPECT_DOUBLE_EQ(label->frame().size.width, 42.5);
    EXPECT_DOUBLE_EQ(label->frame().midX(), 200);
    // The label is 5 characters × 8.5 = 42.5 wide and 17 × 1.2 = 20.4 high.
    EXPECT_DOUBLE_EQ(label->frame().size.height, 17 * 1.2);

    // Changing a constant relayouts; the root keeps the constraints of its subviews.
    const auto& list = header->constraints();
    // The constant-only height is found among the header's own constraints.
    auto height = *std::find_if(list.begin(), list.end(), [](const auto& c) {
        return c->firstAttribute() == NSLayoutAttribute::height;
    });
    // Editing the constant in place triggers a new layout: the body now starts at 64 + 10 = 74 and
    // is 300 − 74 = 226 high. The root's count stays the same, so no constraint was added.
    height->setConstant(64);
    root->layoutIfNeeded();
    EXPECT_EQ(body->frame(), (CGRect{20, 74, 360, 226}));
    EXPECT_EQ(root->constraints().size(), 8U);
}

TEST(ConstraintLayoutTest, PriorityDeactivationAndUnderconstrainedViews) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 400, 300});
    auto view = constrained(root);
    view->setFrame({7, 8, 9, 10});
    // A required width of 300 and a high-priority width of 100. Required wins while both are
    // active.
    auto wide = view->widthAnchor().constraintEqualToConstant(300);
    auto narrow = view->widthAnchor().constraintEqualToConstant(100);
    narrow->setPriority(UILayoutPriorityDefaultHigh);
    NSLayoutConstraint::activate(
        {wide, narrow, view->leadingAnchor().constraint(root->leadingAnchor())});
    root->layoutIfNeeded();
    // Vertical has no rule: the current frame stays.
    EXPECT_EQ(view->frame(), (CGRect{0, 8, 300, 10}));

    // Once the required width is deactivated, the high-priority 100 applies.
    wide->setActive(false);
    root->layoutIfNeeded();
    EXPECT_EQ(view->frame().size.width, 100);
    EXPECT_FALSE(wide->isActive());
    EXPECT_EQ(view->constraints().size(), 2U);

    // A view that leaves the tree drops constraints to views outside it.
    view->removeFromSuperview();
    EXPECT_EQ(view->constraints().size(), 1U);
    EXPECT_TRUE(root->constraints().empty());
}

TEST(ConstraintLayoutTest, ViewControllerHooksSurroundTheLayoutPass) {
    // Stands in for a view controller: the view calls these two hooks before and after each layout
    // pass.
    struct Controller : UIResponder, UIViewLayoutListener {
        std::vector<std::string> log;
        void viewWillLayoutSubviews() override { log.emplace_back("will"); }
        void viewDidLayoutSubviews() override { log.emplace_back("did"); }
    };
    auto controller = std::make_shared<Controller>();
    auto root = std::make_shared<UIView>(CGRect{0, 0, 100, 100});
    root->setViewController(controller);
    root->layoutIfNeeded();
    // Nothing is dirty after the first pass, so no hooks run.
    root->layoutIfNeeded();  // nothing changed: no second pass
    EXPECT_EQ(controller->log, (std::vector<std::string>{"will", "did"}));
    // A frame change marks the view for layout again, which adds another will and did.
    root->setFrame({0, 0, 200, 100});
    root->layoutIfNeeded();
    EXPECT_EQ(controller->log.size(), 4U);
}

TEST(AutoresizingTest, FlexibleMarginsAndSizesFollowTheSuperview) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 100, 100});
    auto fill = std::make_shared<UIView>(CGRect{10, 10, 80, 80});
    fill->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                              UIViewAutoresizing::flexibleHeight);
    auto corner = std::make_shared<UIView>(CGRect{80, 80, 20, 20});
    corner->setAutoresizingMask(UIViewAutoresizing::flexibleLeftMargin |
                                UIViewAutoresizing::flexibleTopMargin);
    root->addSubview(fill);
    root->addSubview(corner);
    // The root grows by 100 by 50. `fill` keeps its 10-point margins and grows to 180 by 130.
    // `corner` keeps its size and its zero right and bottom margins, so it moves to 200 − 20 = 180
    // and 150 − 20 = 130.
    root->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), (CGRect{10, 10, 180, 130}));
    EXPECT_EQ(corner->frame(), (CGRect{180, 130, 20, 20}));
}

// At 10 points, "abcd" is 20 wide and "abcdefgh" is 40.
std::shared_ptr<UILabel> labelWith(const std::string& text) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFont(10));  // 5 points a character, 12 high
    label->setText(text);
    return label;
}

TEST(UIStackViewTest, FillGivesTheRestToFlexibleViewsAndSkipsHiddenOnes) {
    auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 100, 400});
    stack->setAxis(UILayoutConstraintAxis::vertical);
    stack->setSpacing(10);
    auto player = std::make_shared<UIView>();
    auto hidden = labelWith("hidden");
    auto table = std::make_shared<UIView>();
    stack->setArrangedSubviews({player, hidden, table});
    player->heightAnchor().constraintEqualToConstant(320)->setActive(true);
    hidden->setHidden(true);
    // The hidden label takes neither space nor spacing. The table gets 400 − 320 − 10 = 70 at y
    // 330.
    stack->layoutIfNeeded();

    EXPECT_EQ(player->frame(), (CGRect{0, 0, 100, 320}));
    EXPECT_EQ(table->frame(), (CGRect{0, 330, 100, 70}));

    // Turning the stack sideways swaps the roles of the axes.
    stack->setAxis(UILayoutConstraintAxis::horizontal);
    stack->setFrame({0, 0, 400, 100});
    // The player's only constraint so far is the 320 height. It is deactivated before the width is
    // set.
    player->constraints().front()->setActive(false);
    player->widthAnchor().constraintEqualToConstant(250)->setActive(true);
    stack->layoutIfNeeded();
    EXPECT_EQ(player->frame(), (CGRect{0, 0, 250, 100}));
    // The table gets 400 − 250 − 10 = 140 at x 260.
    EXPECT_EQ(table->frame(), (CGRect{260, 0, 140, 100}));

    stack->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    stack->layoutIfNeeded();
    // Right to left mirrors the row: the player ends at 400, so it starts at 150.
    EXPECT_EQ(player->frame(), (CGRect{150, 0, 250, 100}));
    EXPECT_EQ(table->frame(), (CGRect{0, 0, 140, 100}));

    // A fixed size across the stack wins over filling it; the view keeps the leading edge.
    player->heightAnchor().constraintEqualToConstant(60)->setActive(true);
    stack->layoutIfNeeded();
    EXPECT_EQ(player->frame(), (CGRect{150, 0, 250, 60}));
    EXPECT_EQ(table->frame(), (CGRect{0, 0, 140, 100}));
}

TEST(UIStackViewTest, DistributionsAndAlignments) {
    struct Case {
        UIStackViewDistribution distribution;
        UIStackViewAlignment alignment;
        CGRect first, second;
    };
    // Two labels 20 and 40 points wide, 12 high, in a row 200 by 50 with spacing 20.
    const Case cases[] = {
        {UIStackViewDistribution::fillEqually,
         UIStackViewAlignment::fill,
         {0, 0, 90, 50},
         {110, 0, 90, 50}},
        {UIStackViewDistribution::fillProportionally,
         UIStackViewAlignment::top,
         {0, 0, 60, 12},
         {80, 0, 120, 12}},
        {UIStackViewDistribution::equalSpacing,
         UIStackViewAlignment::center,
         {0, 19, 20, 12},
         {160, 19, 40, 12}},
        // Centres at the first and last view's half widths from the edges.
        {UIStackViewDistribution::equalCentering,
         UIStackViewAlignment::bottom,
         {0, 38, 20, 12},
         {160, 38, 40, 12}},
        // Neither hugs more: the last one stretches.
        {UIStackViewDistribution::fill,
         UIStackViewAlignment::fill,
         {0, 0, 20, 50},
         {40, 0, 160, 50}},
    };
    for (const auto& c : cases) {
        auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 200, 50});
        auto a = labelWith("abcd");
        auto b = labelWith("abcdefgh");
        stack->setArrangedSubviews({a, b});
        stack->setSpacing(20);
        stack->setDistribution(c.distribution);
        stack->setAlignment(c.alignment);
        stack->layoutIfNeeded();
        // Trace by the distribution's number, since cases share no name.
        SCOPED_TRACE(static_cast<int>(c.distribution));
        EXPECT_EQ(a->frame(), c.first);
        EXPECT_EQ(b->frame(), c.second);
    }
}

// A 900 by 600 screen; `subject` is either placed by constraints at its top left or
// arranged first in a row stack filling the screen, with a flexible `filler` after it.
struct Placement {
    // Holds the shared view objects for one case. The stack and filler are null unless the subject
    // is stacked.
    std::shared_ptr<UIView> screen = std::make_shared<UIView>(CGRect{0, 0, 900, 600});
    std::shared_ptr<UIStackView> stack;
    std::shared_ptr<UIView> filler;

    Placement(const std::shared_ptr<UIView>& subject, bool stacked) {
        screen->setAccessibilityIdentifier("screen");
        if (stacked) {
            stack = std::make_shared<UIStackView>(screen->bounds());
            // The stack follows the screen's size, so changing the screen's frame resizes it.
            stack->setAutoresizingMask(UIViewAutoresizing::flexibleWidth |
                                       UIViewAutoresizing::flexibleHeight);
            filler = std::make_shared<UIView>();
            screen->addSubview(stack);
            stack->setArrangedSubviews({subject, filler});
        } else {
            subject->setTranslatesAutoresizingMaskIntoConstraints(false);
            screen->addSubview(subject);
            NSLayoutConstraint::activate(
                {subject->leadingAnchor().constraint(screen->leadingAnchor()),
                 subject->topAnchor().constraint(screen->topAnchor())});
        }
    }
    // Lays out again even when nothing changed, as repeated passes of a screen do.
    void layout() const {
        // Both are marked, so the stack re-arranges too, not only the screen.
        screen->setNeedsLayout();
        if (stack) {
            stack->setNeedsLayout();
        }
        screen->layoutIfNeeded();
    }
};

const char* placementName(bool stacked) {
    return stacked ? "in a stack" : "by constraints";
}

// Makes a width constraint for a subject on a screen.
using Make = std::function<NSLayoutConstraintPtr(UIView& subject, UIView& screen)>;

// Constraints are required unless a priority is given.
Make exactly(CGFloat width, UILayoutPriority priority = UILayoutPriorityRequired) {
    return [width, priority](UIView& v, UIView&) {
        auto c = v.widthAnchor().constraintEqualToConstant(width);
        c->setPriority(priority);
        return c;
    };
}
Make atLeast(CGFloat width) {
    return [width](UIView& v, UIView&) {
        return v.widthAnchor().constraintGreaterThanOrEqualToConstant(width);
    };
}
Make atMost(CGFloat width) {
    return [width](UIView& v, UIView&) {
        return v.widthAnchor().constraintLessThanOrEqualToConstant(width);
    };
}

TEST(ConstraintRelationTest, AThirdOfTheScreenIsAThirdInAStackAsOutside) {
    for (bool stacked : {false, true}) {
        SCOPED_TRACE(placementName(stacked));
        auto menu = std::make_shared<UIView>();
        Placement place(menu, stacked);
        // 900 / 3 = 300, and the filler starts at 300 with the other 600. Turned to 600 wide, a
        // third is 200.
        menu->widthAnchor().constraint(place.screen->widthAnchor(), 1.0 / 3, 0)->setActive(true);
        place.layout();
        EXPECT_NEAR(menu->frame().width(), 300, 1e-9);
        if (stacked) {
            EXPECT_NEAR(place.filler->frame().minX(), 300, 1e-9);
            EXPECT_NEAR(place.filler->frame().width(), 600, 1e-9);
        }
        // Turning the screen: the third follows.
        place.screen->setFrame({0, 0, 600, 900});
        place.layout();
        EXPECT_NEAR(menu->frame().width(), 200, 1e-9);
    }
}

TEST(ConstraintRelationTest, MinimumsAndMaximumsHoldInAStackAsOutside) {
    struct Case {
        const char* name;
        Make make;
        CGFloat width;
    };
    // The subject is a label 20 points wide.
    const Case cases[] = {
        {"at least 100", atLeast(100), 100},
        {"at most 10", atMost(10), 10},
        {"already more than 10", atLeast(10), 20},
        {"at least half the screen",
         [](UIView& v, UIView& s) {
             return v.widthAnchor().constraintGreaterThanOrEqualTo(s.widthAnchor(), 0.5, 0);
         },
         450},
        {"at most the screen less 895",
         [](UIView& v, UIView& s) {
             return v.widthAnchor().constraintLessThanOrEqualTo(s.widthAnchor(), -895);
         },
         5},
        // The view as second item reads the relation the other way round.
        {"the screen at most 3 times as wide",
         [](UIView& v, UIView& s) {
             return s.widthAnchor().constraintLessThanOrEqualTo(v.widthAnchor(), 3, 0);
         },
         300},
    };
    for (const auto& c : cases) {
        for (bool stacked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + " " + placementName(stacked));
            auto label = labelWith("abcd");
            Placement place(label, stacked);
            c.make(*label, *place.screen)->setActive(true);
            place.layout();
            EXPECT_DOUBLE_EQ(label->frame().width(), c.width);
            if (stacked) {
                EXPECT_DOUBLE_EQ(place.filler->frame().width(), 900 - c.width);
            }
        }
    }
}

TEST(ConstraintRelationTest, FlexibleViewsInAStackShareWithinTheirBounds) {
    auto stack = std::make_shared<UIStackView>(CGRect{0, 0, 900, 100});
    auto narrow = std::make_shared<UIView>();
    auto wide = std::make_shared<UIView>();
    auto rest = std::make_shared<UIView>();
    stack->setArrangedSubviews({narrow, wide, rest});
    // Within 900 points, `narrow` stops at its cap of 100, `wide` takes its minimum of 500, and
    // `rest` gets the remaining 300.
    NSLayoutConstraint::activate({narrow->widthAnchor().constraintLessThanOrEqualToConstant(100),
                                  wide->widthAnchor().constraintGreaterThanOrEqualToConstant(500)});
    stack->layoutIfNeeded();
    EXPECT_EQ(narrow->frame(), (CGRect{0, 0, 100, 100}));
    EXPECT_EQ(wide->frame(), (CGRect{100, 0, 500, 100}));
    EXPECT_EQ(rest->frame(), (CGRect{600, 0, 300, 100}));
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    // The search restarts one past each match, so overlapping matches are counted.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

const std::string kConflictHeading = "Unable to satisfy these constraints together:";

TEST(ConstraintConflictTest, RulesForTwoWidthsOfOneView) {
    struct Case {
        const char* name;
        Make older, newer;
        CGFloat width;
        bool reported;
    };
    auto third = [](UIView& v, UIView& s) {
        return v.widthAnchor().constraint(s.widthAnchor(), 1.0 / 3, 0);
    };
    // The subject is a label 20 points wide.
    const Case cases[] = {
        {"equal required: the newest wins", exactly(300), exactly(400), 400, true},
        {"a stronger older one wins", exactly(300), exactly(400, 750), 300, false},
        {"a stronger newer one wins", exactly(300, 750), exactly(400), 400, false},
        {"equal optional: the newest wins, silently", exactly(300, 750), exactly(400, 750), 400,
         false},
        {"an equality against a newer bound", exactly(300), atLeast(400), 400, true},
        {"a bound against a newer equality", atMost(200), exactly(300), 300, true},
        {"an optional width as near as a required bound allows", atMost(200), exactly(300, 750),
         200, false},
        {"an equal duplicate", exactly(300), exactly(300), 300, false},
        {"the same width by another path", exactly(300), third, 300, false},
    };
    for (const auto& c : cases) {
        for (bool stacked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + " " + placementName(stacked));
            auto label = labelWith("abcd");
            label->setAccessibilityIdentifier("menuView");
            Placement place(label, stacked);
            auto older = c.older(*label, *place.screen);
            auto newer = c.newer(*label, *place.screen);
            testing::internal::CaptureStderr();
            older->setActive(true);
            newer->setActive(true);
            // Two passes check that a conflict is reported once, not on every layout.
            place.layout();
            place.layout();
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NEAR(label->frame().width(), c.width, 1e-9);
            EXPECT_EQ(countOf(err, kConflictHeading), c.reported ? 1 : 0) << err;
        }
    }
}

TEST(ConstraintConflictTest, AConflictIsReportedOnceWithItsConstraintsAndUndoneWithThem) {
    for (bool stacked : {false, true}) {
        SCOPED_TRACE(placementName(stacked));
        auto menu = std::make_shared<UIView>();
        menu->setAccessibilityIdentifier("menuView");
        Placement place(menu, stacked);
        auto older = menu->widthAnchor().constraintEqualToConstant(300);
        // The newer rule gives 900 × 0.5 + 10 = 460, against the older 300.
        auto newer = menu->widthAnchor().constraint(place.screen->widthAnchor(), 0.5, 10);
        testing::internal::CaptureStderr();
        NSLayoutConstraint::activate({older, newer});
        place.layout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_DOUBLE_EQ(menu->frame().width(), 460);
        EXPECT_EQ(err, kConflictHeading +
                           "\n"
                           "    <UIView#menuView width == 300>\n"
                           "    <UIView#menuView width == UIView#screen width * 0.5 + 10>\n"
                           "Setting aside, until the conflict goes away:\n"
                           "    <UIView#menuView width == 300>\n");

        // Gone with the newer one; back with it, and not reported again.
        testing::internal::CaptureStderr();
        // Without the newer rule, the set-aside 300 applies again. Reactivating the newer rule
        // returns 460, and nothing new is printed.
        newer->setActive(false);
        place.layout();
        EXPECT_DOUBLE_EQ(menu->frame().width(), 300);
        newer->setActive(true);
        place.layout();
        EXPECT_DOUBLE_EQ(menu->frame().width(), 460);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(ConstraintConflictTest, ASiblingPlacedFromAViewDoesNotPlaceItBack) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 320, 480});
    auto title = constrained(root);
    auto content = constrained(root);
    testing::internal::CaptureStderr();
    NSLayoutConstraint::activate({
        title->topAnchor().constraint(root->topAnchor(), 8),
        title->heightAnchor().constraintEqualToConstant(44),
        // Newer, and read from the title's side as its bottom: it must not win.
        content->topAnchor().constraint(title->bottomAnchor(), 32),
        content->bottomAnchor().constraint(root->bottomAnchor()),
    });
    // The title's top is 8 and its bottom 52. The content starts at 52 + 32 = 84 and is 480 − 84 =
    // 396 high. None of this is reported as a conflict.
    root->layoutIfNeeded();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_DOUBLE_EQ(title->frame().minY(), 8);
    EXPECT_DOUBLE_EQ(content->frame().minY(), 84);
    EXPECT_DOUBLE_EQ(content->frame().height(), 396);
}

TEST(ConstraintConflictTest, ActivatingAWidthAgainOnEveryRotationDoesNotPileUp) {
    auto menu = std::make_shared<UIView>();
    Placement place(menu, true);
    testing::internal::CaptureStderr();
    NSLayoutConstraintPtr latest;
    for (int rotation = 0; rotation < 4; ++rotation) {
        // A new but equal constraint is made each turn. It ends up held alone rather than beside
        // the earlier ones, and no conflict is printed.
        latest = menu->widthAnchor().constraintEqualToConstant(300);
        latest->setActive(true);
        NSLayoutConstraint::activate({latest});  // the same one again
        place.layout();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(menu->constraints().size(), 1U);
    EXPECT_DOUBLE_EQ(menu->frame().width(), 300);
    // Nothing left behind once the screen drops the one it holds.
    latest->setActive(false);
    EXPECT_TRUE(menu->constraints().empty());
}

TEST(UIStackViewTest, IntrinsicSizeFollowsArrangedViewsAndRemovalKeepsTheSubview) {
    auto stack = std::make_shared<UIStackView>();
    auto a = labelWith("ab");
    auto b = labelWith("abcd");
    stack->setArrangedSubviews({a, b});
    stack->setSpacing(4);
    // Width is 10 + 4 + 20 = 34. Height is the taller label's 12.
    EXPECT_EQ(stack->intrinsicContentSize(), (CGSize{10 + 4 + 20, 12}));

    // Removing a view from the arranged list leaves it as a subview of the stack.
    stack->removeArrangedSubview(a);
    EXPECT_EQ(stack->arrangedSubviews().size(), 1U);
    EXPECT_EQ(stack->subviews().size(), 2U);
    // Removing a view from the stack's subviews also removes it from the arranged list.
    b->removeFromSuperview();
    EXPECT_TRUE(stack->arrangedSubviews().empty());
}

}  // namespace
