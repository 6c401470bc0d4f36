/*
 * Checks the chapter row cell of the streaming list, loaded from its nib through a table the way
 * the app gets it. The cases cover wired outlets, what configure shows for a chapter (name,
 * duration, thumbnail), clearing on reuse, the shadow view per edition, and the stack axis per
 * idiom and orientation. The fixture registers the streaming scenes, empties the shared image
 * cache and selects Lumatra. configured assigns a chapter and calls configure, so one cell can be
 * configured again and again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "App/DeviceIdiom.h"
#include "App/Edition.h"
#include "ContentService.h"
#include "Dispatch/Dispatch.h"
#include "Facilities/ImageLoader.h"
#include "Resources/Storyboards.h"
#include "Screens/VideoPreviewCell.h"
#include "TestImages.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UITableView.h"

namespace {

class VideoPreviewCellTest : public testing::Test {
  protected:
    void SetUp() override {
        UIStoryboard::Definition main;
        addStreamingScenes(main);
        // With the cache emptied, a thumbnail cannot come from an earlier case, so the loading
        // wait and the request count below hold.
        ImageLoader::shared().cache().removeAll();
        setCurrentEdition(Edition::Lumatra);
    }
    // A cell as a table hands it out: from the registered nib.
    std::shared_ptr<VideoPreviewCell> dequeue() {
        table_->registerNib(UINib("VideoPreviewCell"), "VideoPreviewCell");
        // The cast yields null if the nib's cell is another class; EXPECT_NE reports that.
        auto cell = std::dynamic_pointer_cast<VideoPreviewCell>(
            table_->dequeueReusableCell("VideoPreviewCell", IndexPath(0, 0)));
        EXPECT_NE(cell, nullptr);
        return cell;
    }

    static std::shared_ptr<VideoPreviewCell> configured(
        const std::shared_ptr<VideoPreviewCell>& cell, std::optional<Chapter> chapter) {
        cell->chapter = std::move(chapter);
        cell->configure();
        return cell;
    }

    std::shared_ptr<UITableView> table_ = std::make_shared<UITableView>(CGRect{0, 0, 375, 600});
};

TEST_F(VideoPreviewCellTest, TheNibConnectsEveryOutletAndStartsWithoutAChapter) {
    const auto cell = dequeue();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "VideoPreviewCell");
    EXPECT_FALSE(cell->chapter.has_value());
    // Outlets are weak, so lock gives null when one is unconnected or released; isDescendant
    // confirms each sits inside this cell's hierarchy.
    for (const std::shared_ptr<UIView>& outlet : std::initializer_list<std::shared_ptr<UIView>>{
             cell->tilteLabel.lock(), cell->timeLabel.lock(), cell->mainStackView.lock(),
             cell->thumbnailIV.lock(), cell->shadowView.lock()}) {
        ASSERT_NE(outlet, nullptr);
        EXPECT_TRUE(outlet->isDescendant(cell.get()));
    }
    // A cell made in code has no outlets; configuring it is harmless.
    const auto plain = configured(
        std::make_shared<VideoPreviewCell>(UITableViewCellStyle::default_, "VideoPreviewCell"),
        Chapter(1, "One", std::nullopt, 5));
    // This passing shows configure runs with every outlet null.
    EXPECT_EQ(plain->tilteLabel.lock(), nullptr);
}

TEST_F(VideoPreviewCellTest, ShowsTheChapterAndAReusedRowKeepsNothingOfTheLastOne) {
    ContentService service;
    ContentService::Response image;
    image.body = encodePNG(16, 9);
    image.contentType = "image/png";
    // The image is 16 by 9 pixels, so the loaded thumbnail's size can be checked against it.
    service.serve("thumb.png", image);

    const auto cell =
        configured(dequeue(), Chapter(7, "Guard stance", service.url("thumb.png"), 754));
    EXPECT_EQ(cell->tilteLabel.lock()->text(), "Guard stance");
    EXPECT_EQ(cell->timeLabel.lock()->text(), "12:34");
    const auto thumbnail = cell->thumbnailIV.lock();
    // The image is still null right after configure because loading is asynchronous.
    EXPECT_EQ(thumbnail->image(), nullptr);  // no placeholder while loading
    ASSERT_TRUE(
        MainRunLoop::runUntil([&] { return !ImageLoader::shared().isLoading(*thumbnail); }));
    ASSERT_NE(thumbnail->image(), nullptr);
    EXPECT_EQ(thumbnail->image()->pixelSize(), (CGSize{16, 9}));
    EXPECT_EQ(cell->mainStackView.lock()->alignment(), UIStackViewAlignment::leading);

    // The same cell for a chapter with nothing but an id: no name, 0 seconds, no image.
    Chapter bare;
    bare.id = 8;
    configured(cell, bare);
    EXPECT_EQ(cell->tilteLabel.lock()->text(), "");
    EXPECT_EQ(cell->timeLabel.lock()->text(), "00:00");
    // The previous thumbnail is gone although the image view is the same object.
    EXPECT_EQ(thumbnail->image(), nullptr);

    // An address that is no URL leaves no image either, and a long chapter shows hours.
    configured(cell, Chapter(9, "Long", "not a url", 3723));
    EXPECT_EQ(cell->timeLabel.lock()->text(), "01:02:03");
    EXPECT_EQ(thumbnail->image(), nullptr);
    // Only the first configure requests anything; the bare chapter and "not a url" add none.
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(VideoPreviewCellTest, TheShadowViewIsHiddenInTwoEditions) {
    const auto cell = dequeue();
    // One cell is reused across all editions, so each pass also checks that the previous edition's
    // setting is overwritten.
    for (Edition edition : allEditions) {
        setCurrentEdition(edition);
        configured(cell, Chapter(1, "One", std::nullopt, 1));
        const bool hidden = edition == Edition::Dunvar || edition == Edition::Efrin;
        EXPECT_EQ(cell->shadowView.lock()->isHidden(), hidden) << analyticsCode(edition);
    }
}

TEST_F(VideoPreviewCellTest, TheStackTurnsVerticalOnlyOnAPadInLandscape) {
    struct Case {
        UIDeviceOrientation orientation;
        UILayoutConstraintAxis onPad;
    };
    const Case cases[] = {
        {UIDeviceOrientation::portrait, UILayoutConstraintAxis::horizontal},
        {UIDeviceOrientation::landscapeLeft, UILayoutConstraintAxis::vertical},
        {UIDeviceOrientation::portraitUpsideDown, UILayoutConstraintAxis::horizontal},
        {UIDeviceOrientation::landscapeRight, UILayoutConstraintAxis::vertical},
        {UIDeviceOrientation::faceUp, UILayoutConstraintAxis::horizontal},
        {UIDeviceOrientation::faceDown, UILayoutConstraintAxis::horizontal},
        {UIDeviceOrientation::unknown, UILayoutConstraintAxis::horizontal},
    };
    // The idiom is read once; on a phone every case expects horizontal, so the onPad column only
    // matters on a pad.
    const bool pad = deviceIdiom() == UIUserInterfaceIdiom::pad;
    const auto cell = dequeue();
    // A fixed frame gives the layout checks below real sizes to compare.
    cell->setFrame({0, 0, 375, 120});
    for (const Case& c : cases) {
        UIDevice::current().setOrientation(c.orientation);
        configured(cell, Chapter(1, "One", std::nullopt, 1));
        const auto stack = cell->mainStackView.lock();
        EXPECT_EQ(stack->axis(), pad ? c.onPad : UILayoutConstraintAxis::horizontal)
            << static_cast<int>(c.orientation);
        EXPECT_EQ(stack->alignment(), UIStackViewAlignment::leading);
        // Because configure has already laid the cell out, the frames read below are final.
        EXPECT_FALSE(cell->needsLayout());  // laid out at once
        // Horizontal: the name sits beside the thumbnail; vertical: below it.
        const CGRect image =
            cell->thumbnailIV.lock()->convertRectTo(cell->thumbnailIV.lock()->bounds(), cell.get());
        const CGRect title =
            cell->tilteLabel.lock()->convertRectTo(cell->tilteLabel.lock()->bounds(), cell.get());
        if (stack->axis() == UILayoutConstraintAxis::horizontal) {
            EXPECT_GE(title.origin.x, image.maxX());
        } else {
            EXPECT_GE(title.origin.y, image.maxY());
        }
    }
}

}  // namespace
