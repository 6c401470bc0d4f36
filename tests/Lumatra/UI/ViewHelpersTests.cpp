/*
 * Checks the layout, layer and table helpers, the hex and named theme colours, and the
 * buffered-time sum for a media item against the simulated UIKit and AVFoundation types. Each test
 * builds its own views and items, and the colour test clears the named colours it registers so
 * later tests do not see them.
 */
#include <gtest/gtest.h>

#include "UI/MediaHelpers.h"
#include "UI/Theme.h"
#include "UI/ViewHelpers.h"
#include "UIKit/UITableViewCell.h"

namespace {

TEST(ViewHelpers, AnchorMakesTheGivenConstraintsInOrder) {
    auto superview = std::make_shared<UIView>(CGRect{0, 0, 320, 480});
    auto view = std::make_shared<UIView>();
    superview->addSubview(view);

    // The insets become positive top and leading constants and negative bottom and trailing ones,
    // as the expected table shows; from the size only a height of 44 results here.
    const auto constraints =
        anchor(*view, superview->topAnchor(), superview->leadingAnchor(), superview->bottomAnchor(),
               superview->trailingAnchor(), UIEdgeInsets{8, 16, 8, 16}, CGSize{0, 44});

    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
    struct Expected {
        NSLayoutAttribute attribute;
        CGFloat constant;
        bool toSuperview;
    };
    const Expected expected[] = {
        {NSLayoutAttribute::top, 8, true},      {NSLayoutAttribute::leading, 16, true},
        {NSLayoutAttribute::bottom, -8, true},  {NSLayoutAttribute::trailing, -16, true},
        {NSLayoutAttribute::height, 44, false},
    };
    ASSERT_EQ(constraints.size(), std::size(expected));
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(constraints[i]->firstItem(), view);
        EXPECT_EQ(constraints[i]->firstAttribute(), expected[i].attribute);
        EXPECT_EQ(constraints[i]->constant(), expected[i].constant);
        EXPECT_EQ(constraints[i]->secondItem() == superview, expected[i].toSuperview);
        EXPECT_TRUE(constraints[i]->isActive());
    }

    superview->layoutIfNeeded();
    // Top, bottom and height cannot all hold: the newest ones (height, bottom) win.
    EXPECT_EQ(view->frame(), (CGRect{16, 428, 288, 44}));
}

TEST(ViewHelpers, FillSuperview) {
    auto view = std::make_shared<UIView>();
    fillSuperview(*view);  // no superview: switched to constraints, nothing made
    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
    EXPECT_TRUE(view->constraints().empty());

    auto superview = std::make_shared<UIView>(CGRect{0, 0, 200, 100});
    superview->addSubview(view);
    fillSuperview(*view);
    // One constraint per edge ties the view to its superview, so resizing the superview to 300 by
    // 150 carries the view along.
    EXPECT_EQ(view->constraints().size(), 4u);
    superview->setFrame({0, 0, 300, 150});
    superview->layoutIfNeeded();
    EXPECT_EQ(view->frame(), (CGRect{0, 0, 300, 150}));
}

TEST(ViewHelpers, DesignablePropertiesGoToTheLayer) {
    UIView view;
    setCornerRadiusView(view, 12);
    EXPECT_EQ(view.layer()->cornerRadius, 12);
    EXPECT_FALSE(view.clipsToBounds());  // the corner radius alone does not clip

    // A nil colour reads back as nullopt rather than as some default colour.
    setBorderColor(view, std::nullopt);
    EXPECT_EQ(borderColor(view), std::nullopt);
    setBorderColor(view, UIColor::red());
    EXPECT_EQ(borderUIColor(*view.layer()), UIColor::red());

    setShadowColor(view, std::nullopt);
    EXPECT_EQ(shadowColor(view), std::nullopt);
    setShadowOffset(view, {2, 3});
    setShadowOpacity(view, 0.5F);
    setShadowRadius(view, 4);
    setBorderWidth(view, 1.5);
    EXPECT_EQ(view.layer()->shadowOffset, (CGSize{2, 3}));
    EXPECT_EQ(shadowOpacity(view), 0.5F);
    EXPECT_EQ(shadowRadius(view), 4);
    EXPECT_EQ(borderWidth(view), 1.5);
}

