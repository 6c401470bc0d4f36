#include <gtest/gtest.h>

#include <algorithm>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIStackView.h"

namespace {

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
    EXPECT_DOUBLE_EQ(label->frame().size.height, 17 * 1.2);

    // Changing a constant relayouts; the root keeps the constraints of its subviews.
    const auto& list = header->constraints();
    auto height = *std::find_if(list.begin(), list.end(), [](const auto& c) {
        return c->firstAttribute() == NSLayoutAttribute::height;
    });
    height->setConstant(64);
    root->layoutIfNeeded();
    EXPECT_EQ(body->frame(), (CGRect{20, 74, 360, 226}));
    EXPECT_EQ(root->constraints().size(), 8U);
}

TEST(ConstraintLayoutTest, PriorityDeactivationAndUnderconstrainedViews) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 400, 300});
    auto view = constrained(root);
    view->setFrame({7, 8, 9, 10});
    auto wide = view->widthAnchor().constraintEqualToConstant(300);
    auto narrow = view->widthAnchor().constraintEqualToConstant(100);
    narrow->setPriority(UILayoutPriorityDefaultHigh);
    NSLayoutConstraint::activate(
        {wide, narrow, view->leadingAnchor().constraint(root->leadingAnchor())});
    root->layoutIfNeeded();
    // Vertical has no rule: the current frame stays.
    EXPECT_EQ(view->frame(), (CGRect{0, 8, 300, 10}));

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
    struct Controller : UIResponder, UIViewLayoutListener {
        std::vector<std::string> log;
        void viewWillLayoutSubviews() override { log.emplace_back("will"); }
        void viewDidLayoutSubviews() override { log.emplace_back("did"); }
    };
    auto controller = std::make_shared<Controller>();
    auto root = std::make_shared<UIView>(CGRect{0, 0, 100, 100});
    root->setViewController(controller);
    root->layoutIfNeeded();
    root->layoutIfNeeded();  // nothing changed: no second pass
    EXPECT_EQ(controller->log, (std::vector<std::string>{"will", "did"}));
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
    root->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), (CGRect{10, 10, 180, 130}));
    EXPECT_EQ(corner->frame(), (CGRect{180, 130, 20, 20}));
}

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
    stack->layoutIfNeeded();

    EXPECT_EQ(player->frame(), (CGRect{0, 0, 100, 320}));
    EXPECT_EQ(table->frame(), (CGRect{0, 330, 100, 70}));

    // Turning the stack sideways swaps the roles of the axes.
    stack->setAxis(UILayoutConstraintAxis::horizontal);
    stack->setFrame({0, 0, 400, 100});
    player->constraints().front()->setActive(false);
    player->widthAnchor().constraintEqualToConstant(250)->setActive(true);
    stack->layoutIfNeeded();
    EXPECT_EQ(player->frame(), (CGRect{0, 0, 250, 100}));
    EXPECT_EQ(table->frame(), (CGRect{260, 0, 140, 100}));

    stack->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    stack->layoutIfNeeded();
    EXPECT_EQ(player->frame(), (CGRect{150, 0, 250, 100}));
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
        SCOPED_TRACE(static_cast<int>(c.distribution));
        EXPECT_EQ(a->frame(), c.first);
        EXPECT_EQ(b->frame(), c.second);
    }
}

TEST(UIStackViewTest, IntrinsicSizeFollowsArrangedViewsAndRemovalKeepsTheSubview) {
    auto stack = std::make_shared<UIStackView>();
    auto a = labelWith("ab");
    auto b = labelWith("abcd");
    stack->setArrangedSubviews({a, b});
    stack->setSpacing(4);
    EXPECT_EQ(stack->intrinsicContentSize(), (CGSize{10 + 4 + 20, 12}));

    stack->removeArrangedSubview(a);
    EXPECT_EQ(stack->arrangedSubviews().size(), 1U);
    EXPECT_EQ(stack->subviews().size(), 2U);
    b->removeFromSuperview();
    EXPECT_TRUE(stack->arrangedSubviews().empty());
}

}  // namespace