TEST(ViewHelpers, IndexPathStepsCountTheTablesRows) {
    struct Source : UITableViewDataSource {
        // Three sections holding 2, 0 and 1 rows, so an empty section sits between the two that
        // hold rows.
        std::vector<long> rows{2, 0, 1};
        long numberOfSections(UITableView&) override { return static_cast<long>(rows.size()); }
        long numberOfRowsInSection(UITableView&, long section) override { return rows.at(section); }
        std::shared_ptr<UITableViewCell> cellForRowAt(UITableView&, const IndexPath&) override {
            return std::make_shared<UITableViewCell>();
        }
    };
    auto source = std::make_shared<Source>();
    auto table = std::make_shared<UITableView>(CGRect{0, 0, 320, 480});
    table->setDataSource(source);
    table->reloadData();

    // Steps cross from one section to the next, and stepping off either end of the table gives
    // nullopt.
    EXPECT_EQ(nextIndexPath(*table, IndexPath::forRow(1, 0)), IndexPath::forRow(0, 1));
    EXPECT_EQ(nextIndexPath(*table, IndexPath::forRow(0, 2)), std::nullopt);
    EXPECT_EQ(previousIndexPath(*table, IndexPath::forRow(0, 1)), IndexPath::forRow(1, 0));
    EXPECT_EQ(previousIndexPath(*table, IndexPath::forRow(0, 0)), std::nullopt);
}

TEST(ViewHelpers, OriginCentering) {
    // The expected point is the second argument less half the first: 100 − 40/2 = 80 and 50 − 20/2
    // = 40.
    EXPECT_EQ(originCentering({40, 20}, {100, 50}), (CGPoint{80, 40}));
}

TEST(Theme, HexColourAndNamedColours) {
    const UIColor gold = UIColorFromHex("#9B732C");
    // Each pair of hex digits becomes one component over 255 with alpha 1: 9B gives 155, 73 gives
    // 115, 2C gives 44.
    EXPECT_EQ(gold, UIColor(155 / 255.0, 115 / 255.0, 44 / 255.0, 1));
    // Five hex digits do not make a colour, so clear comes back.
    EXPECT_EQ(UIColorFromHex("#12345"), UIColor::clear());

    UIColor::registerNamed("secondaryColor", gold);
    EXPECT_EQ(Theme::secondaryColor(), gold);
    // Looked up once: a later change of the catalogue does not reach it.
    UIColor::registerNamed("secondaryColor", UIColor::red());
    EXPECT_EQ(Theme::secondaryColor(), gold);
    UIColor::removeAllNamed();
}

TEST(MediaHelpers, BufferedSecondsAddsStartAndDurationOfEachRange) {
    auto item = AVPlayerItem::make("file:///missing.mp4");
    // With no loaded ranges the sum is zero.
    EXPECT_EQ(bufferedSeconds(*item), 0);
    item->setLoadedTimeRanges(
        {CMTimeRangeMake(CMTimeMakeWithSeconds(0, 600), CMTimeMakeWithSeconds(12.5, 600))});
    EXPECT_DOUBLE_EQ(bufferedSeconds(*item), 12.5);
    item->setLoadedTimeRanges(
        {CMTimeRangeMake(CMTimeMakeWithSeconds(0, 600), CMTimeMakeWithSeconds(10, 600)),
         CMTimeRangeMake(CMTimeMakeWithSeconds(20, 600), CMTimeMakeWithSeconds(10, 600))});
    // Start plus duration of each range, summed: (0 + 10) + (20 + 10) = 40.
    EXPECT_DOUBLE_EQ(bufferedSeconds(*item), 40);
}

}  // namespace
